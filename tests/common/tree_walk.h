// Walks the differential tests share: every node of a tree of legal moves, a null move beside
// the legal ones at each node, and random games.
#pragma once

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
