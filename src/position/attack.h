// Attack tests on the current board.
#pragma once

#include "position/position.h"

// 1 when a man of `type` and `side` standing on `from` attacks `to`.
int piece_attacks_square(int type, int side, int from, int to);

// 1 when any man of `side` attacks `square`.
int square_attacked_by(int square, int side);
