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

// The sliders of `side` that attack `square` when the occupied squares are `occupied`: the
// rooks, bishops and queens on its lines, each with nothing between.
inline Bitboard slider_attackers_to(int square, int side, Bitboard occupied) {
  Bitboard lines = side_bb[side] & (((type_bb[ROOK] | type_bb[QUEEN]) & rook_lines_bb[square]) |
                                    ((type_bb[BISHOP] | type_bb[QUEEN]) & bishop_lines_bb[square]));
  Bitboard found = 0;
  while (lines) {
    const int q = first_bit(lines);
    lines &= lines - 1;
    if ((between_bb[q][square] & occupied) == 0) found |= square_bit(q);
  }
  return found;
}

// The knights, pawns and king of `side` that attack `square`.
inline Bitboard leaper_attackers_to(int square, int side) {
  const Bitboard own = side_bb[side];
  return (knight_bb[square] & own & type_bb[KNIGHT]) |
         (pawn_attackers_bb[side][square] & pawn_bb[side]) |
         (king_step_bb[square] & own & type_bb[KING]);
}

// The men of `side` that attack `square` when the occupied squares are `occupied` (the men
// themselves are those on the board): the one attack primitive the tests below are built on.
// The men that could attack the square are picked out with bitboards by type, and a slider's
// line is tested against the occupied squares in one step instead of being walked.
inline Bitboard attackers_to(int square, int side, Bitboard occupied) {
  return leaper_attackers_to(square, side) | slider_attackers_to(square, side, occupied);
}

// 1 when any man of `side` attacks `square` when the occupied squares are `occupied`: the
// attackers_to test, which need not look at the sliders once a knight, pawn or king attacks.
inline int attacked_with(int square, int side, Bitboard occupied) {
  return leaper_attackers_to(square, side) != 0 ||
         slider_attackers_to(square, side, occupied) != 0;
}

// 1 when any man of `side` attacks `square` over the current board, inline for the inner loops.
inline int square_attacked_inline(int square, int side) {
  return attacked_with(square, side, side_bb[0] | side_bb[1]);
}

// The squares on a rank, file or diagonal through `sq` (the square itself excluded): the only
// squares a man can leave to open a slider's line to `sq`.
inline Bitboard queen_lines(int sq) { return rook_lines_bb[sq] | bishop_lines_bb[sq]; }

// 1 when a slider of `side` attacks `square` over the current board.
inline int slider_attacks_inline(int square, int side) {
  return slider_attackers_to(square, side, side_bb[0] | side_bb[1]) != 0;
}

// The search's two tests right after make_move(m), the mover being side_waiting. Both give what
// square_attacked_inline gives, from the move and the lines through the king instead of every
// man, and both rest on the position before m: there the side to move could not take the enemy
// king (the move generators refuse such positions), and for move_exposed_king its own king was
// not in check either. Only the moved man, a man that left a line through the king, and the
// second man castling or en passant moves can change an attack on a king then.

// 1 when m left the mover's own king attacked (the pseudo-legal move was illegal).
inline int move_exposed_king(Move m) {
  const int king = king_square[side_waiting];
  if (move_piece(m) == KING || (m & MOVE_EN_PASSANT)) {
    return square_attacked_inline(king, side_to_move);
  }
  // Any other man opens a line only by leaving it.
  if ((queen_lines(king) & square_bit(move_from(m))) == 0) return 0;
  return slider_attacks_inline(king, side_to_move);
}

// 1 when m checks the enemy king (side_to_move's).
inline int move_gives_check(Move m) {
  const int king = king_square[side_to_move];
  const int mover = side_waiting;
  if (m & (MOVE_CASTLE_SHORT | MOVE_CASTLE_LONG | MOVE_EN_PASSANT))
    return square_attacked_inline(king, mover);
  // The man on the destination, with its new type after a promotion.
  const Bitboard to_bit = square_bit(move_to(m));
  switch (move_piece(m)) {
    case PAWN:
      if (pawn_attackers_bb[mover][king] & to_bit) return 1;
      break;
    case KNIGHT:
      if (knight_bb[king] & to_bit) return 1;
      break;
    case KING:
      if (king_step_bb[king] & to_bit) return 1;
      break;
    default:
      // A slider's own check is found below with the others if it stands on a line of the king.
      if ((queen_lines(king) & to_bit) == 0) break;
      return slider_attacks_inline(king, mover);
  }
  // A man that left a line through the king may have opened it.
  if ((queen_lines(king) & square_bit(move_from(m))) == 0) return 0;
  return slider_attacks_inline(king, mover);
}
