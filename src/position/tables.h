// Precomputed geometry: 0x88 step lists, square-difference attack tables, bitboard masks and the
// vertical mirror of squares. build_tables runs once at start-up.
#pragma once

#include "position/position.h"

// 0x88 steps: [0..3] orthogonal, [4..7] diagonal, [8..15] knight jumps.
extern const int32_t dir_steps[16];
// Range of dir_steps used by each type (entry 0: white pawn captures, entry 1: black).
extern const int32_t dir_first[8];
extern const int32_t dir_last[8];
// Generation order of steps per side and type (2..6), each list ended by 0.
extern const int32_t dir_lists[2][7][9];

extern Bitboard front_span_bb[2][64];     // own and adjacent files, every row strictly ahead
extern Bitboard adjacent_rear_bb[2][64];  // adjacent files, this row and every row behind
extern Bitboard knight_bb[64];            // knight targets of each square
extern Bitboard king_step_bb[64];         // king targets of each square
extern Bitboard front_file_bb[2][64];     // own file, strictly ahead
extern Bitboard diag_a1h8_bb[64];         // the square and its diagonal parallel to a1-h8
extern Bitboard diag_a8h1_bb[64];         // the square and its diagonal parallel to a8-h1
constexpr Bitboard FILE_A_BB = 0x0101010101010101ull;  // the a-file
constexpr Bitboard FILE_H_BB = 0x8080808080808080ull;  // the h-file
constexpr Bitboard NOT_FILE_A = ~FILE_A_BB;            // every square but the a-file
constexpr Bitboard NOT_FILE_H = ~FILE_H_BB;            // every square but the h-file
extern const Bitboard dark_squares_bb;                 // 0x55AA55AA55AA55AA
extern const Bitboard light_squares_bb;                // 0xAA55AA55AA55AA55
// Indexed by x88(from) - x88(to) + 119: piece types (bit t) that can attack along the difference,
// and the unit step from `to` toward `from` (0 where no line exists). Only the reference attack
// test piece_attacks_square reads them.
extern int32_t attack_kinds_by_delta[239];
extern int32_t ray_step_by_delta[239];
extern int32_t mirror_square[64];  // sq ^ 56
// The squares met walking from a square by dir_steps[k], nearest first, ended by -1; and the
// generation order of dir_lists given as indexes k into dir_steps, ended by -1.
extern int8_t ray_squares[64][16][8];
extern int8_t dir_index_lists[2][7][9];
// The squares one step of each entry's range of dir_steps away (entries as in dir_first: 0 and 1
// the pawn captures of white and black, 2 the knight, 6 the king), in step order, ended by -1.
extern int8_t step_squares[7][64][9];
// Geometry of the eight line directions, in the order of dir_steps[0..7]: rank and file steps
// +1, +16, -1, -16 (0x88), then the diagonals +15, +17, -15, -17. Built by the compiler.
struct LineGeometry {
  Bitboard ray[64][8];        // the squares from sq in direction k, sq itself not included
  int8_t direction[64][64];   // [from][to]: the direction k leading from one to the other, or -1
  Bitboard line[64][3];       // both rays through sq: its file, a8-h1 diagonal, a1-h8 diagonal
  uint8_t rank_reach[8][64];  // [file][men on files b-g of the rank]: the files a rook reaches
  constexpr LineGeometry() : ray(), direction(), line(), rank_reach() {
    for (int a = 0; a < 64; a++)
      for (int b = 0; b < 64; b++) direction[a][b] = -1;
    const int row_step[8] = {0, 1, 0, -1, 1, 1, -1, -1};
    const int file_step[8] = {1, 0, -1, 0, -1, 1, 1, -1};
    for (int sq = 0; sq < 64; sq++) {
      for (int k = 0; k < 8; k++) {
        int r = (sq >> 3) + row_step[k];
        int f = (sq & 7) + file_step[k];
        while (r >= 0 && r < 8 && f >= 0 && f < 8) {
          ray[sq][k] |= 1ull << (r * 8 + f);
          direction[sq][r * 8 + f] = (int8_t)k;
          r += row_step[k];
          f += file_step[k];
        }
      }
      line[sq][0] = ray[sq][1] | ray[sq][3];
      line[sq][1] = ray[sq][5] | ray[sq][7];
      line[sq][2] = ray[sq][4] | ray[sq][6];
    }
    for (int f = 0; f < 8; f++) {
      for (int inner = 0; inner < 64; inner++) {
        const int men = inner << 1;
        uint8_t reach = 0;
        for (int g = f + 1; g < 8; g++) {
          reach |= (uint8_t)(1 << g);
          if (men & (1 << g)) break;
        }
        for (int g = f - 1; g >= 0; g--) {
          reach |= (uint8_t)(1 << g);
          if (men & (1 << g)) break;
        }
        rank_reach[f][inner] = reach;
      }
    }
  }
};
inline constexpr LineGeometry line_geometry;
// The squares met walking from a square by dir_steps[k] (k = 0..7, the lines) as bitboards. The
// steps k = 0, 1, 4, 5 (+1, +16, +15, +17 in the 0x88 form) raise the square index, so the man
// nearest along them is the lowest set square, along the others the highest.
inline constexpr const Bitboard (&ray_bb)[64][8] = line_geometry.ray;
inline bool ray_rises(int k) { return k == 0 || k == 1 || k == 4 || k == 5; }
// The nearest man of `blockers` (not empty) on a ray from a square in direction k.
inline int nearest_on_ray(Bitboard blockers, int k) {
  return ray_rises(k) ? __builtin_ctzll(blockers) : 63 - __builtin_clzll(blockers);
}
// The squares a knight (index 0) or king (1) of each side reaches from a square, in the order of
// its dir_lists, ended by -1.
extern int8_t jump_squares[2][2][64][9];
// Squares strictly between two squares on one rank, file or diagonal; 0 when not on a line.
extern Bitboard between_bb[64][64];
// Squares from which a man could attack the square on an empty board: along its rank and file
// (rook, queen), along its diagonals (bishop, queen), and as a pawn of each side.
extern Bitboard rook_lines_bb[64];
extern Bitboard bishop_lines_bb[64];
extern Bitboard pawn_attackers_bb[2][64];

// Builds every table above except mirror_square.
void build_tables();
// Fills mirror_square.
void build_mirror_table();

// The position's part of start-up, done once per process: build_tables, the hash keys of white
// and then black from the generator before anything seeds it (so they are the same in every run
// and a learned book stays valid), and build_mirror_table. Later calls do nothing, since a
// second draw would give other keys.
void prepare_position_tables();

// Index of the lowest set bit of a non-zero bitboard.
inline int first_bit(Bitboard bb) { return __builtin_ctzll(bb); }
