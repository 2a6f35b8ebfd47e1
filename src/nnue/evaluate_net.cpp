// The accumulators of the strong search's line, the two layers by three code paths (plain,
// SSE2 and AVX2, all giving the same integers) and the network's score.
#include <cstring>

#include "nnue/nnue.h"
#include "position/check.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Keeps a pair of accumulators for each ply and turns them into a score for the side to move.
// nnue_reset_line computes a base at search_ply, nnue_record_move notes which features a move
// changes at the next ply, and nnue_evaluate_raw applies the pending notes only when a score is
// wanted, then runs the output layer. The order is therefore reset, record while the board still
// shows the position before the move, and evaluate after it. The stacks are per thread, while the
// network and nnue_path are shared.
#define NNUE_X86 1
#else
#define NNUE_X86 0
#endif

// Entry k belongs to the position at ply k and may be read only while nnue_ply[k].computed is set.
thread_local NnueAccumulator nnue_stack[MAX_PLY + 2]{};
thread_local NnuePly nnue_ply[MAX_PLY + 2]{};
// Plain needs no special instructions; the first nnue_use_builtin replaces it with the best path
// the processor has.
int nnue_path = NNUE_PATH_PLAIN;

namespace {

// The same input seen from the other side: colours swapped, the board mirrored vertically.
inline int other_perspective(int feature) {
  // The 384 swaps the colour half and ^ 56 flips the three rank bits, leaving piece type and file
  // alone. Feature 12 becomes 396 ^ 56 = 436, and 436 goes back to 52 ^ 56 = 12, so the mapping is
  // its own inverse.
  return (feature >= 384 ? feature - 384 : feature + 384) ^ 56;
}

// ---- Plain ----------------------------------------------------------------------------------

// Sums are taken in int and stored in 16 bits; the vector paths wrap at every step, which ends
// at the same 16 bits.
void update_plain(const NnueNetwork& net, const int16_t* src, int16_t* dst, const int* removed,
                  int removed_count, const int* added, int added_count) {
  for (int i = 0; i < NNUE_HIDDEN; i++) {
    int v = src[i];
    for (int r = 0; r < removed_count; r++) v -= net.ft_weight[removed[r]][i];
    for (int a = 0; a < added_count; a++) v += net.ft_weight[added[a]][i];
    dst[i] = (int16_t)v;
  }
}

inline int clipped(int x) { return x < 0 ? 0 : x > NNUE_QA ? NNUE_QA : x; }

// The output from the sum of v * v * w over both halves, as the file's arithmetic defines it.
inline int finish_output(const NnueNetwork& net, int64_t sum) {
  // Both divisions truncate towards zero, and all paths end here so that they round alike. The
  // first removes one factor of 255, leaving the bias's scale of 255 * 64. One input at 255 with
  // weight 64 gives 4161600 / 255 = 16320, and with a zero bias 16320 * 400 / 16320 = 400.
  const int64_t out = sum / NNUE_QA + net.out_bias;
  return (int)(out * NNUE_SCALE / (NNUE_QA * NNUE_QB));
}

int output_plain(const NnueNetwork& net, const int16_t* us, const int16_t* them) {
  // 64 bits are needed: 512 terms of up to 255 * 255 * 127 reach about 4.2 * 10^9, beyond a signed
  // 32-bit int.
  int64_t sum = 0;
  for (int i = 0; i < NNUE_HIDDEN; i++) {
    const int64_t a = clipped(us[i]);
    const int64_t b = clipped(them[i]);
    // The first 256 output weights go with the side to move and the other 256 with its opponent,
    // so the order of us and them matters.
    sum += a * a * net.out_weight[i] + b * b * net.out_weight[NNUE_HIDDEN + i];
  }
  return finish_output(net, sum);
}

#if NNUE_X86

// ---- SSE2 (every x86-64 processor) ------------------------------------------------------------

__attribute__((target("sse2"))) void update_sse2(const NnueNetwork& net, const int16_t* src,
                                                 int16_t* dst, const int* removed,
                                                 int removed_count, const int* added,
                                                 int added_count) {
  for (int i = 0; i < NNUE_HIDDEN; i += 8) {
    // Unaligned loads, so neither the accumulators nor the weight rows need 16-byte alignment.
    // NNUE_HIDDEN must be a multiple of 8, or the last step would run past the rows.
    __m128i v = _mm_loadu_si128((const __m128i*)(src + i));
    for (int r = 0; r < removed_count; r++)
      v = _mm_sub_epi16(v, _mm_loadu_si128((const __m128i*)(&net.ft_weight[removed[r]][i])));
    for (int a = 0; a < added_count; a++)
      v = _mm_add_epi16(v, _mm_loadu_si128((const __m128i*)(&net.ft_weight[added[a]][i])));
    _mm_storeu_si128((__m128i*)(dst + i), v);
  }
}

// Each 32-bit lane adds pairs of v * (v * w): v * w fits in 16 bits by the weights' bounds, and
// the 128 products a lane takes stay below 2^31 (128 * 255 * 255 * 127).
__attribute__((target("sse2"))) int output_sse2(const NnueNetwork& net, const int16_t* us,
                                                const int16_t* them) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_set1_epi16(NNUE_QA);
  __m128i sum = zero;
  for (int half = 0; half < 2; half++) {
    const int16_t* acc = half == 0 ? us : them;
    const int16_t* w = net.out_weight + half * NNUE_HIDDEN;
    for (int i = 0; i < NNUE_HIDDEN; i += 8) {
      __m128i v = _mm_loadu_si128((const __m128i*)(acc + i));
      v = _mm_min_epi16(_mm_max_epi16(v, zero), top);
      // The weight is multiplied in first because 255 * 255 = 65025 does not fit a signed 16-bit
      // lane, while 255 * 127 = 32385 does. Only the low 16 bits are kept, so a weight of 129
      // would already wrap; nnue_parse enforces the bound.
      const __m128i vw = _mm_mullo_epi16(v, _mm_loadu_si128((const __m128i*)(w + i)));
      sum = _mm_add_epi32(sum, _mm_madd_epi16(vw, v));
    }
  }
  int32_t lanes[4];
  _mm_storeu_si128((__m128i*)lanes, sum);
  // The cast makes the additions 64-bit: four lanes of up to about 1.06 * 10^9 could overflow an
  // int.
  return finish_output(net, (int64_t)lanes[0] + lanes[1] + lanes[2] + lanes[3]);
}

// ---- AVX2 -----------------------------------------------------------------------------------

__attribute__((target("avx2"))) void update_avx2(const NnueNetwork& net, const int16_t* src,
                                                 int16_t* dst, const int* removed,
                                                 int removed_count, const int* added,
                                                 int added_count) {
  // Here NNUE_HIDDEN must be a multiple of 16.
  for (int i = 0; i < NNUE_HIDDEN; i += 16) {
    __m256i v = _mm256_loadu_si256((const __m256i*)(src + i));
    for (int r = 0; r < removed_count; r++)
      v = _mm256_sub_epi16(v, _mm256_loadu_si256((const __m256i*)(&net.ft_weight[removed[r]][i])));
    for (int a = 0; a < added_count; a++)
      v = _mm256_add_epi16(v, _mm256_loadu_si256((const __m256i*)(&net.ft_weight[added[a]][i])));
    _mm256_storeu_si256((__m256i*)(dst + i), v);
  }
}

// As output_sse2 in eight lanes of 64 products each.
__attribute__((target("avx2"))) int output_avx2(const NnueNetwork& net, const int16_t* us,
                                                const int16_t* them) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i top = _mm256_set1_epi16(NNUE_QA);
  __m256i sum = zero;
  for (int half = 0; half < 2; half++) {
    const int16_t* acc = half == 0 ? us : them;
    const int16_t* w = net.out_weight + half * NNUE_HIDDEN;
    for (int i = 0; i < NNUE_HIDDEN; i += 16) {
      __m256i v = _mm256_loadu_si256((const __m256i*)(acc + i));
      v = _mm256_min_epi16(_mm256_max_epi16(v, zero), top);
      const __m256i vw = _mm256_mullo_epi16(v, _mm256_loadu_si256((const __m256i*)(w + i)));
      // The pairs are formed within each 128-bit half, but which lane a product lands in is
      // irrelevant, since all eight are added at the end.
      sum = _mm256_add_epi32(sum, _mm256_madd_epi16(vw, v));
    }
  }
  int32_t lanes[8];
  _mm256_storeu_si256((__m256i*)lanes, sum);
  int64_t total = 0;
  for (int32_t lane : lanes) total += lane;
  return finish_output(net, total);
}

#endif  // NNUE_X86

// Brings the accumulators of ply q up to date from the nearest ply before it that has them.
void bring_up_to_date(int q) {
  // Walks back to a computed ply, then forward again: if ply 3 is computed and ply 5 is asked for,
  // 4 and then 5 are filled. This relies on nnue_reset_line having left a computed base at or
  // below q, and on each move since then having been recorded.
  int k = q;
  while (!nnue_ply[k].computed) {
    k--;
    ENGINE_ASSERT(k >= 0);
  }
  for (k++; k <= q; k++) {
    NnuePly& change = nnue_ply[k];
    // Two entries suffice, as nnue_record_move notes at most two men leaving and two arriving.
    int removed[2], added[2];
    for (int p = 0; p < 2; p++) {
      for (int r = 0; r < change.removed_count; r++)
        removed[r] = p == WHITE ? change.removed[r] : other_perspective(change.removed[r]);
      for (int a = 0; a < change.added_count; a++)
        added[a] = p == WHITE ? change.added[a] : other_perspective(change.added[a]);
      nnue_update(nnue_network, nnue_stack[k - 1].values[p], nnue_stack[k].values[p], removed,
                  change.removed_count, added, change.added_count, nnue_path);
    }
    // Set once both perspectives are written, so later moves tried from this ply start from it
    // without repeating the work.
    change.computed = true;
  }
}

}  // namespace

bool nnue_path_available(int path) {
  if (path == NNUE_PATH_PLAIN) return true;
#if NNUE_X86
  // GCC needs this before __builtin_cpu_supports if the call can come ahead of the static
  // constructors; repeating it does no harm.
  __builtin_cpu_init();
  if (path == NNUE_PATH_SSE2) return __builtin_cpu_supports("sse2");
  if (path == NNUE_PATH_AVX2) return __builtin_cpu_supports("avx2");
#endif
  return false;
}

int nnue_best_path() {
  // Counts down from AVX2, so the path constants must be consecutive with the preferred path
  // highest.
  for (int path = NNUE_PATH_AVX2; path > NNUE_PATH_PLAIN; path--)
    if (nnue_path_available(path)) return path;
  return NNUE_PATH_PLAIN;
}

int nnue_output(const NnueNetwork& net, const int16_t* us, const int16_t* them, int path) {
#if NNUE_X86
  // The caller must pass a path for which nnue_path_available is true; otherwise the processor may
  // meet instructions it lacks. Any other value falls through to plain.
  if (path == NNUE_PATH_AVX2) return output_avx2(net, us, them);
  if (path == NNUE_PATH_SSE2) return output_sse2(net, us, them);
#endif
  (void)path;
  return output_plain(net, us, them);
}

void nnue_update(const NnueNetwork& net, const int16_t* src, int16_t* dst, const int* removed,
                 int removed_count, const int* added, int added_count, int path) {
#if NNUE_X86
  if (path == NNUE_PATH_AVX2) {
    update_avx2(net, src, dst, removed, removed_count, added, added_count);
    return;
  }
  if (path == NNUE_PATH_SSE2) {
    update_sse2(net, src, dst, removed, removed_count, added, added_count);
    return;
  }
#endif
  (void)path;
  update_plain(net, src, dst, removed, removed_count, added, added_count);
}

void nnue_refresh(const NnueNetwork& net, NnueAccumulator* acc) {
  // Summed from the board alone, without the recorded changes, which is why the checks can use it
  // to verify the kept accumulators.
  int sums[2][NNUE_HIDDEN];
  for (auto& side : sums)
    for (int i = 0; i < NNUE_HIDDEN; i++) side[i] = net.ft_bias[i];
  for (int sq = 0; sq < 64; sq++) {
    const int type = board_piece[sq];
    if (type == NO_PIECE) continue;
    for (int p = 0; p < 2; p++) {
      const int16_t* row = net.ft_weight[nnue_feature(p, board_color[sq], type, sq)];
      for (int i = 0; i < NNUE_HIDDEN; i++) sums[p][i] += row[i];
    }
  }
  for (int p = 0; p < 2; p++)
    for (int i = 0; i < NNUE_HIDDEN; i++) acc->values[p][i] = (int16_t)sums[p][i];
}

void nnue_reset_line() {
  // Must come first, as the refresh below reads nnue_network.
  nnue_prepare();
  ENGINE_ASSERT(search_ply >= 0 && search_ply < MAX_PLY);
  // Results left from an earlier line would otherwise stop the walk in bring_up_to_date too soon.
  for (int k = search_ply + 1; k < MAX_PLY + 2; k++) nnue_ply[k].computed = false;
  nnue_refresh(nnue_network, &nnue_stack[search_ply]);
  nnue_ply[search_ply].computed = true;
  nnue_ply[search_ply].removed_count = 0;
  nnue_ply[search_ply].added_count = 0;
}

void nnue_record_move(Move m) {
  ENGINE_ASSERT(search_ply >= 0 && search_ply + 1 < MAX_PLY + 2);
  // Only notes the change. The man on the from square, the man captured and the side moving are
  // read from the board, so the call must come before the move is made and before search_ply
  // advances.
  NnuePly& change = nnue_ply[search_ply + 1];
  change.computed = false;
  // With nothing removed or added, the accumulators are later copied unchanged; only the side to
  // move, and so the order of the halves, differs.
  if (m == NULL_MOVE) {
    change.removed_count = 0;
    change.added_count = 0;
    return;
  }
  const int s = side_to_move;
  const int from = move_from(m);
  const int to = move_to(m);
  change.removed_count = 1;
  change.added_count = 1;
  if (m & (MOVE_CASTLE_SHORT | MOVE_CASTLE_LONG)) {
    // The rook goes from its corner to the square the king crossed.
    const bool is_short = (m & MOVE_CASTLE_SHORT) != 0;
    // With the king landing on 6 the rook goes from 7 to 5; with the king landing on 2 it goes
    // from 0 to 3.
    const int rook_from = is_short ? to + 1 : to - 2;
    const int rook_to = is_short ? to - 1 : to + 1;
    change.removed[0] = (int16_t)nnue_feature(WHITE, s, KING, from);
    change.added[0] = (int16_t)nnue_feature(WHITE, s, KING, to);
    change.removed[1] = (int16_t)nnue_feature(WHITE, s, ROOK, rook_from);
    change.added[1] = (int16_t)nnue_feature(WHITE, s, ROOK, rook_to);
    change.removed_count = 2;
    change.added_count = 2;
    return;
  }
  // move_piece is the man that arrives: the new one for a promotion.
  change.removed[0] = (int16_t)nnue_feature(WHITE, s, board_piece[from], from);
  change.added[0] = (int16_t)nnue_feature(WHITE, s, move_piece(m), to);
  if (m & MOVE_EN_PASSANT) {
    // The captured pawn stands one step behind the target square, which is itself empty, so this
    // case is tested before the ordinary capture. With a step of 8, a pawn landing on 43 takes the
    // one on 35.
    change.removed[1] = (int16_t)nnue_feature(WHITE, 1 - s, PAWN, to - pawn_step[s]);
    change.removed_count = 2;
  } else if (m & MOVE_CAPTURE) {
    change.removed[1] = (int16_t)nnue_feature(WHITE, 1 - s, board_piece[to], to);
    change.removed_count = 2;
  }
}

int nnue_evaluate_raw() {
  const int q = search_ply;
  bring_up_to_date(q);
  const NnueAccumulator& acc = nnue_stack[q];
  const int s = side_to_move;
  const int score = nnue_output(nnue_network, acc.values[s], acc.values[1 - s], nnue_path);
#ifdef VELMORA_CHECKS
  {
    static thread_local NnueAccumulator fresh;
    nnue_refresh(nnue_network, &fresh);
    // Comparing the accumulators as well as the score also catches a wrong change that clipping
    // would hide from the output.
    if (memcmp(fresh.values, acc.values, sizeof fresh.values) != 0)
      assert_failed(__FILE__, __LINE__, "the kept accumulators differ from the computed ones");
    if (output_plain(nnue_network, fresh.values[s], fresh.values[1 - s]) != score)
      assert_failed(__FILE__, __LINE__, "the network's output differs from the plain one");
  }
#endif
  return score;
}

int nnue_evaluate() {
  const int v = nnue_evaluate_raw();
  // Scores beyond the limit on either side become the limit itself; nnue_evaluate_raw gives the
  // unclamped value.
  return v > NNUE_SCORE_LIMIT ? NNUE_SCORE_LIMIT : v < -NNUE_SCORE_LIMIT ? -NNUE_SCORE_LIMIT : v;
}

int nnue_evaluate_scratch(const NnueNetwork& net) {
  static thread_local NnueAccumulator acc;
  // Uses neither the line's stacks nor nnue_network, so it needs no nnue_reset_line and can score
  // the board with any filled network. The result is not clamped.
  nnue_refresh(net, &acc);
  const int s = side_to_move;
  return output_plain(net, acc.values[s], acc.values[1 - s]);
}
