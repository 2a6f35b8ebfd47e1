// Move ordering scores, the history and killer tables, selection and quicksort, the move picker.
#include "search/ordering.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "position/check.h"
#include "position/tables.h"
#include "search/line_tree.h"
#include "search/reference.h"
#include "search/search.h"

thread_local int32_t history[32][64];
thread_local Move killer[MAX_PLY];
thread_local Move pv_killer[MAX_PLY];

void clear_ordering() {
  memset(history, 0, sizeof history);
  memset(killer, 0, sizeof killer);
  memset(pv_killer, 0, sizeof pv_killer);
}

// Most valuable victim first, then the least valuable attacker (by type number); taking back on
// the square where the opponent just arrived goes before an equal capture elsewhere.
int capture_score(Move m, Move prev) {
  int score = 0;
  if (m & MOVE_CAPTURE) {
    if (m & MOVE_EN_PASSANT) {
      score = EN_PASSANT_SCORE;
    } else {
      score = piece_value[board_piece[move_to(m)]] - move_piece(m);
      if (move_to(m) == move_to(prev)) score += RECAPTURE_BONUS;
    }
  }
  if (is_promotion(m)) score += piece_value[move_piece(m)];
  return score;
}

int good_move_score(Move m, Move prev, Move tt_move) {
  int score = capture_score(m, prev);
  if (m == tt_move) score += TT_MOVE_BONUS;
  if (m == killer[search_ply]) score += KILLER_BONUS;
  if (m == pv_killer[search_ply]) score += PV_KILLER_BONUS;
  return score;
}

#if defined(__SSE2__)
static inline bool is_good_move(Move g, Move tt_move, Move killer_move, Move pv_killer_move) {
  return (g & (MOVE_CAPTURE | MOVE_PROMOTION)) || g == tt_move || g == killer_move ||
         g == pv_killer_move;
}

// Four moves at a time: one mask of the good ones among them, then the good ones in order. The
// mask takes each lane's sign bit: the promotion bit is bit 31 of the move word, and the word
// shifted left by one brings the capture bit (bit 30) there; an equality test sets every bit of
// a lane. A swap touches only the move at hand and places before it, so the mask of the moves
// after it in the group still holds.
static int gather_good_moves_by_groups(int lo, int end, Move tt_move, Move killer_move,
                                       Move pv_killer_move, Move prev) {
  const __m128i tt_word = _mm_set1_epi32((int)tt_move);
  const __m128i killer_word = _mm_set1_epi32((int)killer_move);
  const __m128i pv_killer_word = _mm_set1_epi32((int)pv_killer_move);
  int good_end = lo;
  int i = lo;
  for (; i + 4 <= end; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(move_list + i));
    const __m128i flags = _mm_or_si128(v, _mm_slli_epi32(v, 1));  // promotion or capture
    const __m128i equal = _mm_or_si128(
        _mm_cmpeq_epi32(v, tt_word),
        _mm_or_si128(_mm_cmpeq_epi32(v, killer_word), _mm_cmpeq_epi32(v, pv_killer_word)));
    int mask = _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(flags, equal)));
    while (mask != 0) {
      const int k = i + __builtin_ctz((unsigned)mask);
      mask &= mask - 1;
      move_score[k] = good_move_score(move_list[k], prev, tt_move);
      swap_moves(k, good_end++);
    }
  }
  for (; i < end; i++) {
    const Move g = move_list[i];
    if (is_good_move(g, tt_move, killer_move, pv_killer_move)) {
      move_score[i] = good_move_score(g, prev, tt_move);
      swap_moves(i, good_end++);
    }
  }
  return good_end;
}
#else
static int gather_good_moves_by_groups(int lo, int end, Move tt_move, Move killer_move,
                                       Move pv_killer_move, Move prev) {
  return gather_good_moves_reference(lo, end, tt_move, killer_move, pv_killer_move, prev);
}
#endif

int gather_good_moves(int lo, int end, Move tt_move, Move killer_move, Move pv_killer_move,
                      Move prev) {
#ifdef VELMORA_CHECKS
  // The same list gathered one move after the other: the same good moves, order and scores.
  static thread_local ListCopy before, fast;
  list_copy_take(before, lo, end);
  const int good_end = gather_good_moves_by_groups(lo, end, tt_move, killer_move, pv_killer_move,
                                                   prev);
  list_copy_take(fast, lo, end);
  list_copy_put_back(before);
  ENGINE_ASSERT(good_end ==
                gather_good_moves_reference(lo, end, tt_move, killer_move, pv_killer_move, prev));
  ENGINE_ASSERT(list_copy_matches(fast));
  return good_end;
#else
  return gather_good_moves_by_groups(lo, end, tt_move, killer_move, pv_killer_move, prev);
#endif
}

// Bases of the quiet-move bands below, best first, a million apart.
constexpr int32_t BAND_FORWARD = -2143483648;
constexpr int32_t BAND_SHORT_RETREAT = -2144483648;
constexpr int32_t BAND_LONG_RETREAT = -2145483648;
constexpr int32_t BAND_REVISIT = -2146483648;

// Quiet moves: a learned history score first; then four negative bands, each a million wide:
// forward (or sideways toward the h-file), short retreats and sideways moves, long retreats, and
// returns to squares the man has already stood on. Within the first two bands men further back
// go first, in the third men further forward.
void score_moves(int side, int first, int last) {
  for (int i = first; i <= last; i++) {
    Move m = move_list[i];
    int from = move_from(m);
    int to = move_to(m);
    int slot = board_slot[from];
    int h = history[slot][to];
    if (h > 0) {
      move_score[i] = h;
      continue;
    }
    int visits = visit_count[slot][to];
    if (visits > 0) {
      move_score[i] = BAND_REVISIT - visits;
      continue;
    }
    int f = side == BLACK ? from : mirror_square[from];
    int t = side == BLACK ? to : mirror_square[to];
    int d = t - f;
    int b = (63 - f) * 128;
    if (d > 0) {
      move_score[i] = BAND_FORWARD + b + d;
    } else if (d >= -6) {
      move_score[i] = BAND_SHORT_RETREAT + b + d;
    } else {
      move_score[i] = BAND_LONG_RETREAT - b + d;
    }
  }
}

// Hoare partitioning on the middle element; recursion on the left part, a loop on the right.
void sort_moves(int lo, int hi) {
  while (lo < hi) {
    int32_t pivot = move_score[(lo + hi) / 2];
    int i = lo;
    int j = hi;
    for (;;) {
      while (move_score[i] > pivot) i++;
      while (move_score[j] < pivot) j--;
      if (i > j) break;
      swap_moves(i, j);
      i++;
      j--;
      if (i >= j) break;
    }
    sort_moves(lo, j);
    if (hi <= i) return;
    lo = i;
  }
}

#if defined(__SSE2__)
// Four scores at a time: the highest score first, as a lane-wise maximum over the groups of four
// from the front and a last group read from the range's end (it may overlap the one before),
// then the first index that holds it, the groups read front to back. Short ranges go by the
// plain scan.
//
// SSE2 has no maximum of 32-bit integers (SSE4.1 brought it), so a maximum is a blend:
// top ^ (greater & (v ^ top)) is v in the lanes where the comparison set every bit and top in
// the others. Two shuffles then bring every lane's maximum to all four: 0x4E (lanes 2 3 0 1)
// swaps the two halves, 0xB1 (lanes 1 0 3 2) the neighbours within each half.
static int best_score_index(int lo, int hi) {
  const int n = hi - lo + 1;
  if (n < 6) return best_score_index_reference(lo, hi);
  const int32_t* s = move_score + lo;
  __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 4));
  for (int i = 0; i < n - 4; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i greater = _mm_cmpgt_epi32(v, top);
    top = _mm_xor_si128(top, _mm_and_si128(greater, _mm_xor_si128(v, top)));
  }
  __m128i other = _mm_shuffle_epi32(top, 0x4E);
  top = _mm_xor_si128(top, _mm_and_si128(_mm_cmpgt_epi32(other, top), _mm_xor_si128(other, top)));
  other = _mm_shuffle_epi32(top, 0xB1);
  top = _mm_xor_si128(top, _mm_and_si128(_mm_cmpgt_epi32(other, top), _mm_xor_si128(other, top)));
  int i = 0;
  int mask;
  for (;; i += 4) {
    if (i > n - 4) i = n - 4;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    mask = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, top)));
    if (mask != 0) break;
  }
  return lo + i + __builtin_ctz((unsigned)mask);
}
#else
static int best_score_index(int lo, int hi) { return best_score_index_reference(lo, hi); }
#endif

void select_best(int lo, int hi) {
  ENGINE_ASSERT(lo >= 0 && lo <= hi && hi < MOVE_LIST_SIZE);
  const int best = best_score_index(lo, hi);
  ENGINE_ASSERT(best == best_score_index_reference(lo, hi));
  if (best != lo) swap_moves(lo, best);
}

// A move inside the window gains 2, a cut-off move 1; a move that proves a mate gains 4 more.
void history_bonus(Move m, int v, int beta) {
  int32_t& h = history[board_slot[move_from(m)]][move_to(m)];
  h += (v < beta ? 1 : 0) + (v > SCORE_MATE_BOUND ? 5 : 1);
  if (h > HISTORY_MAX) h = HISTORY_MAX;
}

Move picker_next_stage(MovePicker& p, int alpha) {
  switch (p.stage) {
    case PICK_TREE:
      if (p.tree_cursor != NO_NODE && p.next < p.end) {
        const Move want = line_tree.nodes[p.tree_cursor].move;
        for (int j = p.next; j < p.end; j++) {
          if (move_list[j] != want) continue;
          swap_moves(p.next, j);
          p.tree_cursor = line_tree.nodes[p.tree_cursor].next;
          return move_list[p.next++];
        }
      }
      if (p.tree_only) break;
      // The good moves, gathered to the front with their scores: more than 30 are sorted at
      // once, fewer selected from move by move.
      p.stage = PICK_GOOD;
      p.run_end = gather_good_moves(p.next, p.end, p.tt_move, killer[search_ply],
                                    pv_killer[search_ply], p.prev_move);
      p.sorted = p.run_end - p.next > 30;
      if (p.sorted) sort_moves(p.next, p.run_end - 1);
      if (p.next < p.run_end) return picker_take(p);
      [[fallthrough]];
    case PICK_GOOD:
      // The quiet moves: sorted when there are more than 50 and alpha stands more than 400
      // above the material balance, where a quiet move rarely raises alpha and most of them
      // will be searched, so that one sort costs less than a selection for each.
      p.stage = PICK_QUIET;
      p.run_end = p.end;
      if (p.next < p.end) score_moves(side_to_move, p.next, p.end - 1);
      p.sorted = p.end - p.next > 50 &&
                 alpha > material[side_to_move] - material[side_waiting] + 400;
      if (p.sorted) sort_moves(p.next, p.end - 1);
      if (p.next < p.run_end) return picker_take(p);
      break;
    default: break;
  }
  p.stage = PICK_DONE;
  return 0;
}
