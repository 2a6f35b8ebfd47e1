// Attack maps: for each side and square, how many men attack it and of which kinds.

#include "eval/attack_map.h"

#include <cstring>

#include "position/tables.h"

uint32_t attack_map[2][64];
Bitboard attacked_bb[2];
Bitboard attacked_by_bb[2][7];

const uint32_t attack_bit[7] = {0, ATTACKED_BY_PAWN, ATTACKED_BY_KNIGHT, ATTACKED_BY_BISHOP,
                                ATTACKED_BY_ROOK, ATTACKED_BY_QUEEN, ATTACKED_BY_KING};

const int32_t order_value[7] = {0, 1, 3, 3, 5, 10, 20};

// Geometry of the eight line directions, in the order of dir_steps[0..7]: rank and file steps
// +1, +16, -1, -16 (0x88), then the diagonals +15, +17, -15, -17. A positive step raises the
// square index, so the man nearest on such a ray is its lowest set bit, on a negative ray its
// highest.
struct LineGeometry {
  Bitboard ray[64][8];        // the squares from sq in direction k, sq itself not included
  int8_t direction[64][64];   // [from][to]: the direction k leading from one to the other, or -1
  constexpr LineGeometry() : ray(), direction() {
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
    }
  }
};
static constexpr LineGeometry lines;

static inline bool positive_direction(int k) { return k == 0 || k == 1 || k == 4 || k == 5; }

// The nearest man of `blockers` (not empty) on a ray from a square in direction k.
static inline int nearest_on_ray(Bitboard blockers, int k) {
  return positive_direction(k) ? __builtin_ctzll(blockers) : 63 - __builtin_clzll(blockers);
}

// The squares a slider on sq reaches in direction k over the occupied squares occ, the first
// occupied square included; *first receives that square, or -1 when the ray runs off the board.
static inline Bitboard ray_reach(int sq, int k, Bitboard occ, int* first) {
  const Bitboard ray = lines.ray[sq][k];
  const Bitboard blockers = ray & occ;
  if (!blockers) {
    *first = -1;
    return ray;
  }
  const int q = nearest_on_ray(blockers, k);
  *first = q;
  return ray & ~lines.ray[q][k];
}

// Records one attack of kind `bit` on every square of b.
static inline void add_attacks(uint32_t* map, Bitboard b, uint32_t bit) {
  while (b) {
    const int q = __builtin_ctzll(b);
    map[q] = (map[q] + 1) | bit;
    b &= b - 1;
  }
}

// Adds one to the count of every square of b, with no kind bit (x-rays).
static inline void add_xrays(uint32_t* map, Bitboard b) {
  while (b) {
    map[__builtin_ctzll(b)] += 1;
    b &= b - 1;
  }
}

// One slider of side s on sq with directions first..last: every square reached is attacked, the
// first man met included. When that man is an own slider moving along the same line (own_movers
// by direction group), the ray goes on behind it as an x-ray, count only, up to and including
// the next man.
// The squares each slider reaches (its own attacks, x-rays not included), by its square; kept by
// build_attack_maps for piece_mobility.
static Bitboard slider_reach[64];

static inline Bitboard add_slider(uint32_t* map, int sq, int first, int last, uint32_t bit, Bitboard occ,
                                  const Bitboard own_movers[2], Bitboard* xrays) {
  Bitboard reach = 0;
  Bitboard xray = 0;
  for (int k = first; k <= last; k++) {
    int q;
    reach |= ray_reach(sq, k, occ, &q);
    if (q >= 0 && ((own_movers[k >> 2] >> q) & 1)) {
      int q2;
      xray |= ray_reach(q, k, occ, &q2);
    }
  }
  slider_reach[sq] = reach;
  add_attacks(map, reach, bit);
  add_xrays(map, xray);
  *xrays |= xray;
  return reach;
}

Bitboard line_reach(int sq, int first, int last) {
  const Bitboard occ = side_bb[WHITE] | side_bb[BLACK];
  Bitboard reach = 0;
  for (int k = first; k <= last; k++) {
    int q;
    reach |= ray_reach(sq, k, occ, &q);
  }
  return reach;
}

constexpr Bitboard FILE_A_BB = 0x0101010101010101ull;
constexpr Bitboard FILE_H_BB = 0x8080808080808080ull;

void build_attack_maps() {
  std::memset(attack_map, 0, sizeof attack_map);
  const Bitboard occ = side_bb[WHITE] | side_bb[BLACK];
  const Bitboard straight_movers = type_bb[ROOK] | type_bb[QUEEN];
  const Bitboard diagonal_movers = type_bb[BISHOP] | type_bb[QUEEN];
  for (int s = 0; s < 2; s++) {
    uint32_t* map = attack_map[s];
    Bitboard* by = attacked_by_bb[s];
    const Bitboard own = side_bb[s];
    // Pawn captures: white toward row 0 (square - 9 and - 7), black toward row 7 (+ 7 and + 9).
    const Bitboard pawns = pawn_bb[s];
    const Bitboard left = s == WHITE ? (pawns & ~FILE_A_BB) >> 9 : (pawns & ~FILE_A_BB) << 7;
    const Bitboard right = s == WHITE ? (pawns & ~FILE_H_BB) >> 7 : (pawns & ~FILE_H_BB) << 9;
    add_attacks(map, left, ATTACKED_BY_PAWN);
    add_attacks(map, right, ATTACKED_BY_PAWN);
    by[PAWN] = left | right;
    by[KNIGHT] = 0;
    for (Bitboard b = type_bb[KNIGHT] & own; b; b &= b - 1) {
      const Bitboard targets = knight_bb[__builtin_ctzll(b)];
      add_attacks(map, targets, ATTACKED_BY_KNIGHT);
      by[KNIGHT] |= targets;
    }
    by[KING] = king_step_bb[king_square[s]];
    add_attacks(map, by[KING], ATTACKED_BY_KING);
    const Bitboard own_movers[2] = {straight_movers & own, diagonal_movers & own};
    Bitboard xrays = 0;
    by[BISHOP] = by[ROOK] = by[QUEEN] = 0;
    for (Bitboard b = type_bb[BISHOP] & own; b; b &= b - 1)
      by[BISHOP] |= add_slider(map, __builtin_ctzll(b), 4, 7, ATTACKED_BY_BISHOP, occ, own_movers, &xrays);
    for (Bitboard b = type_bb[ROOK] & own; b; b &= b - 1)
      by[ROOK] |= add_slider(map, __builtin_ctzll(b), 0, 3, ATTACKED_BY_ROOK, occ, own_movers, &xrays);
    for (Bitboard b = type_bb[QUEEN] & own; b; b &= b - 1)
      by[QUEEN] |= add_slider(map, __builtin_ctzll(b), 0, 7, ATTACKED_BY_QUEEN, occ, own_movers, &xrays);
    attacked_bb[s] = by[PAWN] | by[KNIGHT] | by[BISHOP] | by[ROOK] | by[QUEEN] | by[KING] | xrays;
  }
}

int piece_mobility(int sq, int t, int side) {
  const int enemy = 1 - side;
  const Bitboard occ = side_bb[WHITE] | side_bb[BLACK];
  // The squares the slider reaches: the empty ones are free, and each man it meets first on a
  // ray, unless a pawn or a king, is looked through to the next man on that ray.
  const Bitboard reach = slider_reach[sq];
  const int free_squares = count_bits(reach & ~occ);
  int bonus = 0;
  for (Bitboard b = reach & occ & ~(type_bb[PAWN] | type_bb[KING]); b; b &= b - 1) {
    const int q = __builtin_ctzll(b);
    const int k = lines.direction[sq][q];
    const Bitboard behind = lines.ray[q][k] & occ;
    if (!behind) continue;
    const int q2 = nearest_on_ray(behind, k);
    if (board_color[q2] != enemy) continue;
    const int t2 = board_piece[q2];
    if (order_value[t2] > order_value[t] || attack_map[enemy][q2] == 0) bonus += t2 == KING ? 8 : 6;
  }
  if (free_squares == 0) return bonus - 3;
  if (free_squares <= 2) return bonus + 1;
  return bonus + 3;
}
