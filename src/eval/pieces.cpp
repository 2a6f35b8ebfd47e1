// Knight, bishop, rook and queen terms.

#include "eval/attack_map.h"
#include "eval/eval_terms.h"
#include "position/tables.h"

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

void knight_term(SideContext& ctx, const ManSquare& man) {
  int d = ctx.side;
  int sq = man.sq;
  int r = sq >> 3;
  int f = sq & 7;
  if (attacked_by(d, KNIGHT, sq)) ctx.side_score += 1;
  if (square_distance(sq, king_square[ctx.enemy]) <= 3) ctx.side_score += 4;
  // Every knight, of either colour, loses half of (black pawns - white pawns + 16), rounded
  // down: 8 when both sides have as many pawns, more for each black pawn beyond white's, less
  // for each white pawn beyond black's. The term follows the balance of the colours' pawns, not
  // the knight's side or the number of pawns on the board.
  ctx.side_score -= (piece_count[BLACK][PAWN] + 16 - piece_count[WHITE][PAWN]) >> 1;
  // Outpost: defended by a pawn, no own pawn on its file.
  if (attacked_by(d, PAWN, sq) && pawn_file_count[d][f] == 0) {
    ctx.side_score += 1;
    if (advanced_half_side[r] == d) ctx.side_score += knight_outpost_bonus[f];
  }
}

void bishop_term(SideContext& ctx, const ManSquare& man) {
  int d = ctx.side;
  int sq = man.sq;
  ctx.side_score += bishop_square_bonus[sq];
  ctx.side_score += piece_mobility(sq, BISHOP, d);
  if (piece_count[d][BISHOP] >= 2) ctx.side_score += 8;
  if (attacked_by(d, PAWN, sq) && pawn_file_count[d][sq & 7] == 0 && piece_count[d][ROOK] >= 1)
    ctx.side_score += 2;
}

void rook_term(SideContext& ctx, const ManSquare& man) {
  int d = ctx.side;
  int e = ctx.enemy;
  int sq = man.sq;
  int r = sq >> 3;
  int f = sq & 7;
  ctx.side_score += rook_file_bonus[f] + piece_mobility(sq, ROOK, d);

  // Half-open file ahead, fully open file.
  if ((front_file_bb[d][sq] & pawn_bb[d]) == 0) {
    ctx.side_score += 4;
    if (pawn_file_count[WHITE][f] + pawn_file_count[BLACK][f] == 0) ctx.side_score += 6;
  }
  if (attacked_by(d, ROOK, sq)) ctx.side_score += 2;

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

void queen_term(SideContext& ctx, const ManSquare& man) {
  int d = ctx.side;
  int sq = man.sq;
  ctx.side_score += piece_mobility(sq, QUEEN, d);
  if (attacked_by(d, ROOK, sq)) {
    ctx.side_score += 1;
    if (relative_rank[d][sq >> 3] == 6 && ctx.seventh_rook_count != 0) ctx.side_score += 2;
  }
  if (attacked_by(d, BISHOP, sq)) ctx.side_score += 1;
  if (square_distance(sq, king_square[d]) >= 3) ctx.side_score -= 2;
  if (square_distance(sq, king_square[ctx.enemy]) <= 3)
    add_fraction(ctx, 6 * ctx.minor_scarcity + 5);
  int escort = piece_count[d][KNIGHT] + piece_count[d][BISHOP] + piece_count[d][ROOK];
  if (escort >= 1) ctx.side_score += 4;
  if (escort >= 2) ctx.side_score += 4;
}
