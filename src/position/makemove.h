// Make and unmake: play a move word (0 = null move) on the position and take it back. Builds with
// the checks walk the position after every make_move and unmake_move.
#pragma once

#include "position/check.h"
#include "position/makemove_inline.h"
#include "position/position.h"

__attribute__((always_inline)) inline void make_move(Move m) {
  make_move_inline(m);
  ASSERT_POSITION_OK();
}

__attribute__((always_inline)) inline void unmake_move(Move m) {
  unmake_move_inline(m);
  ASSERT_POSITION_OK();
}
