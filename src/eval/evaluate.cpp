// The evaluation frame: the one-entry cache, the draw rule for bare minor pieces, the lazy
// cut-off on material, the terms common to every man, and the sum over both sides.

#include "eval/evaluate.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "eval/attack_map.h"
#include "eval/eval_terms.h"
#include "eval/pst.h"
#ifdef VELMORA_CHECKS
#include "eval/reference.h"
#endif
#include "position/check.h"
#include "position/large_memory.h"
#include "position/tables.h"

thread_local EvalCache eval_cache{};

const uint32_t folded_attack_bit[7] = {0,
                                       ATTACKED_BY_PAWN,
                                       ATTACKED_BY_KNIGHT,
                                       ATTACKED_BY_KNIGHT,
                                       ATTACKED_BY_ROOK,
                                       ATTACKED_BY_QUEEN,
                                       ATTACKED_BY_KING};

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

// The squares strictly ahead of the men of b on their files, for side d (white moves toward
// row 0, the low square numbers), and those strictly behind them.
static inline Bitboard fill_ahead(int d, Bitboard b) {
  if (d == WHITE) {
    b |= b >> 8;
    b |= b >> 16;
    b |= b >> 32;
    return b >> 8;
  }
  b |= b << 8;
  b |= b << 16;
  b |= b << 32;
  return b << 8;
}
static inline Bitboard fill_behind(int d, Bitboard b) { return fill_ahead(1 - d, b); }
// The squares on the files beside those of b, on the same rows.
static inline Bitboard beside(Bitboard b) {
  return ((b & ~FILE_H_BB) << 1) | ((b & ~FILE_A_BB) >> 1);
}

static void make_pawn_sets(SideContext& ctx) {
  const int d = ctx.side;
  const int e = ctx.enemy;
  const Bitboard own = pawn_bb[d];
  const Bitboard enemy = pawn_bb[e];
  const Bitboard own_ahead = fill_ahead(d, own);
  const Bitboard own_behind = fill_behind(d, own);
  ctx.pawns_front = own & ~own_behind;
  // An enemy pawn ahead of a pawn on its file or beside it: the pawn stands behind it.
  const Bitboard enemy_behind = fill_behind(d, enemy);
  ctx.pawns_passed = ctx.pawns_front & ~(enemy_behind | beside(enemy_behind));
  // An own pawn beside a pawn on its rank or behind it: the pawn stands beside it or ahead.
  ctx.pawns_weak = own & ~beside(own | own_ahead);
  ctx.pawns_isolated = own & ~beside(own | own_ahead | own_behind);
  ctx.pawns_doubled = own & (own_ahead | own_behind);
  // The square in front: 8 lower for white, 8 higher for black.
  const Bitboard occ = side_bb[WHITE] | side_bb[BLACK];
  const Bitboard covered = attacked_by_bb[d][PAWN];
  if (d == WHITE) {
    ctx.pawns_uncovered = own & ~(covered << 8);
    ctx.pawns_blocked = own & (occ << 8);
    ctx.pawns_blocked_by_enemy = own & (side_bb[e] << 8);
  } else {
    ctx.pawns_uncovered = own & ~(covered >> 8);
    ctx.pawns_blocked = own & (occ >> 8);
    ctx.pawns_blocked_by_enemy = own & (side_bb[e] >> 8);
  }
  // Front and linked: +1, then a fractional race term while the opponent's pieces are few.
  const Bitboard linked_front = ctx.pawns_front & ~ctx.pawns_isolated;
  if (ctx.enemy_phase < 0.5) {
    ctx.pawns_linked_front = 0;
    ctx.pawns_own_terms = ctx.pawns_passed | linked_front;
  } else {
    ctx.pawns_linked_front = linked_front & ~ctx.pawns_passed;
    ctx.pawns_own_terms = ctx.pawns_passed;
  }
}

SideContext make_side_context(int d) {
  SideContext ctx;  // every field is set below
  int e = 1 - d;
  ctx.side = d;
  ctx.enemy = e;
  ctx.side_score = 0;
  ctx.loose_count = ctx.doubled_count = ctx.isolated_count = 0;
  ctx.passed_count = ctx.passed_files = ctx.seventh_rook_count = 0;
  ctx.begun = ctx.settled = ctx.pawns_begun = ctx.pawns_settled = 0;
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
  // d's count below e's, compared bit plane by bit plane from the top.
  const Bitboard* a = attack_count_bb[d];
  const Bitboard* c = attack_count_bb[e];
  Bitboard below = ~a[3] & c[3];
  Bitboard equal = ~(a[3] ^ c[3]);
  below |= equal & ~a[2] & c[2];
  equal &= ~(a[2] ^ c[2]);
  below |= equal & ~a[1] & c[1];
  equal &= ~(a[1] ^ c[1]);
  below |= equal & ~a[0] & c[0];
  ctx.outnumbered = below & side_bb[d];
  ctx.outnumbered_pawns = ctx.outnumbered & pawn_bb[d] & ~attacked_by_bb[d][PAWN];
  // Loose men: no defender at all (the word is 0), or attacked by a cheaper enemy class.
  const Bitboard own = side_bb[d];
  const Bitboard* by = attacked_by_bb[e];
  const Bitboard below_minor = by[PAWN];
  const Bitboard below_rook = below_minor | by[KNIGHT] | by[BISHOP];
  const Bitboard below_queen = below_rook | by[ROOK];
  const Bitboard below_king = below_queen | by[QUEEN];
  ctx.loose = own & (~attacked_bb[d] | ((type_bb[KNIGHT] | type_bb[BISHOP]) & below_minor) |
                     (type_bb[ROOK] & below_rook) | (type_bb[QUEEN] & below_queen) |
                     (type_bb[KING] & below_king));
  ctx.loose_pieces = ctx.loose & ~pawn_bb[d];
  make_pawn_sets(ctx);
  return ctx;
}

int has_safe_square(int sq, int t, int d) {
  int e = 1 - d;
  // The empty squares a step away (knight, king) or along the slider's lines up to the first man
  // (those it reaches), safe when the opponent does not attack them, or when d covers them and
  // nothing cheaper of the opponent's attacks them: the attack sets hold the same as the words.
  const Bitboard* by = attacked_by_bb[e];
  Bitboard cheaper_attacks = by[PAWN];
  if (t >= ROOK) cheaper_attacks |= by[KNIGHT] | by[BISHOP];
  if (t >= QUEEN) cheaper_attacks |= by[ROOK];
  if (t == KING) cheaper_attacks |= by[QUEEN];
  const Bitboard steps = t == KNIGHT ? knight_bb[sq]
                         : t == KING ? king_step_bb[sq]
                                     : slider_reach[sq];
  const Bitboard targets = steps & ~(side_bb[WHITE] | side_bb[BLACK]);
  return (targets & (~attacked_bb[e] | (attacked_bb[d] & ~cheaper_attacks))) != 0;
}

void common_man_terms(SideContext& ctx, const ManSquare& man, int t) {
  ctx.begun |= man.bit;
  // A loose piece with no safe square to go to.
  if ((ctx.loose_pieces & man.bit) && !has_safe_square(man.sq, t, ctx.side))
    ctx.side_score -= t + 10;
}

// The sum of the penalties of the first n loose men: 6, 10, then 6 each.
static inline int loose_penalty(int n) { return 6 * n + (n >= 2 ? 4 : 0); }
// The first doubled pawn costs 6, every later one 7.
static inline int doubled_penalty(int n) { return 7 * n - (n >= 1 ? 1 : 0); }
// Isolated pawns: 8, 14, 16, then 18 each.
static inline int isolated_penalty(int n) {
  static const int32_t first[4] = {0, 8, 22, 38};
  return n < 4 ? first[n] : 38 + 18 * (n - 3);
}

// The opponent's count summed over the squares of b.
static inline int count_sum(const Bitboard c[4], Bitboard b) {
  int sum = count_bits(b & c[0]);
  if (b & c[1]) sum += 2 * count_bits(b & c[1]);
  if (b & (c[2] | c[3])) sum += 4 * count_bits(b & c[2]) + 8 * count_bits(b & c[3]);
  return sum;
}

// The bit counts of a and b added.
static inline int count_bits_of_two(Bitboard a, Bitboard b) {
  return count_bits(a) + count_bits(b);
}

void settle(SideContext& ctx) {
  const int d = ctx.side;
  const Bitboard* enemy_counts = attack_count_bb[ctx.enemy];
  const Bitboard men = ctx.begun & ~ctx.settled;
  if (men) {
    ctx.settled |= men;
    // Attackers, defenders (one more with a pawn among them), more attackers than defenders
    // (two more for a pawn no pawn defends), loose men.
    int v = -count_sum(enemy_counts, men);
    const Bitboard defended = men & counted_bb[d];
    v += count_bits_of_two(defended, defended & attacked_by_bb[d][PAWN]);
    if (men & ctx.outnumbered)
      v -= count_bits(men & ctx.outnumbered) + 2 * count_bits(men & ctx.outnumbered_pawns);
    if (men & ctx.loose) {
      const int n = ctx.loose_count + count_bits(men & ctx.loose);
      v -= loose_penalty(n) - loose_penalty(ctx.loose_count);
      ctx.loose_count = n;
    }
    ctx.side_score += v;
  }
  const Bitboard pawns = ctx.pawns_begun & ~ctx.pawns_settled;
  if (pawns) {
    ctx.pawns_settled |= pawns;
    int v = count_bits(pawns & ctx.pawns_linked_front) - count_bits(pawns & ctx.pawns_uncovered);
    if (pawns & ctx.pawns_doubled) {
      const int n = ctx.doubled_count + count_bits(pawns & ctx.pawns_doubled);
      v -= doubled_penalty(n) - doubled_penalty(ctx.doubled_count);
      ctx.doubled_count = n;
    }
    const Bitboard weak = pawns & ctx.pawns_weak;
    if (weak) {
      // Backward or isolated: 2 without an own pawn ahead, 1 with; 3 for each attacker.
      v -= count_bits_of_two(weak, weak & ctx.pawns_front) + 3 * count_sum(enemy_counts, weak);
      if (weak & ctx.pawns_isolated) {
        const int n = ctx.isolated_count + count_bits(weak & ctx.pawns_isolated);
        v -= isolated_penalty(n) - isolated_penalty(ctx.isolated_count);
        ctx.isolated_count = n;
      }
    }
    if (pawns & ctx.pawns_blocked) {
      v -= count_bits(pawns & ctx.pawns_blocked);
      for (Bitboard b = pawns & ctx.pawns_blocked_by_enemy; b; b &= b - 1) {
        const int sq = __builtin_ctzll(b);
        v -= blocked_pawn_penalty[sq & 7];
        if ((ctx.pawns_passed >> sq) & 1) v -= 4;
      }
    }
    ctx.side_score += v;
  }
}

void score_side(SideContext& ctx) {
  const int d = ctx.side;
  const int32_t(*pst_d)[64] = pst[d];
  const int last = piece_list_bounds[d + 2];
  for (int slot = piece_list_bounds[d]; slot <= last; slot++) {
    const int sq = piece_square[slot];
    if (sq < 0) continue;
    const int t = board_piece[sq];
    ctx.side_score += pst_d[t][sq];
    const ManSquare man = man_square(sq);
    common_man_terms(ctx, man, t);
    if (t == PAWN) {
      pawn_term(ctx, man);
      continue;
    }
    switch (t) {
      case KNIGHT: knight_term(ctx, man); break;
      case BISHOP: bishop_term(ctx, man); break;
      case ROOK: rook_term(ctx, man); break;
      case QUEEN: queen_term(ctx, man); break;
      case KING: king_term(ctx, man); break;
      default: break;
    }
  }
  settle(ctx);
  if (piece_count[d][PAWN] == 0) ctx.side_score -= 4;
}

EVAL_CLONES int evaluate_full(int totals[2]) {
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

bool bare_minor_draw() {
  // Two knights (700) are the most such a side holds beside its one king.
  if (material[WHITE] > piece_value[KING] + 2 * piece_value[KNIGHT] ||
      material[BLACK] > piece_value[KING] + 2 * piece_value[KNIGHT])
    return false;
  for (int s = 0; s < 2; s++) {
    if (piece_count[s][PAWN] || piece_count[s][ROOK] || piece_count[s][QUEEN]) return false;
    if (3 * piece_count[s][KNIGHT] + 4 * piece_count[s][BISHOP] > 6) return false;
  }
  return true;
}

// Full evaluations already computed under the current pst. A full evaluation depends on the men
// in each piece-list slot (the order of the slots decides the counters and where the fractional
// terms are truncated), the side to move, the castling rights and castling counts, and pst. The
// entry holds the square of every slot (its colour follows from the slot) and, for the men on
// the board, the three bits of their type as bitboards: that is the whole board with its slots,
// so with the state a hit answers exactly what evaluate_full would compute. The hash key only
// picks the entry, of one cache line.
struct alignas(64) EvalMemoEntry {
  int8_t slot_square[32];  // piece_square of every slot, -1 without a man
  Bitboard type_bits[3];   // the squares whose man's type has bit 0, 1 and 2 set
  uint32_t state;          // bits 0-16 the position state (memo_state), 17-31 the epoch
  int32_t score;
};
static_assert(sizeof(EvalMemoEntry) == 64, "one cache line per entry");
constexpr int EVAL_MEMO_BITS = 16;
constexpr size_t EVAL_MEMO_BYTES = sizeof(EvalMemoEntry) << EVAL_MEMO_BITS;
// The entries, on large pages where they can be had as the program starts, else in the program's
// own zeroed data (untouched, that takes no memory).
static EvalMemoEntry eval_memo_fallback[1 << EVAL_MEMO_BITS];
static EvalMemoEntry* memo_entries() {
  void* p = allocate_large_zeroed(EVAL_MEMO_BYTES);
  return p ? static_cast<EvalMemoEntry*>(p) : eval_memo_fallback;
}
// Each thread that evaluates has its own memo: the command loop's thread the one made as the
// program starts, a helper of the strong search one it attaches (eval_memo_attach).
static EvalMemoEntry* const eval_memo_first = memo_entries();
static thread_local EvalMemoEntry* eval_memo = eval_memo_first;
// The epoch counts the pst rebuilds the memo has seen; entries of other epochs (0: empty) are not
// used, and the memo is cleared when the epoch would run out of its 15 bits.
static thread_local uint32_t memo_epoch;
static thread_local uint32_t memo_pst_generation;

bool eval_memo_attach() {
  void* p = allocate_large_zeroed(EVAL_MEMO_BYTES);
  if (p == nullptr) return false;
  eval_memo = static_cast<EvalMemoEntry*>(p);
  memo_epoch = 0;
  memo_pst_generation = 0;
  return true;
}

void eval_memo_detach() {
  if (eval_memo == eval_memo_first) return;
  release_large(eval_memo, EVAL_MEMO_BYTES);
  eval_memo = eval_memo_first;
}

// side_to_move, castle_rights, castled[0], castled[1] and the last slots in use in 17 bits;
// false when a castling count does not fit in its two bits (never after a set-up, which allows
// one castling per side): then the memo is not used.
static inline bool memo_state(uint32_t* state) {
  if ((uint32_t)castled[0] > 3 || (uint32_t)castled[1] > 3) return false;
  *state = (uint32_t)side_to_move | (uint32_t)castle_rights << 1 | (uint32_t)castled[0] << 5 |
           (uint32_t)castled[1] << 7 | (uint32_t)piece_list_bounds[2] << 9 |
           (uint32_t)(piece_list_bounds[3] - 16) << 13;
  return true;
}

// Kept out of evaluate, whose quick answers need none of its registers.
__attribute__((noinline)) static int evaluate_remembered() {
  uint32_t state;
  if (!memo_state(&state)) return evaluate_full(nullptr);
  if (memo_pst_generation != pst_generation) {
    memo_pst_generation = pst_generation;
    if (++memo_epoch == EVAL_MEMO_EPOCHS) {
      std::memset(eval_memo, 0, EVAL_MEMO_BYTES);
      memo_epoch = 1;
    }
  }
  EvalMemoEntry key;
#if defined(__SSE2__)
  // The 32 slot squares (-1 to 63) narrowed to bytes by saturating packs, in slot order.
  const __m128i* from = reinterpret_cast<const __m128i*>(piece_square);
  for (int half = 0; half < 2; half++) {
    const __m128i a = _mm_packs_epi32(_mm_loadu_si128(from + 4 * half),
                                      _mm_loadu_si128(from + 4 * half + 1));
    const __m128i b = _mm_packs_epi32(_mm_loadu_si128(from + 4 * half + 2),
                                      _mm_loadu_si128(from + 4 * half + 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(key.slot_square + 16 * half),
                     _mm_packs_epi16(a, b));
  }
#else
  for (int slot = 0; slot < 32; slot++) key.slot_square[slot] = (int8_t)piece_square[slot];
#endif
  key.type_bits[0] = type_bb[PAWN] | type_bb[BISHOP] | type_bb[QUEEN];
  key.type_bits[1] = type_bb[KNIGHT] | type_bb[BISHOP] | type_bb[KING];
  key.type_bits[2] = type_bb[ROOK] | type_bb[QUEEN] | type_bb[KING];
  key.state = state | memo_epoch << 17;
  EvalMemoEntry& entry =
      eval_memo[(hash_key ^ (hash_key >> 32) ^ state) & ((1u << EVAL_MEMO_BITS) - 1)];
  if (entry.state == key.state &&
      std::memcmp(entry.slot_square, key.slot_square, sizeof key.slot_square) == 0 &&
      std::memcmp(entry.type_bits, key.type_bits, sizeof key.type_bits) == 0)
    return entry.score;
  key.score = evaluate_full(nullptr);
  entry = key;
  return key.score;
}

int evaluate(int alpha, int beta) {
  if (eval_cache.key == hash_key && eval_cache.side == side_to_move && eval_cache.alpha <= alpha &&
      eval_cache.beta >= beta)
    return eval_cache.score;

  if (bare_minor_draw()) return 0;

  // Far outside the window on material alone.
  int lazy_margin = 350 - search_ply;
  if (lazy_margin < 320) lazy_margin = 320;
  int diff = material[side_to_move] - material[side_waiting];
  if (alpha >= diff + lazy_margin || diff - lazy_margin >= beta) return diff;

  int score = evaluate_remembered();
#ifdef VELMORA_CHECKS
  // Checking builds: one full evaluation in EVAL_CHECK_INTERVAL, remembered or not, against the
  // reference evaluation.
  static thread_local uint32_t evaluations_since_check;
  if (++evaluations_since_check == EVAL_CHECK_INTERVAL) {
    evaluations_since_check = 0;
    ENGINE_ASSERT(score == evaluate_full_reference(nullptr));
  }
#endif
  eval_cache.key = hash_key;
  eval_cache.side = side_to_move;
  eval_cache.alpha = alpha;
  eval_cache.beta = beta;
  eval_cache.score = score;
  return score;
}
