// The legality probe of a pseudo-legal move, inline for the generator's filter and parse_move,
// which try every candidate they keep.
#pragma once

#include "position/attack.h"
#include "position/makemove_inline.h"
#include "position/movegen.h"

// 1 when the pseudo-legal move m of the side to move is legal: a castling must pass
// castle_is_legal, and after the move no man of the opponent may attack the mover's king. Plays
// m and takes it back.
inline bool pseudo_move_is_legal(Move m) {
  if ((m & (MOVE_CASTLE_SHORT | MOVE_CASTLE_LONG)) && !castle_is_legal(m)) return false;
  make_move_inline(m);
  const bool legal = !square_attacked_inline(king_square[side_waiting], side_to_move);
  unmake_move_inline(m);
  return legal;
}
