// Attack tests on the current board.
#pragma once

#include "position/check.h"
#include "position/position.h"
#include "position/reference.h"
#include "position/tables.h"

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
  return leaper_attackers_to(square, side) != 0 || slider_attackers_to(square, side, occupied) != 0;
}

// 1 when any man of `side` attacks `square` over the current board, inline for the inner loops.
inline int square_attacked_inline(int square, int side) {
  const int attacked = attacked_with(square, side, side_bb[0] | side_bb[1]);
  ENGINE_ASSERT(square < 0 || square > 63 || attacked == square_attacked_reference(square, side));
  return attacked;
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

// move_exposed_king from the lines through the king.
inline int move_exposed_king_from_lines(Move m) {
  const int king = king_square[side_waiting];
  if (move_piece(m) == KING || (m & MOVE_EN_PASSANT)) {
    return square_attacked_inline(king, side_to_move);
  }
  // Any other man opens a line only by leaving it.
  if ((queen_lines(king) & square_bit(move_from(m))) == 0) return 0;
  return slider_attacks_inline(king, side_to_move);
}

// move_gives_check from the move and the lines through the king.
inline int move_gives_check_from_lines(Move m) {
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

// 1 when m left the mover's own king attacked (the pseudo-legal move was illegal).
inline int move_exposed_king(Move m) {
  const int exposed = move_exposed_king_from_lines(m);
  ENGINE_ASSERT((exposed != 0) == (move_exposed_king_reference(m) != 0));
  return exposed;
}

// 1 when m checks the enemy king (side_to_move's).
inline int move_gives_check(Move m) {
  const int check = move_gives_check_from_lines(m);
  ENGINE_ASSERT((check != 0) == (move_gives_check_reference(m) != 0));
  return check;
}
