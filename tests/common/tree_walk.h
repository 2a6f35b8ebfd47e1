// Walks the differential tests share: every node of a tree of legal moves, with or without a
// null move beside the legal ones at each node, random games, and the position texts of the
// fuzz corpora.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "common/test_common.h"
#include "position/makemove.h"
#include "position/movegen.h"
#include "position/position.h"

// Calls visit() at the position and at every node below it, down to depth plies of legal moves;
// at every node a null move is played beside the legal ones.
template <class Visit>
void walk_tree_with_null_moves(int depth, Visit&& visit) {
  visit();
  if (depth <= 0 || !generate_legal_moves()) return;
  const int first = ply_list_start[search_ply];
  const int end = ply_list_start[search_ply + 1];
  for (int i = first; i <= end; i++) {
    const Move m = i < end ? move_list[i] : NULL_MOVE;
    make_move(m);
    walk_tree_with_null_moves(depth - 1, visit);
    unmake_move(m);
  }
}

// Calls visit() at the position and at every node below it, down to depth plies of legal moves,
// until a visit returns false; returns false then, true when every visit did. Leaves the
// position as it found it either way.
template <class Visit>
bool walk_tree_while(int depth, Visit&& visit) {
  if (!visit()) return false;
  if (depth <= 0 || !generate_legal_moves()) return true;
  const int first = ply_list_start[search_ply];
  const int end = ply_list_start[search_ply + 1];
  for (int i = first; i < end; i++) {
    const Move m = move_list[i];
    make_move(m);
    const bool same = walk_tree_while(depth - 1, visit);
    unmake_move(m);
    if (!same) return false;
  }
  return true;
}

// Plays the legal move pick(count) of the position (0 .. count - 1) as the game's next move;
// false, and nothing played, when there is no legal move. Searches at ply 0 only.
template <class Pick>
bool play_random_move(Pick&& pick) {
  if (!generate_legal_moves()) return false;
  const int count = ply_list_start[1] - ply_list_start[0];
  if (count == 0) return false;
  make_move(move_list[pick(count)]);
  search_ply = 0;
  game_ply++;
  game_ply_max = game_ply;
  return true;
}

// The files of the fuzz corpus `name` (fuzz/corpus/<name>/ in the source tree); none when the
// folder is missing.
inline std::vector<std::string> corpus_files(const std::string& name) {
  std::vector<std::string> out;
  const std::string dir = std::string(VELMORA_SOURCE_DIR) + "/fuzz/corpus/" + name;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') out.push_back(dir + "/" + e->d_name);
  }
  closedir(d);
  return out;
}

// The position texts of the fuzz corpora: every input of the position reader's corpus whole,
// and the set-up lines of the command loop's.
inline std::vector<std::string> corpus_position_texts() {
  std::vector<std::string> texts;
  for (const std::string& f : corpus_files("fuzz_read_fen")) texts.push_back(read_file(f));
  for (const std::string& f : corpus_files("fuzz_command_loop")) {
    std::istringstream lines(read_file(f));
    std::string line;
    while (std::getline(lines, line)) {
      if (line.compare(0, 9, "setboard ") == 0) texts.push_back(line.substr(9));
    }
  }
  return texts;
}
