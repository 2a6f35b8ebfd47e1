// The evaluation's reference: the straightforward evaluation kept beside the engine's, with the
// same inputs (the position and pst), its own attack maps and its own copy of every weight, so
// that a weight mistyped on either side shows as a difference. The differential test compares
// it term by term; builds with the checks (VELMORA_CHECKS) compare evaluate with
// evaluate_full_reference on a share of its calls. Built as a library of its own
// (velmora_eval_reference), which the tests, the fuzz targets and the checking builds link.
#pragma once

#include <cstdint>

#include "position/position.h"

namespace reference_eval {

extern thread_local uint32_t attack_map[2][64] THREAD_CONSTANT_INIT;

void build_attack_maps();
// Reads reference_eval::attack_map[1 - side], which must be current.
int piece_mobility(int sq, int t, int side);
// The full evaluation for the side to move; totals receives each side's material + side score.
int evaluate_full(int totals[2]);

// What one side's scoring knows about the opponent's material, and its running sums.
struct SideContext {
  int side;            // d, the side whose men are scored
  int enemy;           // e = 1 - d
  int phase_material;  // the opponent's piece material on the scale 3N + 4B + 6R + 14Q (+2)
  double enemy_phase;  // min(phase_material, 40) / 40: 1 with all enemy pieces on, 0 with none
  double
      minor_scarcity;  // 1 when the opponent has fewer than two minor pieces, towards 0 with many
  int side_score;      // running sum of the terms of d's men
  int loose_count;     // loose men met so far
  int doubled_count;   // doubled pawns met so far
  int isolated_count;  // isolated pawns met so far
  int passed_count;    // passed pawns met so far
  int passed_files;    // bit set of the files of the passed pawns met so far
  int seventh_rook_count;  // rooks that earned the seventh-rank bonus so far
};

// The attack words of one man, as the frame reads them.
struct ManWords {
  int sq;
  uint32_t own_raw;       // attack_map[d][sq]
  uint32_t own_folded;    // the same with bishops counted as knights (one minor-piece class)
  uint32_t enemy_folded;  // folded attack_map[e][sq]
  int enemy_count;        // attackers of the opponent on sq
};

int phase_material(int side);
SideContext make_side_context(int d);
inline void add_fraction(SideContext& ctx, double x) { ctx.side_score = (int)(ctx.side_score + x); }
inline int square_distance(int a, int b) {
  int dr = (a >> 3) - (b >> 3);
  int df = (a & 7) - (b & 7);
  if (dr < 0) dr = -dr;
  if (df < 0) df = -df;
  return dr > df ? dr : df;
}
extern const uint32_t folded_attack_bit[7];
inline uint32_t cheaper_attacker_mask(int t) {
  return (uint32_t)(-2 * (int32_t)folded_attack_bit[t]);
}
inline uint32_t fold_attack_word(uint32_t w) {
  return (w & 0x1000) ? ((w & ~0x1000u) | 0x2000u) : w;
}
extern const int32_t advanced_half_side[8];
extern const int32_t relative_rank[2][8];
void pawn_term(SideContext& ctx, const ManWords& man);
void knight_term(SideContext& ctx, const ManWords& man);
void bishop_term(SideContext& ctx, const ManWords& man);
void rook_term(SideContext& ctx, const ManWords& man);
void queen_term(SideContext& ctx, const ManWords& man);
void king_term(SideContext& ctx, const ManWords& man);
ManWords read_man_words(int d, int sq);
int has_safe_square(int sq, int t, int d);
void common_man_terms(SideContext& ctx, const ManWords& man, int t);
void score_side(SideContext& ctx);

}  // namespace reference_eval

// The full evaluation of the reference for the side to move; totals, when given, receives each
// side's material + side score.
inline int evaluate_full_reference(int totals[2]) { return reference_eval::evaluate_full(totals); }
