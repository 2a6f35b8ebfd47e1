// Shared set-up for the evaluation tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "common/test_common.h"
#include "eval/attack_map.h"
#include "eval/eval_terms.h"
#include "eval/evaluate.h"
#include "eval/pst.h"
#include "position/fen.h"
#include "position/position.h"
#include "position/tables.h"

// Builds the tables and keys once per test program, as start-up does.
inline void init_engine_tables() { prepare_position_tables(); }

// Sets up a position from text and rebuilds its attack maps.
inline void setup_position(const char* fen) {
  init_engine_tables();
  search_ply = 0;
  ASSERT_EQ(read_fen(fen), 1) << fen;
  build_attack_maps();
}

// Forgets the cached evaluation, so that the next call evaluates in full.
inline void forget_cached_eval() { eval_cache = EvalCache{}; }

// The full static score of the current position with freshly built tables, as "score" gives it.
inline int full_score() {
  build_piece_square_tables();
  forget_cached_eval();
  return evaluate(-1000000, 1000000);
}

// Square index from its name ("a8" = 0 .. "h1" = 63).
inline int sq_of(const char* name) { return sq(name); }
