// Attack tests on the current board.
#pragma once

#include "position/position.h"
#include "position/tables.h"

// The reference attack test, kept as the oracle the tests check square_attacked_inline against;
// the engine itself never calls it.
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

// 1 when any man of `side` attacks `square`: the out-of-line call of square_attacked_inline.
int square_attacked_by(int square, int side);

// 1 when any man of `side` attacks `square`, inline for the inner loops: the men that could
// attack the square are picked out with bitboards by type, and a slider's ray is tested against
// the occupied squares in one step instead of being walked.
inline int square_attacked_inline(int square, int side) {
  const Bitboard own = side_bb[side];
  if (knight_bb[square] & own & type_bb[KNIGHT]) return 1;
  if (pawn_attackers_bb[side][square] & pawn_bb[side]) return 1;
  if (king_step_bb[square] & own & type_bb[KING]) return 1;
  const Bitboard occupied = side_bb[0] | side_bb[1];
  Bitboard lines = own & (((type_bb[ROOK] | type_bb[QUEEN]) & rook_lines_bb[square]) |
                          ((type_bb[BISHOP] | type_bb[QUEEN]) & bishop_lines_bb[square]));
  while (lines) {
    const int q = first_bit(lines);
    lines &= lines - 1;
    if ((between_bb[q][square] & occupied) == 0) return 1;
  }
  return 0;
}
