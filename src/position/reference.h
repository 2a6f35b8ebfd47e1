// The straightforward versions of the position's fast functions, kept as references. Each walks
// the board the plain way; the tests compare the fast functions with them over whole trees, and
// builds with the checks (VELMORA_CHECKS) compare them wherever the fast ones are called.
#pragma once

#include "position/position.h"
#include "position/tables.h"

// 1 when a man of `type` and `side` standing on `from` attacks `to`. The man itself comes from
// the arguments; the board is consulted only for the squares strictly between the two, so the
// contents of `to` do not matter. One table load rejects every type that cannot attack along
// the difference; only a slider walks its ray, from `to` toward `from`.
inline int piece_attacks_square(int type, int side, int from, int to) {
  const int i = to_x88(from) - to_x88(to) + 119;
  if (((attack_kinds_by_delta[i] >> type) & 1) == 0) return 0;
  if (!is_slider(type)) {
    // A pawn attacks only forward: white toward row 0, black toward row 7.
    if (type == PAWN) return side == WHITE ? (from >> 3) > (to >> 3) : (from >> 3) < (to >> 3);
    return 1;
  }
  const int d = ray_step_by_delta[i];
  for (int v = to_x88(to) + d; (v & 0x88) == 0; v += d) {
    const int sq = from_x88(v);
    if (sq == from) return 1;
    if (board_color[sq] != EMPTY) return 0;
  }
  return 0;
}

// square_attacked_by: every man of `side` in the piece list tried with piece_attacks_square.
inline int square_attacked_reference(int square, int side) {
  for (int slot = piece_list_bounds[side]; slot <= piece_list_bounds[side + 2]; slot++) {
    const int q = piece_square[slot];
    if (q >= 0 && piece_attacks_square(board_piece[q], side, q, square)) return 1;
  }
  return 0;
}

// move_exposed_king and move_gives_check, right after make_move(m): the side test on the king.
inline int move_exposed_king_reference(Move) {
  return square_attacked_reference(king_square[side_waiting], side_to_move);
}
inline int move_gives_check_reference(Move) {
  return square_attacked_reference(king_square[side_to_move], side_waiting);
}

// generate_moves with a knight's and a king's steps tried like rays, one square each, off the
// board included (movegen.cpp).
int generate_moves_reference();

// generate_legal_moves by playing each pseudo-legal move, testing the mover's king and taking
// the move back (movegen.cpp): the same list, result and effects on the position.
int generate_legal_moves_reference();
