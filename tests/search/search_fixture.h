// Shared set-up of the search tests: the engine's tables and keys are built once per process,
// and every test starts from a position text with empty per-search state.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "eval/evaluate.h"
#include "eval/pst.h"
#include "position/attack.h"
#include "position/fen.h"
#include "position/makemove.h"
#include "position/movegen.h"
#include "position/notation.h"
#include "position/tables.h"
#include "search/line_tree.h"
#include "search/ordering.h"
#include "search/reference.h"
#include "search/search.h"
#include "search/tt.h"

inline void prepare_engine_once() {
  static bool ready = false;
  if (ready) return;
  prepare_position_tables();
  for (int side = 0; side < 2; side++) ASSERT_EQ(tt_allocate(side), 1);
  build_piece_square_tables();
  ASSERT_TRUE(tree_allocate());
  ready = true;
}

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prepare_engine_once();
    search_depth_limit = 0;
    time_up = 0;
    node_count = 0;
    root_depth = 4;
    search_start_cs = now_cs = clock_cs();
    tt_clear();
    clear_ordering();
    tree_clear();
    memset(ply_list_start, 0, sizeof ply_list_start);
  }
  void TearDown() override {
    search_depth_limit = 0;
    time_up = 0;
    search_ply = 0;
  }

  // Sets up a position; the test fails when the text is refused.
  void set_position(const char* fen) {
    search_ply = 0;
    ASSERT_EQ(read_fen(fen), 1) << fen;
    build_piece_square_tables();
  }

  // The legal move that the text names in the current position (search_ply 0 only).
  Move find_move(const char* text) {
    Move m = 0;
    EXPECT_EQ(parse_move(text, &m), 1) << text;
    return m;
  }

  // Plays the moves as game moves, as the driver does: the game record grows.
  void play_game(std::initializer_list<const char*> moves) {
    for (const char* text : moves) {
      Move m = find_move(text);
      make_move(m);
      search_ply = 0;
      game_ply++;
      game_ply_max = game_ply;
    }
  }

  // Plays a move inside the search line (search_ply grows). The move is found among the legal
  // moves of the current position, generated at the current ply.
  Move play_search(const char* text) {
    const int from = square_of_name(text);
    const int to = square_of_name(text + 2);
    EXPECT_GE(from, 0) << text;
    EXPECT_GE(to, 0) << text;
    ply_list_start[search_ply + 1] = ply_list_start[search_ply];
    generate_legal_moves();
    for (int i = ply_list_start[search_ply]; i < ply_list_start[search_ply + 1]; i++) {
      Move m = move_list[i];
      if (move_from(m) == from && move_to(m) == to &&
          (!is_promotion(m) || move_piece(m) == QUEEN)) {
        make_move(m);
        ply_list_start[search_ply] = ply_list_start[search_ply - 1];
        return m;
      }
    }
    ADD_FAILURE() << "no legal move " << text;
    return 0;
  }

  // Searches the current node with the full window, as a node of the search at this ply.
  int search_node(int depth, int alpha = -SCORE_INFINITE, int beta = SCORE_INFINITE) {
    Move pv[MAX_PLY] = {0};
    time_up = 0;
    search_start_cs = now_cs = clock_cs();
    return search(alpha, beta, depth, side_in_check(), pv, 0, 0);
  }

  static int side_in_check() { return square_attacked_by(king_square[side_to_move], side_waiting); }
};

// The coordinate text of a move, for messages and comparisons.
inline std::string text_of(Move m) {
  char buf[8];
  return move_text(m, buf);
}
