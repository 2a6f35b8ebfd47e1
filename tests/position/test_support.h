// Shared helpers of the position tests: one-time set-up of tables and keys, square lookup by
// name, a consistency walker that recomputes every representation from the board, and a perft
// that can check the position after every take-back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "position/attack.h"
#include "position/fen.h"
#include "position/makemove.h"
#include "position/movegen.h"
#include "position/notation.h"
#include "position/position.h"
#include "position/tables.h"

// Builds the tables and draws the keys once per process, in start-up order.
inline void init_position_tables() {
  static bool done = false;
  if (done) return;
  build_tables();
  draw_zobrist_keys(0);
  draw_zobrist_keys(1);
  build_mirror_table();
  done = true;
}

// Sets up a position for a test; fails the test when the text is refused.
inline void set_position(const char* text) {
  init_position_tables();
  search_ply = 0;
  ply_list_start[0] = 0;
  ASSERT_EQ(read_fen(text), 1) << text;
}

inline int sq(const char* name) {
  for (int s = 0; s < 64; s++)
    if (strcmp(square_name[s], name) == 0) return s;
  ADD_FAILURE() << "no square " << name;
  return 0;
}

// Bitboard of the named squares, separated by spaces.
inline Bitboard squares(const std::string& names) {
  Bitboard bb = 0;
  for (size_t i = 0; i + 1 < names.size(); i++) {
    if (names[i] == ' ') continue;
    const char name[3] = {names[i], names[i + 1], 0};
    bb |= (Bitboard)1 << sq(name);
    i++;
  }
  return bb;
}

// The moves of the current ply's list as coordinate texts, in list order.
inline std::vector<std::string> list_texts() {
  std::vector<std::string> out;
  for (int i = ply_list_start[search_ply]; i < ply_list_start[search_ply + 1]; i++) {
    char buf[8];
    out.push_back(move_text(move_list[i], buf));
  }
  return out;
}

// Finds the word of the current legal list with this text (as move_text writes it).
inline Move legal_move(const char* text) {
  generate_legal_moves();
  for (int i = ply_list_start[search_ply]; i < ply_list_start[search_ply + 1]; i++) {
    char buf[8];
    if (strcmp(move_text(move_list[i], buf), text) == 0) return move_list[i];
  }
  ADD_FAILURE() << "no legal move " << text;
  return NULL_MOVE;
}

// Recomputes every representation from the mailbox board and compares; returns a description
// of the first difference, or "" when the position is consistent.
inline std::string position_fault() {
  int count[2][8] = {};
  int mat[2] = {};
  int files[2][8] = {};
  int rows[2][8] = {};
  Bitboard pawns[2] = {}, sides[2] = {}, types[7] = {};
  uint64_t key = 0;
  int kings[2] = {-1, -1};
  for (int s = 0; s < 64; s++) {
    const int t = board_piece[s];
    const int c = board_color[s];
    if ((t == 0) != (c == EMPTY) || (t == 0) != (board_slot[s] == -1)) return "empty marks disagree on " + std::string(square_name[s]);
    if (t == 0) continue;
    const int slot = board_slot[s];
    if (slot < 0 || slot > 31 || piece_square[slot] != s) return "slot of " + std::string(square_name[s]);
    if ((slot < 16 ? 0 : 1) != c) return "slot side of " + std::string(square_name[s]);
    if (slot > piece_list_bounds[c + 2]) return "slot beyond bounds on " + std::string(square_name[s]);
    count[c][t]++;
    mat[c] += piece_value[t];
    if (t == PAWN) {
      files[c][s & 7]++;
      rows[c][s >> 3]++;
      pawns[c] |= (Bitboard)1 << s;
    }
    if (t == KING) kings[c] = s;
    sides[c] |= (Bitboard)1 << s;
    types[t] |= (Bitboard)1 << s;
    key ^= zobrist[c][t][s];
  }
  for (int slot = 0; slot < 32; slot++) {
    const int s = piece_square[slot];
    if (s != -1 && (s < 0 || s > 63 || board_slot[s] != slot)) return "piece_square of slot " + std::to_string(slot);
  }
  if (memcmp(count, piece_count, sizeof count) != 0) return "piece_count";
  if (memcmp(mat, material, sizeof mat) != 0) return "material";
  if (memcmp(files, pawn_file_count, sizeof files) != 0) return "pawn_file_count";
  if (memcmp(rows, pawn_rank_count, sizeof rows) != 0) return "pawn_rank_count";
  if (memcmp(pawns, pawn_bb, sizeof pawns) != 0) return "pawn_bb";
  if (memcmp(sides, side_bb, sizeof sides) != 0) return "side_bb";
  if (memcmp(types, type_bb, sizeof types) != 0) return "type_bb";
  if (kings[0] != king_square[0] || kings[1] != king_square[1]) return "king_square";
  if (side_waiting != 1 - side_to_move) return "side_waiting";
  // Null moves on the line add the a8-pawn key of the side that passed.
  for (int p = 0; p < game_ply + search_ply; p++) {
    if (move_history[p] == NULL_MOVE) key ^= zobrist[(side_to_move + game_ply + search_ply - p) & 1][PAWN][0];
  }
  if (key != hash_key) return "hash_key";
  return "";
}
