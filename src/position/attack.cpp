// Attack tests on the current board.
#include "position/attack.h"

// Tries the side's men in slot order and stops at the first attacker; captured men are skipped.
int square_attacked_by(int square, int side) {
  const int last = piece_list_bounds[side + 2];
  for (int slot = piece_list_bounds[side]; slot <= last; slot++) {
    const int q = piece_square[slot];
    if (q < 0) continue;
    if (piece_attacks_square(board_piece[q], side, q, square)) return 1;
  }
  return 0;
}
