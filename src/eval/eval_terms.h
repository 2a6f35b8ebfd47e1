// The pieces of the static evaluation shared by its files: the per-side context, the values the
// frame hands to each type term, and the type terms themselves.
#pragma once

#include "eval/attack_map.h"
#include "position/position.h"

// What one side's scoring knows about the opponent's material, and its running sums.
//
// Most terms of a man are integers that depend on nothing but sets made once per side (the
// attacker and defender counts, loose men, the pawn structure); they are not added man by man
// but all at once for the men begun so far, by settle(). Only a fractional term needs the
// running sum exactly (it truncates the sum), so add_fraction settles first; score_side settles
// at the end. side_score plus what settle would add is the running sum of the men begun.
struct SideContext {
  int side;            // d, the side whose men are scored
  int enemy;           // e = 1 - d
  int phase_material;  // the opponent's piece material on the scale 3N + 4B + 6R + 14Q (+2)
  double enemy_phase;  // min(phase_material, 40) / 40: 1 with all enemy pieces on, 0 with none
  double
      minor_scarcity;  // 1 when the opponent has fewer than two minor pieces, towards 0 with many
  int side_score;      // running sum of the terms of d's men, less what is still to settle
  int loose_count;     // loose men settled so far
  int doubled_count;   // doubled pawns settled so far
  int isolated_count;  // isolated pawns settled so far
  int passed_count;    // passed pawns met so far
  int passed_files;    // bit set of the files of the passed pawns met so far
  int seventh_rook_count;      // rooks that earned the seventh-rank bonus so far
  Bitboard begun;              // d's men whose terms have begun (common_man_terms)
  Bitboard settled;            // those whose set terms are in side_score
  Bitboard pawns_begun;        // d's pawns whose pawn term has begun
  Bitboard pawns_settled;      // those whose set pawn terms are in side_score
  Bitboard outnumbered;        // d's men with fewer defenders than attackers
  Bitboard outnumbered_pawns;  // d's pawns among them that no own pawn defends
  Bitboard loose;              // d's men that nothing defends or that a cheaper enemy class attacks
  Bitboard loose_pieces;       // the loose men other than pawns (they look for a safe square)
  // d's pawns, by what the pawn term asks of each.
  Bitboard pawns_front;      // no own pawn ahead on the file
  Bitboard pawns_passed;     // front, and no enemy pawn ahead on the file or the files beside it
  Bitboard pawns_weak;       // no own pawn on a file beside it, on its rank or behind
  Bitboard pawns_isolated;   // no own pawn on a file beside it at all
  Bitboard pawns_doubled;    // another own pawn on the file
  Bitboard pawns_uncovered;  // no own pawn attacks the square in front
  Bitboard pawns_blocked;    // a man stands on the square in front
  Bitboard pawns_blocked_by_enemy;  // an enemy man stands on it
  Bitboard pawns_linked_front;      // front and not isolated, +1 settled with the set terms
  Bitboard pawns_own_terms;  // passed, or front and not isolated with a fractional race term:
                             // the pawns whose terms pawn_term adds itself
};

// The square of one man, as the frame hands it to the terms, with the square as a set. The
// terms read the attack counts and kinds from the planes and sets of attack_map.h. They count
// knights and bishops as one class of attacker (bishops folded onto knights), but every test
// they make reads the count, the pawn, rook or king kind, whether the word is 0, or the
// cheaper-attacker mask, which holds both minor kinds or neither: all the same without the fold.
struct ManSquare {
  int sq;
  Bitboard bit;  // the square as a set
};
inline ManSquare man_square(int sq) { return ManSquare{sq, square_bit(sq)}; }

// 1 when a man of `side` of type t attacks sq.
inline bool attacked_by(int side, int t, int sq) { return (attacked_by_bb[side][t] >> sq) & 1; }

// Piece material of `side` as the phase factors see it.
int phase_material(int side);

// A context for scoring side d, all sums at 0; reads the attack maps, which must be current.
SideContext make_side_context(int d);

// Adds the set terms of the men and pawns begun and not yet settled to side_score.
void settle(SideContext& ctx);

// Adds a fractional term on the running sum, truncating the sum toward zero. A whole x adds
// the same to any sum, so only a fraction needs the running sum settled.
inline void add_fraction(SideContext& ctx, double x) {
  if (x != (double)(int64_t)x) settle(ctx);
  ctx.side_score = (int)(ctx.side_score + x);
}

// Chebyshev distance between two squares, by table.
struct SquareDistances {
  int8_t d[64][64];
  constexpr SquareDistances() : d() {
    for (int a = 0; a < 64; a++) {
      for (int b = 0; b < 64; b++) {
        int dr = (a >> 3) - (b >> 3);
        int df = (a & 7) - (b & 7);
        if (dr < 0) dr = -dr;
        if (df < 0) df = -df;
        d[a][b] = (int8_t)(dr > df ? dr : df);
      }
    }
  }
};
inline constexpr SquareDistances square_distances;
inline int square_distance(int a, int b) { return square_distances.d[a][b]; }

// Class bit of each type in a folded attack word (bishops share the knight's bit).
extern const uint32_t folded_attack_bit[7];
// Attack classes cheaper than type t: every bit above its class bit, -2 times that bit.
constexpr uint32_t cheaper_than(uint32_t class_bit) { return (uint32_t)(-2 * (int32_t)class_bit); }
inline constexpr uint32_t cheaper_attacker_masks[7] = {
    cheaper_than(0),     cheaper_than(0x4000), cheaper_than(0x2000), cheaper_than(0x2000),
    cheaper_than(0x800), cheaper_than(0x400),  cheaper_than(0x200)};
inline uint32_t cheaper_attacker_mask(int t) { return cheaper_attacker_masks[t]; }

// 1 on the rows of white's half of the board (rows 4-7, ranks 4 to 1): a man of side d on row r
// is in the opponent's half when advanced_half_side[r] == d.
extern const int32_t advanced_half_side[8];
// Extra cost of a pawn blocked by an enemy man, by file.
extern const int32_t blocked_pawn_penalty[8];
// Rank counted from the side's own back rank (0) to the opponent's (7), by [side][row].
extern const int32_t relative_rank[2][8];

// Type terms, each added to ctx.side_score for one man of side ctx.side.
void pawn_term(SideContext& ctx, const ManSquare& man);
void knight_term(SideContext& ctx, const ManSquare& man);
void bishop_term(SideContext& ctx, const ManSquare& man);
void rook_term(SideContext& ctx, const ManSquare& man);
void queen_term(SideContext& ctx, const ManSquare& man);
void king_term(SideContext& ctx, const ManSquare& man);

// 1 when a loose man of type t and side d on sq has an empty square to go to that the opponent
// does not attack, or attacks with nothing cheaper while d covers it.
int has_safe_square(int sq, int t, int d);
// The terms every man of type t gets from the attack maps: attackers, defenders, loose men
// (all set terms but the safe-square test of a loose piece).
void common_man_terms(SideContext& ctx, const ManSquare& man, int t);
// Scores every man of side ctx.side into ctx.side_score, type terms included, and settles.
void score_side(SideContext& ctx);

// Evaluates the current position in full (no cache, draw rule or lazy exit) and returns the
// score for the side to move; when totals is given, it receives each side's material + side score.
int evaluate_full(int totals[2]);
