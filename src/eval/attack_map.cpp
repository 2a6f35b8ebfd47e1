// Attack maps: for each side and square, how many men attack it and of which kinds.

#include "eval/attack_map.h"

#include "position/tables.h"

thread_local Bitboard attack_count_bb[2][4];
thread_local Bitboard counted_bb[2];
thread_local Bitboard attacked_bb[2];
thread_local Bitboard attacked_by_bb[2][7];

const uint32_t attack_bit[7] = {0,
                                ATTACKED_BY_PAWN,
                                ATTACKED_BY_KNIGHT,
                                ATTACKED_BY_BISHOP,
                                ATTACKED_BY_ROOK,
                                ATTACKED_BY_QUEEN,
                                ATTACKED_BY_KING};

const int32_t order_value[7] = {0, 1, 3, 3, 5, 10, 20};

// The squares a slider on sq reaches in direction k over the occupied squares occ, the first
// occupied square included; *first receives that square, or -1 when the ray runs off the board.
static inline Bitboard ray_reach(int sq, int k, Bitboard occ, int* first) {
  const Bitboard ray = line_geometry.ray[sq][k];
  const Bitboard blockers = ray & occ;
  if (!blockers) {
    *first = -1;
    return ray;
  }
  const int q = nearest_on_ray(blockers, k);
  *first = q;
  return ray & ~line_geometry.ray[q][k];
}

// The squares reached along a file or diagonal (mask: both rays, sq left out) over occ, the
// first man each way included. Every rank holds at most one square of such a line, so
// reversing the byte order reverses the line, and the borrow of a subtraction runs from sq up
// to the first man each way.
static inline Bitboard line_reach_hq(int sq, Bitboard mask, Bitboard occ) {
  const Bitboard o = occ & mask;
  const Bitboard s = 1ull << sq;
  const Bitboard up = o - 2 * s;
  const Bitboard down = __builtin_bswap64(__builtin_bswap64(o) - 2 * __builtin_bswap64(s));
  return (up ^ down) & mask;
}

// The squares a rook on sq reaches along its rank over occ.
static inline Bitboard rank_reach(int sq, Bitboard occ) {
  const int shift = sq & 56;
  const unsigned inner = (unsigned)(occ >> (shift + 1)) & 63;
  return (Bitboard)line_geometry.rank_reach[sq & 7][inner] << shift;
}

static inline Bitboard diagonal_reach(int sq, Bitboard occ) {
  return line_reach_hq(sq, line_geometry.line[sq][1], occ) |
         line_reach_hq(sq, line_geometry.line[sq][2], occ);
}

static inline Bitboard straight_reach(int sq, Bitboard occ) {
  return line_reach_hq(sq, line_geometry.line[sq][0], occ) | rank_reach(sq, occ);
}

// Adds one attack on every square of b to the count planes c (bit k of each square's count in
// c[k]): a ripple-carry addition of one bit per square, all squares at once.
static inline void add_attacks(Bitboard c[4], Bitboard b) {
  const Bitboard carry0 = c[0] & b;
  c[0] ^= b;
  const Bitboard carry1 = c[1] & carry0;
  c[1] ^= carry0;
  const Bitboard carry2 = c[2] & carry1;
  c[2] ^= carry1;
  c[3] ^= carry2;
}

thread_local Bitboard slider_reach[64];

// The x-ray of a slider on sq behind the own sliders in `through`, each met first on a ray of the
// slider and moving along it: the squares behind each, up to and including the next man.
static inline Bitboard xray_behind(int sq, Bitboard through, Bitboard occ) {
  Bitboard xray = 0;
  for (; through; through &= through - 1) {
    const int q = __builtin_ctzll(through);
    int q2;
    xray |= ray_reach(q, line_geometry.direction[sq][q], occ, &q2);
  }
  return xray;
}

// One slider on sq: every square reached is attacked, the first man met included. When that man
// is an own slider moving along the same line (own_movers: straight, diagonal), the ray goes on
// behind it as an x-ray, count only, up to and including the next man. The x-ray squares lie on
// the slider's rays beyond the squares it reaches, so both go into the counts as one set.
static inline Bitboard add_slider(Bitboard counts[4], int sq, bool straight, bool diagonal,
                                  Bitboard occ, const Bitboard own_movers[2], Bitboard* xrays) {
  Bitboard reach = 0;
  Bitboard through = 0;
  if (straight) {
    const Bitboard r = straight_reach(sq, occ);
    reach |= r;
    through |= r & own_movers[0];
  }
  if (diagonal) {
    const Bitboard r = diagonal_reach(sq, occ);
    reach |= r;
    through |= r & own_movers[1];
  }
  const Bitboard xray = through ? xray_behind(sq, through, occ) : 0;
  slider_reach[sq] = reach;
  add_attacks(counts, reach | xray);
  *xrays |= xray;
  return reach;
}

Bitboard line_reach(int sq, int first, int last) {
  const Bitboard occ = side_bb[WHITE] | side_bb[BLACK];
  Bitboard reach = 0;
  if (first <= 3) reach |= straight_reach(sq, occ);
  if (last >= 4) reach |= diagonal_reach(sq, occ);
  return reach;
}

void build_attack_maps() {
  const Bitboard occ = side_bb[WHITE] | side_bb[BLACK];
  const Bitboard straight_movers = type_bb[ROOK] | type_bb[QUEEN];
  const Bitboard diagonal_movers = type_bb[BISHOP] | type_bb[QUEEN];
  for (int s = 0; s < 2; s++) {
    Bitboard counts[4] = {0, 0, 0, 0};
    Bitboard* by = attacked_by_bb[s];
    const Bitboard own = side_bb[s];
    // Pawn captures: white toward row 0 (square - 9 and - 7), black toward row 7 (+ 7 and + 9).
    const Bitboard pawns = pawn_bb[s];
    const Bitboard left = s == WHITE ? (pawns & ~FILE_A_BB) >> 9 : (pawns & ~FILE_A_BB) << 7;
    const Bitboard right = s == WHITE ? (pawns & ~FILE_H_BB) >> 7 : (pawns & ~FILE_H_BB) << 9;
    add_attacks(counts, left);
    add_attacks(counts, right);
    by[PAWN] = left | right;
    by[KNIGHT] = 0;
    for (Bitboard b = type_bb[KNIGHT] & own; b; b &= b - 1) {
      const Bitboard targets = knight_bb[__builtin_ctzll(b)];
      add_attacks(counts, targets);
      by[KNIGHT] |= targets;
    }
    by[KING] = king_step_bb[king_square[s]];
    add_attacks(counts, by[KING]);
    const Bitboard own_movers[2] = {straight_movers & own, diagonal_movers & own};
    Bitboard xrays = 0;
    by[BISHOP] = by[ROOK] = by[QUEEN] = 0;
    for (Bitboard b = type_bb[BISHOP] & own; b; b &= b - 1)
      by[BISHOP] |= add_slider(counts, __builtin_ctzll(b), false, true, occ, own_movers, &xrays);
    for (Bitboard b = type_bb[ROOK] & own; b; b &= b - 1)
      by[ROOK] |= add_slider(counts, __builtin_ctzll(b), true, false, occ, own_movers, &xrays);
    for (Bitboard b = type_bb[QUEEN] & own; b; b &= b - 1)
      by[QUEEN] |= add_slider(counts, __builtin_ctzll(b), true, true, occ, own_movers, &xrays);
    attacked_bb[s] = by[PAWN] | by[KNIGHT] | by[BISHOP] | by[ROOK] | by[QUEEN] | by[KING] | xrays;
    for (int k = 0; k < 4; k++) attack_count_bb[s][k] = counts[k];
    counted_bb[s] = counts[0] | counts[1] | counts[2] | counts[3];
  }
}
