// Attack tests on the current board.
#include "position/attack.h"

int square_attacked_by(int square, int side) { return square_attacked_inline(square, side); }
