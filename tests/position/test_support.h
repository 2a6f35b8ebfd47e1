// Shared helpers of the position tests: one-time set-up of tables and keys, square lookup by
// name, and the moves of the current list as texts. The consistency walk is the engine's own
// position_fault (position/check.h).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/test_common.h"
#include "common/tree_walk.h"
#include "position/attack.h"
#include "position/check.h"
#include "position/fen.h"
#include "position/makemove.h"
#include "position/movegen.h"
#include "position/notation.h"
#include "position/position.h"
#include "position/reference.h"
#include "position/tables.h"

// Builds the tables and draws the keys once per process, in start-up order.
inline void init_position_tables() { prepare_position_tables(); }

// Sets up a position for a test; fails the test when the text is refused.
inline void set_position(const char* text) {
  init_position_tables();
  search_ply = 0;
  ply_list_start[0] = 0;
  ASSERT_EQ(read_fen(text), 1) << text;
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
