// Precomputed geometry: step lists, square-difference attack tables, bitboard masks and the
// vertical mirror of squares.
#include "position/tables.h"

// 0x88 steps: [0..3] orthogonal, [4..7] diagonal, [8..15] knight jumps.
const int32_t dir_steps[16] = {1,  16,  -1, -16, 15, 17,  -15, -17,
                               14, -14, 18, -18, 31, -31, 33,  -33};

// Range of dir_steps per type. Entry 0 holds the capture steps of a white pawn (-15, -17),
// entry 1 those of a black pawn (+15, +17); entry 7 is an empty range.
const int32_t dir_first[8] = {6, 4, 8, 4, 0, 0, 0, 0};
const int32_t dir_last[8] = {7, 5, 15, 7, 3, 7, 7, -1};

// Steps in generation order per side and type, each list ended by 0. White tries the steps that
// lower the square index first; black's lists are white's with every sign reversed.
const int32_t dir_lists[2][7][9] = {
    {
        {0},
        {0},
        {-33, -31, -18, -14, 14, 18, 31, 33, 0},
        {-17, -15, 17, 15, 0},
        {-1, -16, 1, 16, 0},
        {-17, -15, -16, -1, 1, 17, 15, 16, 0},
        {-1, -17, -15, -16, 1, 17, 15, 16, 0},
    },
    {
        {0},
        {0},
        {33, 31, 18, 14, -14, -18, -31, -33, 0},
        {17, 15, -17, -15, 0},
        {1, 16, -1, -16, 0},
        {17, 15, 16, 1, -1, -17, -15, -16, 0},
        {1, 17, 15, 16, -1, -17, -15, -16, 0},
    },
};

Bitboard front_span_bb[2][64];
Bitboard adjacent_rear_bb[2][64];
Bitboard knight_bb[64];
Bitboard king_step_bb[64];
Bitboard front_file_bb[2][64];
Bitboard diag_a1h8_bb[64];
Bitboard diag_a8h1_bb[64];
const Bitboard dark_squares_bb = 0x55AA55AA55AA55AAull;
const Bitboard light_squares_bb = 0xAA55AA55AA55AA55ull;
int32_t attack_kinds_by_delta[239];
int32_t ray_step_by_delta[239];
int32_t mirror_square[64];
int8_t ray_squares[64][16][8];
int8_t step_squares[7][64][9];
int8_t dir_index_lists[2][7][9];
Bitboard between_bb[64][64];
int8_t jump_squares[2][2][64][9];
Bitboard rook_lines_bb[64];
Bitboard bishop_lines_bb[64];
Bitboard pawn_attackers_bb[2][64];

// 1 when `row` lies strictly ahead of `from_row` for `side` (white looks toward row 0).
static inline bool row_ahead(int side, int from_row, int row) {
  return side == WHITE ? row < from_row : row > from_row;
}

// Squares reached from sq by the given 0x88 steps, one step each, without wrapping.
static Bitboard step_targets(int sq, const int* steps, int count) {
  Bitboard bb = 0;
  for (int i = 0; i < count; i++) {
    const int v = to_x88(sq) + steps[i];
    if ((v & 0x88) == 0) bb |= square_bit(from_x88(v));
  }
  return bb;
}

// sq and every square reached from it by repeating +step or -step.
static Bitboard line_through(int sq, int step) {
  Bitboard bb = square_bit(sq);
  for (int dir = -1; dir <= 1; dir += 2) {
    for (int v = to_x88(sq) + dir * step; (v & 0x88) == 0; v += dir * step)
      bb |= square_bit(from_x88(v));
  }
  return bb;
}

void build_tables() {
  static const int knight_steps[8] = {14, -14, 18, -18, 31, -31, 33, -33};
  static const int king_steps[8] = {1, -1, 15, -15, 16, -16, 17, -17};

  // Pawn-structure masks: the span ahead of a pawn, and the adjacent files level and behind it.
  for (int side = 0; side < 2; side++) {
    for (int sq = 0; sq < 64; sq++) {
      const int row = sq >> 3;
      const int file = sq & 7;
      Bitboard span = 0, rear = 0, front_file = 0;
      for (int q = 0; q < 64; q++) {
        const int r = q >> 3;
        const int f = q & 7;
        const int file_gap = f > file ? f - file : file - f;
        if (row_ahead(side, row, r)) {
          if (file_gap <= 1) span |= square_bit(q);
          if (file_gap == 0) front_file |= square_bit(q);
        } else if (file_gap == 1) {
          rear |= square_bit(q);
        }
      }
      front_span_bb[side][sq] = span;
      adjacent_rear_bb[side][sq] = rear;
      front_file_bb[side][sq] = front_file;
    }
  }

  // Knight and king targets, and the two diagonals through each square.
  for (int sq = 0; sq < 64; sq++) {
    knight_bb[sq] = step_targets(sq, knight_steps, 8);
    king_step_bb[sq] = step_targets(sq, king_steps, 8);
    diag_a1h8_bb[sq] = line_through(sq, 15);
    diag_a8h1_bb[sq] = line_through(sq, 17);
  }

  // Square-difference tables: which types can attack along each difference, and the unit step
  // from the target toward the attacker.
  for (int i = 0; i < 239; i++) {
    attack_kinds_by_delta[i] = 0;
    ray_step_by_delta[i] = 0;
  }
  for (int type = KNIGHT; type <= KING; type++) {
    const int type_bit = 1 << type;
    for (int d = dir_first[type]; d <= dir_last[type]; d++) {
      const int step = dir_steps[d];
      if (type == KNIGHT || type == KING) {
        attack_kinds_by_delta[step + 119] |= type_bit;
        continue;
      }
      for (int k = 1; k <= 7; k++) {
        attack_kinds_by_delta[k * step + 119] |= type_bit;
        ray_step_by_delta[k * step + 119] = step;
      }
      if (type == BISHOP) attack_kinds_by_delta[step + 119] |= 1 << PAWN;
    }
  }

  // Ray lists of the move generator, and its step lists as indexes into dir_steps.
  for (int from = 0; from < 64; from++) {
    for (int k = 0; k < 16; k++) {
      int n = 0;
      for (int v = to_x88(from) + dir_steps[k]; (v & 0x88) == 0 && n < 7; v += dir_steps[k]) {
        ray_squares[from][k][n++] = (int8_t)from_x88(v);
        if (k >= 8) break;  // a knight jumps once
      }
      while (n < 8) ray_squares[from][k][n++] = -1;
    }
    for (int entry = 0; entry < 7; entry++) {
      int n = 0;
      for (int k = dir_first[entry]; k <= dir_last[entry]; k++) {
        if (ray_squares[from][k][0] >= 0) step_squares[entry][from][n++] = ray_squares[from][k][0];
      }
      while (n < 9) step_squares[entry][from][n++] = -1;
    }
  }
  for (int from = 0; from < 64; from++) {
    for (int side = 0; side < 2; side++) {
      for (int j = 0; j < 2; j++) {
        int n = 0;
        for (const int32_t* d = dir_lists[side][j == 0 ? KNIGHT : KING]; *d != 0; d++) {
          const int v = to_x88(from) + *d;
          if ((v & 0x88) == 0) jump_squares[side][j][from][n++] = (int8_t)from_x88(v);
        }
        while (n < 9) jump_squares[side][j][from][n++] = -1;
      }
    }
  }
  for (int side = 0; side < 2; side++) {
    for (int type = 0; type < 7; type++) {
      int n = 0;
      for (const int32_t* d = dir_lists[side][type]; *d != 0; d++) {
        int k = 0;
        while (dir_steps[k] != *d) k++;
        dir_index_lists[side][type][n++] = (int8_t)k;
      }
      while (n < 9) dir_index_lists[side][type][n++] = -1;
    }
  }

  // Lines for the legality test: the squares between two squares on a line, the lines through
  // each square, and the squares a pawn of each side attacks a square from (a white pawn attacks
  // toward row 0, so it stands one row below its target).
  for (int from = 0; from < 64; from++) {
    rook_lines_bb[from] = 0;
    bishop_lines_bb[from] = 0;
    for (int to = 0; to < 64; to++) between_bb[from][to] = 0;
    for (int d = 0; d < 8; d++) {
      const int step = dir_steps[d];
      Bitboard passed = 0;
      for (int v = to_x88(from) + step; (v & 0x88) == 0; v += step) {
        const int to = from_x88(v);
        between_bb[from][to] = passed;
        if (d < 4) rook_lines_bb[from] |= square_bit(to);
        else bishop_lines_bb[from] |= square_bit(to);
        passed |= square_bit(to);
      }
    }
    static const int white_from[2] = {15, 17};
    pawn_attackers_bb[WHITE][from] = step_targets(from, white_from, 2);
    static const int black_from[2] = {-15, -17};
    pawn_attackers_bb[BLACK][from] = step_targets(from, black_from, 2);
  }
}

void build_mirror_table() {
  for (int sq = 0; sq < 64; sq++) mirror_square[sq] = sq ^ 56;
}

void prepare_position_tables() {
  static bool prepared = false;
  if (prepared) return;
  build_tables();
  draw_zobrist_keys(WHITE);
  draw_zobrist_keys(BLACK);
  build_mirror_table();
  prepared = true;
}
