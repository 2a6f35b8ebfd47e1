// Pawn structure and passed pawns.

#include "eval/attack_map.h"
#include "eval/eval_terms.h"
#include "position/tables.h"

const int32_t advanced_half_side[8] = {0, 0, 0, 0, 1, 1, 1, 1};

const int32_t blocked_pawn_penalty[8] = {1, 1, 2, 3, 3, 2, 1, 1};
// Worth of a passed pawn by [side][row]; 76 one step from promotion.
static const int32_t passed_rank_value[2][8] = {{0, 76, 30, 20, 15, 10, 5, 0},
                                                {0, 5, 10, 15, 20, 30, 76, 0}};
// Worth of a free-running pawn in the ending, by [side][row].
static const int32_t pawn_race_value[2][8] = {{0, 20, 16, 12, 8, 4, 0, 0},
                                              {0, 0, 4, 8, 12, 16, 20, 0}};

// The extra terms of a passed pawn with its stop square.
static void passed_pawn_terms(SideContext& ctx, const ManSquare& man, int stop) {
  int d = ctx.side;
  int e = ctx.enemy;
  int sq = man.sq;
  int r = sq >> 3;
  int f = sq & 7;

  // Is the path to promotion attacked (1) or occupied by the enemy (2)?
  const Bitboard path = front_file_bb[d][sq];
  int bits = 0;
  if (path & counted_bb[e]) bits |= 1;
  if (path & side_bb[e]) bits |= 2;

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
  if ((attacked_by(d, PAWN, stop) || attacked_by(d, PAWN, sq)) && advanced) ctx.side_score += 8;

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
      if (attacked_by(d, KING, stop)) {
        ctx.side_score += 2;
        if (!edge && advanced) ctx.side_score += 8;
      }
      if (edge && king_square[e] == promo) ctx.side_score -= 4;
    }
  }
}

// The terms a pawn adds itself, after its set terms (the stop square, doubled, backward or
// isolated, blocked and the attackers of a weak pawn, which settle() adds): a passed pawn's
// terms, and +1 with the race term for a front pawn that is not isolated.
static void own_pawn_terms(SideContext& ctx, const ManSquare& man) {
  const int d = ctx.side;
  const int sq = man.sq;
  if (ctx.pawns_passed & man.bit) passed_pawn_terms(ctx, man, sq + pawn_step[d]);
  if ((ctx.pawns_front & man.bit) && !(ctx.pawns_isolated & man.bit)) {
    ctx.side_score += 1;
    if (ctx.enemy_phase < 0.5)
      add_fraction(ctx, (0.5 - ctx.enemy_phase) * pawn_race_value[d][sq >> 3]);
  }
}

void pawn_term(SideContext& ctx, const ManSquare& man) {
  ctx.pawns_begun |= man.bit;
  if (ctx.pawns_own_terms & man.bit) own_pawn_terms(ctx, man);
}
