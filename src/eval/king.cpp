// King safety: enemy lines bearing on the king, its free squares, and while the enemy queen is
// on, the pawn cover, the castling state and weak long diagonals.

#include "eval/attack_map.h"
#include "eval/eval_terms.h"
#include "position/tables.h"

// Cost of the enemy lines bearing on the king's surroundings, by their number (12 or more).
static const int32_t king_threat_penalty[13] = {0, 4, 6, 10, 14, 18, 24, 24, 24, 24, 24, 24, 24};

// King mobility by free neighbour squares (3 or more alike), without and with enemy lines.
static const int32_t king_base_value[2][4] = {{-4, -2, -1, 0}, {-12, -6, -5, -4}};

// Step indexes (into dir_steps and ray_squares) of the straight lines 0-3 and the diagonals 4-7.
constexpr int STRAIGHT_FIRST = 0;
constexpr int DIAGONAL_FIRST = 4;

static inline bool own_man_on(int sq, int side, int type) {
  return board_color[sq] == side && board_piece[sq] == type;
}

// Pawn shelter of a castled king: first, second and third square by [side][king-side wing].
static const int32_t shelter_square[2][2][3] = {
    {{49, 48, 40}, {54, 55, 47}},  // white: b2 a2 a3, g2 h2 h3
    {{9, 8, 16}, {14, 15, 23}},    // black: b7 a7 a6, g7 h7 h6
};

// Castling state: a bonus for a castled king by its pawn shelter, a cost for lost castling rights.
static int castling_state(int d, int kf, int L) {
  if (castled[d] != 0) {
    const int32_t* sh = shelter_square[d][kf >= 5 ? 1 : 0];
    int shelter_none = kf >= 5 ? 10 : 2;  // castled, first square without a pawn
    if (!own_man_on(sh[0], d, PAWN)) return L + shelter_none;
    if (own_man_on(sh[1], d, PAWN)) return L + shelter_none + 2;
    if (own_man_on(sh[2], d, PAWN)) return L + shelter_none;
    return L + shelter_none - 2;
  }
  int home = d == WHITE ? 60 : 4;    // e1 / e8
  int rook_q = d == WHITE ? 56 : 0;  // a1 / a8
  int rook_k = d == WHITE ? 63 : 7;  // h1 / h8
  int right_q = d == WHITE ? CASTLE_WQ : CASTLE_BQ;
  int right_k = d == WHITE ? CASTLE_WK : CASTLE_BK;
  bool at_home = king_square[d] == home;
  bool queen_side = at_home && own_man_on(rook_q, d, ROOK) && (castle_rights & right_q);
  bool king_side = at_home && own_man_on(rook_k, d, ROOK) && (castle_rights & right_k);
  if (queen_side && king_side) return L;
  if (king_side) return L - 2;
  if (queen_side) return L - 4;
  return L - 20;
}

// A long diagonal next to the king with no own pawn and no own bishop on it, facing an enemy
// bishop of its colour.
static bool weak_long_diagonal(int d, int e, int k, Bitboard diagonal, Bitboard colour) {
  return (diagonal & pawn_bb[d]) == 0 && (king_step_bb[k] & diagonal) != 0 &&
         (type_bb[BISHOP] & colour & side_bb[e]) != 0 &&
         (type_bb[BISHOP] & side_bb[d] & diagonal) == 0;
}

void king_term(SideContext& ctx, const ManSquare& man) {
  int d = ctx.side;
  int e = ctx.enemy;
  int k = man.sq;
  int kf = k & 7;
  const int32_t* enemy_count = piece_count[e];

  // Enemy lines bearing on the king: the squares along its lines up to and including the first
  // man, enemy men not counted, that an enemy piece able to use the line attacks; and the knight
  // jumps from it that an enemy knight attacks.
  const Bitboard not_enemy = ~side_bb[e];
  const Bitboard* by = attacked_by_bb[e];
  // The squares along the diagonals, along the rank and file and a knight jump away are
  // different squares, so one count covers the three kinds of line.
  Bitboard threatened = 0;
  if (enemy_count[BISHOP] || enemy_count[QUEEN])
    threatened |= line_reach(k, DIAGONAL_FIRST, DIAGONAL_FIRST + 3) & (by[BISHOP] | by[QUEEN]);
  if (enemy_count[ROOK] || enemy_count[QUEEN])
    threatened |= line_reach(k, STRAIGHT_FIRST, STRAIGHT_FIRST + 3) & (by[ROOK] | by[QUEEN]);
  if (enemy_count[KNIGHT]) threatened |= knight_bb[k] & by[KNIGHT];
  threatened &= not_enemy;
  const int threats = threatened ? count_bits(threatened) : 0;

  // Neighbour squares: the attackers on the attacked ones, and the empty unattacked ones (only
  // none, one, two, and three or more told apart).
  int neighbour_attacks = 0;
  const Bitboard neighbours = king_step_bb[k];
  for (Bitboard b = neighbours & attacked_bb[e]; b; b &= b - 1)
    neighbour_attacks += attack_count(e, __builtin_ctzll(b));
  const Bitboard free_set = neighbours & ~attacked_bb[e] & ~(side_bb[WHITE] | side_bb[BLACK]);
  const Bitboard beyond_one = free_set & (free_set - 1);
  const Bitboard beyond_two = beyond_one & (beyond_one - 1);
  const int free_squares = !free_set ? 0 : !beyond_one ? 1 : !beyond_two ? 2 : 3;

  int base = king_base_value[threats > 0 ? 1 : 0][free_squares];
  if (enemy_count[QUEEN] == 0) {
    ctx.side_score += base;
    return;
  }

  // The enemy queen is on.
  int K = base;
  if ((king_step_bb[k] & pawn_bb[d]) == 0) K -= 8;
  if (enemy_count[ROOK] + enemy_count[BISHOP] + enemy_count[KNIGHT] == 0) {
    ctx.side_score += K;
  } else {
    if (threats >= 2) K -= king_threat_penalty[threats < 12 ? threats : 12];
    K -= 2 * neighbour_attacks;
    // Pawn cover on the king's file and the files beside it.
    // The files holding an own pawn, as bits 0-7, and those with one on a file beside them.
    Bitboard fold = pawn_bb[d];
    fold |= fold >> 32;
    fold |= fold >> 16;
    fold |= fold >> 8;
    const unsigned files = (unsigned)fold & 0xFF;
    const unsigned beside_pawn = (files << 1) | (files >> 1);
    int links = 0;
    for (int g = kf - 1; g <= kf + 1; g++) {
      if (g < 0 || g > 7) continue;
      if (!((files >> g) & 1)) K -= g == kf ? 8 : 4;
      else if ((beside_pawn >> g) & 1) links++;
    }
    int L = links == 0 ? K - 16 : links == 1 ? K - 4 : K;
    ctx.side_score += castling_state(d, kf, L);
  }

  // Long diagonals; at most one of them costs.
  if (weak_long_diagonal(d, e, k, diag_a1h8_bb[56], dark_squares_bb) ||
      weak_long_diagonal(d, e, k, diag_a8h1_bb[0], light_squares_bb))
    ctx.side_score -= 4;
}
