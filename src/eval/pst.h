// Piece-square tables generated from the board geometry.
#pragma once

#include "position/position.h"

extern int32_t pst[2][8][64];  // [side][type][square]

// Rewrites all of pst; the king tables are blended by the material now on the board.
void build_piece_square_tables();
