// Attack maps: for each side and square, how many men attack it and of which kinds.

#include "eval/attack_map.h"

#include "position/tables.h"

Bitboard attack_count_bb[2][4];
Bitboard counted_bb[2];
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
  return (Bitboard)lines.rank_reach[sq & 7][inner] << shift;
}

static inline Bitboard diagonal_reach(int sq, Bitboard occ) {
  return line_reach_hq(sq, lines.line[sq][1], occ) | line_reach_hq(sq, lines.line[sq][2], occ);
}

static inline Bitboard straight_reach(int sq, Bitboard occ) {
  return line_reach_hq(sq, lines.line[sq][0], occ) | rank_reach(sq, occ);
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

Bitboard slider_reach[64];

// The x-ray of a slider on sq behind the own sliders in `through`, each met first on a ray of the
// slider and moving along it: the squares behind each, up to and including the next man.
static inline Bitboard xray_behind(int sq, Bitboard through, Bitboard occ) {
  Bitboard xray = 0;
  for (; through; through &= through - 1) {
    const int q = __builtin_ctzll(through);
    int q2;
    xray |= ray_reach(q, lines.direction[sq][q], occ, &q2);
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

constexpr Bitboard FILE_A_BB = 0x0101010101010101ull;
constexpr Bitboard FILE_H_BB = 0x8080808080808080ull;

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

int piece_mobility(int sq, int t, int side) {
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
    const int k = lines.direction[sq][q];
    const Bitboard behind = lines.ray[q][k] & occ;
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
