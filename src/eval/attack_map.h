// Per-side attack maps and slider mobility, rebuilt once per full evaluation.
#pragma once

#include "position/position.h"
#include "position/tables.h"

// The attack map of each side: for every square, how many of the side's men attack it (x-rays
// included) and of which kinds. The counts are kept modulo 16, as four bit planes:
// attack_count_bb[side][k] holds bit k of every square's count (readers only ever take the low
// four bits of a count). The kinds are the sets attacked_by_bb below. An x-ray adds to the count
// only, so a square can have a count without a kind.
extern thread_local Bitboard attack_count_bb[2][4] THREAD_CONSTANT_INIT;
// The squares whose count (low four bits) is not 0.
extern thread_local Bitboard counted_bb[2] THREAD_CONSTANT_INIT;

constexpr uint32_t ATTACK_COUNT_MASK = 0xF;
constexpr uint32_t ATTACKED_BY_KING = 0x200;
constexpr uint32_t ATTACKED_BY_QUEEN = 0x400;
constexpr uint32_t ATTACKED_BY_ROOK = 0x800;
constexpr uint32_t ATTACKED_BY_BISHOP = 0x1000;
constexpr uint32_t ATTACKED_BY_KNIGHT = 0x2000;
constexpr uint32_t ATTACKED_BY_PAWN = 0x4000;

// Kind bit recorded for an attack by each piece type.
extern const uint32_t attack_bit[7];
// Ranking of the piece types used by the x-ray bonus of piece_mobility.
extern const int32_t order_value[7];

// Rewrites both maps from the current position.
void build_attack_maps();

// The squares each side attacks at all (x-rays included, whatever the count), and those each
// type attacks (the kind bit of that type in the word).
extern thread_local Bitboard attacked_bb[2] THREAD_CONSTANT_INIT;
extern thread_local Bitboard attacked_by_bb[2][7] THREAD_CONSTANT_INIT;

// The count of the side's attacks on sq, low four bits. Most squares a man stands on have a
// count of 0, and few a count above 3.
inline int attack_count(int side, int sq) {
  const Bitboard* c = attack_count_bb[side];
  const Bitboard bit = 1ull << sq;
  if (!(counted_bb[side] & bit)) return 0;
  int n = ((c[0] & bit) ? 1 : 0) + ((c[1] & bit) ? 2 : 0);
  if ((c[2] | c[3]) & bit) n += ((c[2] & bit) ? 4 : 0) + ((c[3] & bit) ? 8 : 0);
  return n;
}

// The attack word of the side on sq: the count's low four bits and the kind bits.
inline uint32_t attack_word(int side, int sq) {
  uint32_t w = (uint32_t)attack_count(side, sq);
  for (int t = PAWN; t <= KING; t++)
    if ((attacked_by_bb[side][t] >> sq) & 1) w |= attack_bit[t];
  return w;
}

// The squares each bishop, rook and queen on the board reaches (its own attacks, the first man on
// each ray included, x-rays not), by its square; set by build_attack_maps, other squares stale.
extern thread_local Bitboard slider_reach[64] THREAD_CONSTANT_INIT;

// The squares a slider on sq reaches over the men now on the board, the first man on each ray
// included: along its rank and file when first <= 3, along its diagonals when last >= 4 (the
// step ranges of dir_first/dir_last: rook 0-3, bishop 4-7, queen 0-7).
Bitboard line_reach(int sq, int first, int last);

// Number of squares in b, by the classic parallel count: the bits summed in pairs, then in
// nibbles, then in bytes, and the eight byte sums added by one multiplication into the top byte.
// It is written out rather than taken from __builtin_popcountll because gcc recognises this very
// pattern: in the copy of the evaluation built for processors with the population-count
// instruction (EVAL_CLONES below) it becomes that one instruction, and elsewhere it stays these
// shifts and masks instead of a call into the compiler's library. Both give the same counts.
inline int count_bits(Bitboard b) {
  b = b - ((b >> 1) & 0x5555555555555555ull);
  b = (b & 0x3333333333333333ull) + ((b >> 2) & 0x3333333333333333ull);
  b = (b + (b >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return (int)((b * 0x0101010101010101ull) >> 56);
}

// Release builds with gcc on x86-64 (VELMORA_EVAL_CLONES) compile the functions that count bits
// twice, for processors with the population-count instruction and for those without, and the
// program picks one version as it starts. Both versions compute the same counts.
#if defined(VELMORA_EVAL_CLONES)
#define EVAL_CLONES __attribute__((target_clones("popcnt", "default"), flatten))
#else
#define EVAL_CLONES
#endif

// Free squares and x-ray bonus of a slider of type t (bishop, rook or queen) of `side` on sq.
// Reads slider_reach and attacked_bb[1 - side], which must be current.
inline int piece_mobility(int sq, int t, int side) {
  const int enemy = 1 - side;
  const Bitboard occ = side_bb[WHITE] | side_bb[BLACK];
  // The squares the slider reaches: the empty ones are free, and each man it meets first on a
  // ray, unless a pawn or a king, is looked through to the next man on that ray.
  const Bitboard reach = slider_reach[sq];
  // Only none, one or two, and three or more free squares are told apart.
  const Bitboard free_squares = reach & ~occ;
  const Bitboard beyond_one = free_squares & (free_squares - 1);
  const Bitboard beyond_two = beyond_one & (beyond_one - 1);
  int bonus = 0;
  for (Bitboard b = reach & occ & ~(type_bb[PAWN] | type_bb[KING]); b; b &= b - 1) {
    const int q = __builtin_ctzll(b);
    const int k = line_geometry.direction[sq][q];
    const Bitboard behind = line_geometry.ray[q][k] & occ;
    if (!behind) continue;
    const int q2 = nearest_on_ray(behind, k);
    if (board_color[q2] != enemy) continue;
    const int t2 = board_piece[q2];
    if (order_value[t2] > order_value[t] || !((attacked_bb[enemy] >> q2) & 1))
      bonus += t2 == KING ? 8 : 6;
  }
  if (free_squares == 0) return bonus - 3;
  if (beyond_two == 0) return bonus + 1;
  return bonus + 3;
}
