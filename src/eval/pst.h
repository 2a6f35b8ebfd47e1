// Piece-square tables generated from the board geometry.
#pragma once

#include "position/position.h"

extern int32_t pst[2][8][64];  // [side][type][square]
// Counts the rebuilds of pst; full evaluations remembered under an older count are not reused.
// Whoever writes pst other than through build_piece_square_tables must raise it too.
extern uint32_t pst_generation;

// Rewrites all of pst; the king tables are blended by the material now on the board.
void build_piece_square_tables();

// Writes the generated (unblended) table of a knight, bishop, rook, queen or king of `side` into
// table, scaled to the type's top value, and returns the peak of the diffusion before scaling.
uint32_t build_reach_table(int side, int type, int32_t table[64]);
