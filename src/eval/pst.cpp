// Piece-square tables. The pawn tables are fixed; the others are generated from the board
// geometry by a reach diffusion: a square is worth what the squares a man reaches from it are
// worth, three times over, seeded with how far forward each square lies. The king tables are
// then blended by the opponent's material, from the ending's forward squares to the middle
// game's back rank and wings.

#include "eval/pst.h"

#include <cstring>

#include "eval/eval_terms.h"
#include "position/tables.h"

int32_t pst[2][8][64];

// Pawn values from black's side: row 1 holds black's unmoved pawns.
static const int32_t pawn_pst_base[64] = {
    0,  0,  0,  0,  0,  0,  0,  0,   //
    4,  4,  4,  0,  0,  4,  4,  4,   //
    6,  8,  2,  10, 10, 2,  8,  6,   //
    6,  8,  12, 16, 16, 12, 8,  6,   //
    8,  12, 16, 24, 24, 16, 12, 8,   //
    12, 16, 24, 32, 32, 24, 16, 12,  //
    12, 16, 24, 32, 32, 24, 16, 12,  //
    0,  0,  0,  0,  0,  0,  0,  0,   //
};

// Top value of each generated table, by type.
static const uint32_t pst_scale[7] = {0, 0, 32, 32, 32, 32, 36};

// Added to the king table by file while the opponent keeps most of its pieces.
static const int32_t king_file_bonus[8] = {0, 0, 3, 4, 4, 3, 0, 0};

uint32_t build_reach_table(int side, int type, int32_t table[64]) {
  uint32_t v[64];
  uint32_t acc[64];
  uint32_t peak = 0;
  for (int sq = 0; sq < 64; sq++) {
    int row = sq >> 3;
    v[sq] = side == WHITE ? 7 - row : row;
    acc[sq] = 0;
  }
  bool slider = is_slider(type);
  for (int pass = 0; pass < 3; pass++) {
    for (int k = 0; k < 64; k++) {
      int x = to_x88(k);
      for (int d = dir_first[type]; d <= dir_last[type]; d++) {
        int step = dir_steps[d];
        for (int t = x + step; (t & 0x88) == 0; t += step) {
          acc[k] += v[from_x88(t)];
          if (acc[k] > peak) peak = acc[k];
          if (!slider) break;
        }
      }
    }
    std::memcpy(v, acc, sizeof v);
  }
  for (int sq = 0; sq < 64; sq++) table[sq] = (int32_t)(pst_scale[type] * v[sq] / peak);
  return peak;
}

uint32_t pst_generation = 1;

void build_piece_square_tables() {
  pst_generation++;
  for (int s = 0; s < 2; s++) {
    for (int sq = 0; sq < 64; sq++)
      pst[s][PAWN][sq] = s == BLACK ? pawn_pst_base[sq] : pawn_pst_base[63 - sq];
    for (int t = KNIGHT; t <= KING; t++) build_reach_table(s, t, pst[s][t]);
  }

  // Fianchetto squares.
  pst[WHITE][BISHOP][49] += 2;  // b2
  pst[WHITE][BISHOP][54] += 2;  // g2
  pst[BLACK][BISHOP][9] += 2;   // b7
  pst[BLACK][BISHOP][14] += 2;  // g7

  // King blend: each value h becomes h * (1 - x) - h * x = h * (1 - 2x), with x the opponent's
  // piece material from 0 to 1: kept as it is without enemy pieces, 0 at half of them, and
  // negated (every sign turned) against a full set.
  for (int s = 0; s < 2; s++) {
    int pm = phase_material(1 - s);
    double x = (pm < 40 ? pm : 40) / 40.0;
    if (piece_count[s][PAWN] == 0) x = 0;
    for (int sq = 0; sq < 64; sq++) {
      double h = (double)pst[s][KING][sq];
      if (x > 0.5) h += king_file_bonus[sq & 7];
      pst[s][KING][sq] = (int32_t)(h * (1 - x) - h * x);
    }
  }
}
