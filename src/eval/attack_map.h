// Per-side attack maps and slider mobility, rebuilt once per full evaluation.
#pragma once

#include "position/position.h"

// attack_map[side][square]: bits 0-8 count the side's attacks on the square (x-rays included;
// readers take the low four bits), and the kind bits below name the types that attack it.
// An x-ray adds to the count only, so a word can hold a count without a kind bit.
extern uint32_t attack_map[2][64];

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

// Rewrites both maps from the current position, and the bitboards below with them.
void build_attack_maps();

// The same maps as sets, valid with them: the squares each side attacks at all (word not 0,
// x-rays included), and those carrying each type's kind bit.
extern Bitboard attacked_bb[2];
extern Bitboard attacked_by_bb[2][7];

// The squares each bishop, rook and queen on the board reaches (its own attacks, the first man on
// each ray included, x-rays not), by its square; set by build_attack_maps, other squares stale.
extern Bitboard slider_reach[64];

// The squares a slider on sq reaches over the men now on the board, the first man on each ray
// included: along its rank and file when first <= 3, along its diagonals when last >= 4 (the
// step ranges of dir_first/dir_last: rook 0-3, bishop 4-7, queen 0-7).
Bitboard line_reach(int sq, int first, int last);

// Number of squares in b.
inline int count_bits(Bitboard b) {
  b = b - ((b >> 1) & 0x5555555555555555ull);
  b = (b & 0x3333333333333333ull) + ((b >> 2) & 0x3333333333333333ull);
  b = (b + (b >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return (int)((b * 0x0101010101010101ull) >> 56);
}

// Free squares and x-ray bonus of a slider of type t (bishop, rook or queen) of `side` on sq.
// Reads slider_reach and attacked_bb[1 - side], which must be current.
int piece_mobility(int sq, int t, int side);
