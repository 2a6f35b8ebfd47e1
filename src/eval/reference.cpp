// The evaluation as first written: ray walks over the 0x88 board for the attack maps, mobility,
// safe squares and king lines. The differential test runs it beside the engine's evaluation and
// demands the same attack words, mobility values and totals. Kept as it was; do not speed it up.

#include "eval/reference.h"

#include <cstring>

#include "eval/pst.h"
#include "position/tables.h"

namespace reference_eval {

constexpr uint32_t ATTACK_COUNT_MASK = 0xF;
constexpr uint32_t ATTACKED_BY_KING = 0x200;
constexpr uint32_t ATTACKED_BY_QUEEN = 0x400;
constexpr uint32_t ATTACKED_BY_ROOK = 0x800;
constexpr uint32_t ATTACKED_BY_BISHOP = 0x1000;
constexpr uint32_t ATTACKED_BY_KNIGHT = 0x2000;
constexpr uint32_t ATTACKED_BY_PAWN = 0x4000;

// Attack maps: for each side and square, how many men attack it and of which kinds.

thread_local uint32_t attack_map[2][64];

const uint32_t attack_bit[7] = {0,
                                ATTACKED_BY_PAWN,
                                ATTACKED_BY_KNIGHT,
                                ATTACKED_BY_BISHOP,
                                ATTACKED_BY_ROOK,
                                ATTACKED_BY_QUEEN,
                                ATTACKED_BY_KING};

const int32_t order_value[7] = {0, 1, 3, 3, 5, 10, 20};

// Types (bit t) of the own sliders an x-ray passes through, by step index: rooks and queens on
// the straight steps 0-3, bishops and queens on the diagonal steps 4-7.
static const uint32_t line_movers[8] = {
    (1u << ROOK) | (1u << QUEEN),   (1u << ROOK) | (1u << QUEEN),   (1u << ROOK) | (1u << QUEEN),
    (1u << ROOK) | (1u << QUEEN),   (1u << BISHOP) | (1u << QUEEN), (1u << BISHOP) | (1u << QUEEN),
    (1u << BISHOP) | (1u << QUEEN), (1u << BISHOP) | (1u << QUEEN)};

// Records one attack of a man of kind `bit` on sq.
static inline void add_attack(uint32_t* map, int sq, uint32_t bit) {
  map[sq] = (map[sq] + 1) | bit;
}

// Walks one ray (step index k, the squares of ray_squares) of a slider. The first man met is
// attacked and stops the ray, unless it is a slider of the same side moving along this line: then
// the ray goes on behind it as an x-ray, adding to the count only, up to and including the next man.
static inline void walk_slider_ray(uint32_t* map, int side, const int8_t* ray, int k,
                                   uint32_t bit) {
  int i = 0;
  for (; ray[i] >= 0; i++) {
    const int q = ray[i];
    add_attack(map, q, bit);
    if (board_color[q] == EMPTY) continue;
    if (board_color[q] != side || ((line_movers[k] >> board_piece[q]) & 1) == 0) return;
    break;
  }
  if (ray[i] < 0) return;
  // X-ray behind the own slider.
  for (i++; ray[i] >= 0; i++) {
    const int q = ray[i];
    map[q] += 1;
    if (board_color[q] != EMPTY) return;
  }
}

void build_attack_maps() {
  std::memset(attack_map, 0, sizeof attack_map);
  for (int s = 0; s < 2; s++) {
    uint32_t* map = attack_map[s];
    for (int slot = piece_list_bounds[s]; slot <= piece_list_bounds[s + 2]; slot++) {
      int sq = piece_square[slot];
      if (sq < 0) continue;
      const int t = board_piece[sq];
      const uint32_t bit = attack_bit[t];
      if (t == PAWN || t == KNIGHT || t == KING) {
        // One square per step; a pawn's two capture steps are entry `s` of the step ranges.
        for (const int8_t* q = step_squares[t == PAWN ? s : t][sq]; *q >= 0; q++)
          add_attack(map, *q, bit);
      } else {
        const int8_t(*rays)[8] = ray_squares[sq];
        for (int d = dir_first[t]; d <= dir_last[t]; d++) walk_slider_ray(map, s, rays[d], d, bit);
      }
    }
  }
}

int piece_mobility(int sq, int t, int side) {
  int enemy = 1 - side;
  int free_squares = 0;
  int bonus = 0;
  for (int d = dir_first[t]; d <= dir_last[t]; d++) {
    const int8_t* ray = ray_squares[sq][d];
    int i = 0;
    // Free squares up to the first man.
    while (ray[i] >= 0 && board_color[ray[i]] == EMPTY) {
      free_squares++;
      i++;
    }
    if (ray[i] < 0) continue;
    int q = ray[i];
    if (board_piece[q] == PAWN || board_piece[q] == KING) continue;
    // Look through the knight, bishop, rook or queen on q to the next man.
    for (i++; ray[i] >= 0 && board_color[ray[i]] == EMPTY; i++) {
    }
    if (ray[i] < 0) continue;
    int q2 = ray[i];
    if (board_color[q2] != enemy) continue;
    int t2 = board_piece[q2];
    if (order_value[t2] > order_value[t] || attack_map[enemy][q2] == 0) bonus += t2 == KING ? 8 : 6;
  }
  if (free_squares == 0) return bonus - 3;
  if (free_squares <= 2) return bonus + 1;
  return bonus + 3;
}
// The evaluation frame: the one-entry cache, the draw rule for bare minor pieces, the lazy
// cut-off on material, the terms common to every man, and the sum over both sides.

const uint32_t folded_attack_bit[7] = {0, 0x4000, 0x2000, 0x2000, 0x800, 0x400, 0x200};

int phase_material(int side) {
  int n = piece_count[side][KNIGHT];
  int b = piece_count[side][BISHOP];
  int r = piece_count[side][ROOK];
  int q = piece_count[side][QUEEN];
  int pm = 3 * n + 4 * b + 6 * r + 14 * q;
  int others = n + b + r;
  if (q > 0 && others > 0) pm += 1;
  if (q > 0 && others >= 2) pm += 1;
  return pm;
}

SideContext make_side_context(int d) {
  SideContext ctx = {};
  int e = 1 - d;
  ctx.side = d;
  ctx.enemy = e;
  ctx.phase_material = phase_material(e);
  ctx.enemy_phase = (ctx.phase_material < 40 ? ctx.phase_material : 40) / 40.0;
  int n = piece_count[e][KNIGHT];
  int b = piece_count[e][BISHOP];
  if (n + b < 2) {
    ctx.minor_scarcity = 1.0;
  } else {
    int w = 3 * n + 4 * b;
    if (n + b == 2) w -= 2;
    ctx.minor_scarcity = 1 - (w < 14 ? w : 14) / 14.0;
  }
  return ctx;
}

ManWords read_man_words(int d, int sq) {
  ManWords man;
  man.sq = sq;
  man.own_raw = attack_map[d][sq];
  man.own_folded = fold_attack_word(man.own_raw);
  man.enemy_folded = fold_attack_word(attack_map[1 - d][sq]);
  man.enemy_count = (int)(attack_map[1 - d][sq] & ATTACK_COUNT_MASK);
  return man;
}

int has_safe_square(int sq, int t, int d) {
  int e = 1 - d;
  uint32_t cheaper = cheaper_attacker_mask(t);
  bool slider = ((56 >> t) & 1) != 0;
  for (int k = dir_first[t]; k <= dir_last[t]; k++) {
    for (const int8_t* ray = ray_squares[sq][k]; *ray >= 0; ray++) {
      int q = *ray;
      if (board_color[q] != EMPTY) break;
      if (attack_map[e][q] == 0) return 1;
      if (attack_map[d][q] != 0 && (attack_map[e][q] & cheaper) == 0) return 1;
      if (!slider) break;
    }
  }
  return 0;
}

void common_man_terms(SideContext& ctx, const ManWords& man, int t) {
  uint32_t defenders = man.own_folded & ATTACK_COUNT_MASK;
  ctx.side_score -= man.enemy_count;
  if (defenders != 0) {
    ctx.side_score += 1;
    if (man.own_folded & ATTACKED_BY_PAWN) ctx.side_score += 1;
  }
  // More attackers than defenders.
  if ((int)defenders < man.enemy_count) {
    ctx.side_score -= 1;
    if (t == PAWN && !(man.own_folded & ATTACKED_BY_PAWN)) ctx.side_score -= 2;
  }
  // Loose man: undefended, or attacked by a cheaper class of enemy piece.
  if (man.own_folded == 0 || (man.enemy_folded & cheaper_attacker_mask(t)) != 0) {
    ctx.loose_count++;
    ctx.side_score -= ctx.loose_count == 2 ? 10 : 6;
    if (t != PAWN && !has_safe_square(man.sq, t, ctx.side)) ctx.side_score -= t + 10;
  }
}

void score_side(SideContext& ctx) {
  int d = ctx.side;
  for (int slot = piece_list_bounds[d]; slot <= piece_list_bounds[d + 2]; slot++) {
    int sq = piece_square[slot];
    if (sq < 0) continue;
    int t = board_piece[sq];
    ctx.side_score += pst[d][t][sq];
    ManWords man = read_man_words(d, sq);
    common_man_terms(ctx, man, t);
    switch (t) {
      case PAWN: pawn_term(ctx, man); break;
      case KNIGHT: knight_term(ctx, man); break;
      case BISHOP: bishop_term(ctx, man); break;
      case ROOK: rook_term(ctx, man); break;
      case QUEEN: queen_term(ctx, man); break;
      case KING: king_term(ctx, man); break;
      default: break;
    }
  }
  if (piece_count[d][PAWN] == 0) ctx.side_score -= 4;
}

int evaluate_full(int totals[2]) {
  int sums[2];
  build_attack_maps();
  for (int d = 0; d < 2; d++) {
    SideContext ctx = make_side_context(d);
    score_side(ctx);
    sums[d] = material[d] + ctx.side_score;
  }
  if (totals) {
    totals[0] = sums[0];
    totals[1] = sums[1];
  }
  return sums[side_to_move] - sums[side_waiting];
}

// Pawn structure and passed pawns.

const int32_t advanced_half_side[8] = {0, 0, 0, 0, 1, 1, 1, 1};

// Extra cost of a pawn blocked by an enemy man, by file.
static const int32_t blocked_pawn_penalty[8] = {1, 1, 2, 3, 3, 2, 1, 1};
// Worth of a passed pawn by [side][row]; 76 one step from promotion.
static const int32_t passed_rank_value[2][8] = {{0, 76, 30, 20, 15, 10, 5, 0},
                                                {0, 5, 10, 15, 20, 30, 76, 0}};
// Worth of a free-running pawn in the ending, by [side][row].
static const int32_t pawn_race_value[2][8] = {{0, 20, 16, 12, 8, 4, 0, 0},
                                              {0, 0, 4, 8, 12, 16, 20, 0}};
// Cost of the first, second, third and later isolated pawns of a side.
static const int32_t isolated_pawn_penalty[5] = {0, 8, 14, 16, 18};

// The extra terms of a passed pawn. S is the own attack word on the stop square.
static void passed_pawn_terms(SideContext& ctx, const ManWords& man, int stop, uint32_t S) {
  int d = ctx.side;
  int e = ctx.enemy;
  int sq = man.sq;
  int r = sq >> 3;
  int f = sq & 7;

  // Is the path to promotion attacked (1) or occupied by the enemy (2)?
  int bits = 0;
  for (int s = stop; s >= 0 && s <= 63; s += pawn_step[d]) {
    if (attack_map[e][s] & ATTACK_COUNT_MASK) bits |= 1;
    if (board_color[s] == e) bits |= 2;
  }

  ctx.passed_count++;
  add_fraction(ctx, (0.5 * (1 - ctx.enemy_phase) + 0.8) * passed_rank_value[d][r] + 22 - bits);
  if (ctx.passed_count == 1) ctx.side_score += 4;

  // An own rook behind it on the file.
  if (side_bb[d] & type_bb[ROOK] & front_file_bb[e][sq]) ctx.side_score += 6;

  // Connected with a passed pawn met earlier on an adjacent file.
  ctx.passed_files |= 1 << f;
  if (((ctx.passed_files << 1) | (ctx.passed_files >> 1)) & (1 << f)) ctx.side_score += 2;

  // Protected by a pawn in the opponent's half.
  bool advanced = advanced_half_side[r] == d;
  if (((S | man.own_raw) & ATTACKED_BY_PAWN) && advanced) ctx.side_score += 8;

  // Pawn ending: can the enemy king still catch it?
  if (ctx.enemy_phase == 0.0) {
    int promo = d == WHITE ? f : 56 + f;
    int pawn_distance = r - (promo >> 3);
    if (pawn_distance < 0) pawn_distance = -pawn_distance;
    int king_distance = square_distance(king_square[e], promo);
    if (pawn_distance < king_distance) {
      ctx.side_score += 8 * passed_rank_value[d][r];
    } else {
      bool edge = f == 0 || f == 7;
      if (S & ATTACKED_BY_KING) {
        ctx.side_score += 2;
        if (!edge && advanced) ctx.side_score += 8;
      }
      if (edge && king_square[e] == promo) ctx.side_score -= 4;
    }
  }
}

void pawn_term(SideContext& ctx, const ManWords& man) {
  int d = ctx.side;
  int e = ctx.enemy;
  int sq = man.sq;
  int r = sq >> 3;
  int f = sq & 7;
  // The square in front: always on the board, since no pawn stands on its promotion row.
  int stop = sq + pawn_step[d];
  uint32_t S = attack_map[d][stop];

  bool front = (front_file_bb[d][sq] & pawn_bb[d]) == 0;
  bool passed = front && (front_span_bb[d][sq] & pawn_bb[e]) == 0;
  bool weak = false;
  bool linked = true;

  // Stop square not covered by an own pawn.
  if (!(S & ATTACKED_BY_PAWN)) ctx.side_score -= 1;

  // Doubled.
  if (pawn_file_count[d][f] > 1) {
    ctx.doubled_count++;
    ctx.side_score -= 6;
    if (ctx.doubled_count != 1) ctx.side_score -= 1;
  }

  // Backward or isolated: no own pawn beside it on its rank or behind.
  if ((adjacent_rear_bb[d][sq] & pawn_bb[d]) == 0) {
    weak = true;
    ctx.side_score -= front ? 2 : 1;
    bool neighbour_file = (f > 0 && pawn_file_count[d][f - 1] > 0) ||
                          (f < 7 && pawn_file_count[d][f + 1] > 0);
    if (!neighbour_file) {
      linked = false;
      ctx.isolated_count++;
      ctx.side_score -= isolated_pawn_penalty[ctx.isolated_count < 4 ? ctx.isolated_count : 4];
    }
  }

  // Blocked.
  if (board_color[stop] != EMPTY) {
    ctx.side_score -= 1;
    if (board_color[stop] == e) {
      ctx.side_score -= blocked_pawn_penalty[f];
      if (passed) ctx.side_score -= 4;
    }
  }

  if (weak) ctx.side_score -= 3 * man.enemy_count;

  if (passed) passed_pawn_terms(ctx, man, stop, S);

  if (front && linked) {
    ctx.side_score += 1;
    if (ctx.enemy_phase < 0.5) add_fraction(ctx, (0.5 - ctx.enemy_phase) * pawn_race_value[d][r]);
  }
}
// Knight, bishop, rook and queen terms.

const int32_t relative_rank[2][8] = {{7, 6, 5, 4, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 5, 6, 7}};

// Knight outpost worth by file.
static const int32_t knight_outpost_bonus[8] = {0, 1, 2, 4, 4, 2, 1, 0};
// Rook worth by file.
static const int32_t rook_file_bonus[8] = {1, 1, 2, 3, 3, 2, 1, 1};
// Bishop worth on the long diagonals (2) and beside them (1), for both sides.
static const int32_t bishop_square_bonus[64] = {
    2, 1, 0, 0, 0, 0, 1, 2,  //
    1, 2, 1, 0, 0, 1, 2, 1,  //
    0, 1, 2, 1, 1, 2, 1, 0,  //
    0, 0, 1, 2, 2, 1, 0, 0,  //
    0, 0, 1, 2, 2, 1, 0, 0,  //
    0, 1, 2, 1, 1, 2, 1, 0,  //
    1, 2, 1, 0, 0, 1, 2, 1,  //
    2, 1, 0, 0, 0, 0, 1, 2,  //
};

void knight_term(SideContext& ctx, const ManWords& man) {
  int d = ctx.side;
  int sq = man.sq;
  int r = sq >> 3;
  int f = sq & 7;
  if (man.own_raw & ATTACKED_BY_KNIGHT) ctx.side_score += 1;
  if (square_distance(sq, king_square[ctx.enemy]) <= 3) ctx.side_score += 4;
  // Knights lose worth as pawns come off; the same amount for every knight of either colour.
  ctx.side_score -= (piece_count[BLACK][PAWN] + 16 - piece_count[WHITE][PAWN]) >> 1;
  // Outpost: defended by a pawn, no own pawn on its file.
  if ((man.own_folded & ATTACKED_BY_PAWN) && pawn_file_count[d][f] == 0) {
    ctx.side_score += 1;
    if (advanced_half_side[r] == d) ctx.side_score += knight_outpost_bonus[f];
  }
}

void bishop_term(SideContext& ctx, const ManWords& man) {
  int d = ctx.side;
  int sq = man.sq;
  ctx.side_score += bishop_square_bonus[sq];
  ctx.side_score += reference_eval::piece_mobility(sq, BISHOP, d);
  if (piece_count[d][BISHOP] >= 2) ctx.side_score += 8;
  if ((man.own_folded & ATTACKED_BY_PAWN) && pawn_file_count[d][sq & 7] == 0 &&
      piece_count[d][ROOK] >= 1)
    ctx.side_score += 2;
}

void rook_term(SideContext& ctx, const ManWords& man) {
  int d = ctx.side;
  int e = ctx.enemy;
  int sq = man.sq;
  int r = sq >> 3;
  int f = sq & 7;
  ctx.side_score += rook_file_bonus[f] + reference_eval::piece_mobility(sq, ROOK, d);

  // Half-open file ahead, fully open file.
  if ((front_file_bb[d][sq] & pawn_bb[d]) == 0) {
    ctx.side_score += 4;
    if (pawn_file_count[WHITE][f] + pawn_file_count[BLACK][f] == 0) ctx.side_score += 6;
  }
  if (man.own_folded & ATTACKED_BY_ROOK) ctx.side_score += 2;

  switch (relative_rank[d][r]) {
    case 6:  // the seventh rank, with enemy pawns on it or the enemy king on its back rank
      if (pawn_rank_count[e][r] > 0 || relative_rank[e][king_square[e] >> 3] == 0) {
        ctx.seventh_rook_count++;
        add_fraction(ctx, 12 * ctx.minor_scarcity + 8);
        if (ctx.seventh_rook_count != 1) ctx.side_score += 4;
      }
      break;
    case 7:
    case 0: ctx.side_score += 2; break;
    default: break;
  }
  ctx.side_score += (8 - piece_count[e][PAWN]) / 2;
}

void queen_term(SideContext& ctx, const ManWords& man) {
  int d = ctx.side;
  int sq = man.sq;
  ctx.side_score += reference_eval::piece_mobility(sq, QUEEN, d);
  if (man.own_folded & ATTACKED_BY_ROOK) {
    ctx.side_score += 1;
    if (relative_rank[d][sq >> 3] == 6 && ctx.seventh_rook_count != 0) ctx.side_score += 2;
  }
  if (man.own_raw & ATTACKED_BY_BISHOP) ctx.side_score += 1;
  if (square_distance(sq, king_square[d]) >= 3) ctx.side_score -= 2;
  if (square_distance(sq, king_square[ctx.enemy]) <= 3)
    add_fraction(ctx, 6 * ctx.minor_scarcity + 5);
  int escort = piece_count[d][KNIGHT] + piece_count[d][BISHOP] + piece_count[d][ROOK];
  if (escort >= 1) ctx.side_score += 4;
  if (escort >= 2) ctx.side_score += 4;
}
// King safety: enemy lines bearing on the king, its free squares, and while the enemy queen is
// on, the pawn cover, the castling state and weak long diagonals.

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

// Squares along the king's lines that an enemy piece able to use them attacks. An enemy man
// ends a line uncounted; an own man is counted when attacked and ends it.
static int count_line_threats(int k, int e, int first_step, uint32_t kinds) {
  int threats = 0;
  for (int i = first_step; i < first_step + 4; i++) {
    for (const int8_t* ray = ray_squares[k][i]; *ray >= 0; ray++) {
      int s = *ray;
      if (board_color[s] != e && (attack_map[e][s] & kinds)) threats++;
      if (board_color[s] != EMPTY) break;
    }
  }
  return threats;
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

void king_term(SideContext& ctx, const ManWords& man) {
  int d = ctx.side;
  int e = ctx.enemy;
  int k = man.sq;
  int kf = k & 7;
  const int32_t* enemy_count = piece_count[e];

  // Enemy lines bearing on the king.
  int threats = 0;
  if (enemy_count[BISHOP] || enemy_count[QUEEN])
    threats += count_line_threats(k, e, DIAGONAL_FIRST, ATTACKED_BY_BISHOP | ATTACKED_BY_QUEEN);
  if (enemy_count[ROOK] || enemy_count[QUEEN])
    threats += count_line_threats(k, e, STRAIGHT_FIRST, ATTACKED_BY_ROOK | ATTACKED_BY_QUEEN);
  if (enemy_count[KNIGHT]) {
    for (const int8_t* q = step_squares[KNIGHT][k]; *q >= 0; q++) {
      int s = *q;
      if (board_color[s] != e && (attack_map[e][s] & ATTACKED_BY_KNIGHT)) threats++;
    }
  }

  // Neighbour squares.
  int neighbour_attacks = 0;
  int free_squares = 0;
  for (const int8_t* q = step_squares[KING][k]; *q >= 0; q++) {
    int s = *q;
    if (attack_map[e][s] != 0) neighbour_attacks += (int)(attack_map[e][s] & ATTACK_COUNT_MASK);
    else if (board_color[s] == EMPTY) free_squares++;
  }

  int base = king_base_value[threats > 0 ? 1 : 0][free_squares < 3 ? free_squares : 3];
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
    int links = 0;
    for (int g = kf - 1; g <= kf + 1; g++) {
      if (g < 0 || g > 7) continue;
      if (pawn_file_count[d][g] == 0) K -= g == kf ? 8 : 4;
      else if ((g > 0 && pawn_file_count[d][g - 1] > 0) || (g < 7 && pawn_file_count[d][g + 1] > 0))
        links++;
    }
    int L = links == 0 ? K - 16 : links == 1 ? K - 4 : K;
    ctx.side_score += castling_state(d, kf, L);
  }

  // Long diagonals; at most one of them costs.
  if (weak_long_diagonal(d, e, k, diag_a1h8_bb[56], dark_squares_bb) ||
      weak_long_diagonal(d, e, k, diag_a8h1_bb[0], light_squares_bb))
    ctx.side_score -= 4;
}

}  // namespace reference_eval
