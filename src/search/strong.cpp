// The strong search: iterative deepening with aspiration windows over a principal variation
// search that prunes and reduces, and its own quiescence search. See strong.h.
#include "search/strong.h"

#include <cmath>
#include <cstring>

#include "eval/evaluate.h"
#include "nnue/nnue.h"
#include "position/attack.h"
#include "position/makemove.h"
#include "position/movegen.h"
#include "position/tables.h"
#include "search/line_tree.h"
#include "search/ordering.h"
#include "search/search.h"
#include "search/threads.h"
#include "search/tt.h"

int search_mode = SEARCH_CLASSIC;
int strong_eval = STRONG_EVAL_DEFAULT_IS_NETWORK ? STRONG_EVAL_NETWORK : STRONG_EVAL_HANDWRITTEN;

// Each technique can be left out of a build, to measure what it gains: -DVELMORA_STRONG_WITHOUT=
// the sum of the TECHNIQUE_* bits to leave out (0, every technique, in the engine as shipped).
#ifndef VELMORA_STRONG_WITHOUT
#define VELMORA_STRONG_WITHOUT 0
#endif

namespace {

enum : unsigned {
  TECHNIQUE_NULL_MOVE = 1,
  TECHNIQUE_REDUCTIONS = 2,
  TECHNIQUE_ASPIRATION = 4,
  TECHNIQUE_CHECK_EXTENSION = 8,
  TECHNIQUE_FUTILITY = 16,  // futility and reverse futility
  TECHNIQUE_KILLERS_HISTORY = 32,
  TECHNIQUE_EXCHANGES = 64,       // static exchange evaluation for ordering and pruning
  TECHNIQUE_KEEP_TABLE = 128,     // the table and the history kept from move to move
  TECHNIQUE_MOVE_COUNT = 256,     // late quiet moves near the leaves left out
  TECHNIQUE_IID_REDUCTION = 512,  // a ply less where the table knows no move
  TECHNIQUE_CLOCK_SHARE = 1024,   // a known clock shared out by the search's own rule
};
constexpr bool uses(unsigned technique) { return (VELMORA_STRONG_WITHOUT & technique) == 0; }

// Counts a node as clock_stop does, and stops the search once the limit's nodes are spent: at
// once, where the classic search looks at the limit only at its clock polls.
inline bool strong_stop() {
  if (clock_stop()) return true;
  if (search_node_limit == 0 || node_count < search_node_limit) return false;
  time_up = 1;
  return true;
}

// ---- Tables of one search ---------------------------------------------------------------------

// Two killers per ply: the last quiet moves there that caused a cut-off, newest first.
thread_local Move killers[MAX_PLY + 2][2];
// Quiet-move history [side][from][to], kept within +-HISTORY_LIMIT by its update.
thread_local int32_t quiet_history[2][64][64];
constexpr int32_t HISTORY_LIMIT = 16384;
// The principal line found at each ply: line[ply][ply ..] ended by 0.
thread_local Move line[MAX_PLY + 2][MAX_PLY + 2];
// The static score at each ply (-SCORE_INFINITE in check), to tell whether the side to move is
// doing better than two plies before.
thread_local int static_at[MAX_PLY + 2];
// The quiet moves tried at each ply before the one that cut off (their history is lowered).
constexpr int QUIETS_KEPT = 64;
thread_local Move quiets_tried[MAX_PLY + 2][QUIETS_KEPT];
// Late-move reductions by remaining depth and move number.
int8_t reduction_table[64][64];
bool reduction_table_ready = false;

// Ordering bands: the transposition move, then winning and even captures, the killers, the
// quiet moves by history, and the losing captures last.
constexpr int32_t ORDER_TT = 1 << 28;
constexpr int32_t ORDER_GOOD_CAPTURE = 1 << 24;
constexpr int32_t ORDER_KILLER = 1 << 20;
constexpr int32_t ORDER_BAD_CAPTURE = -(1 << 24);

// Margins in centipawns.
constexpr int FUTILITY_MARGIN = 90;          // per ply of depth left, for quiet moves
constexpr int REVERSE_FUTILITY_MARGIN = 85;  // per ply of depth left, for the static score
constexpr int DELTA_MARGIN = 200;            // a capture in quiescence that cannot reach alpha
constexpr int ASPIRATION_WINDOW = 30;

void prepare_reductions() {
  if (reduction_table_ready) return;
  for (int d = 0; d < 64; d++) {
    for (int m = 0; m < 64; m++) {
      double r = d == 0 || m == 0 ? 0.0 : 0.75 + std::log((double)d) * std::log((double)m) / 2.25;
      reduction_table[d][m] = (int8_t)(r < 0 ? 0 : r);
    }
  }
  reduction_table_ready = true;
}

// Before each search: the killers go, and the history goes too or, when it is kept, counts half.
void clear_strong_tables() {
  memset(killers, 0, sizeof killers);
  if (uses(TECHNIQUE_KEEP_TABLE)) {
    for (auto& side : quiet_history)
      for (auto& from : side)
        for (int32_t& h : from) h /= 2;
  } else {
    memset(quiet_history, 0, sizeof quiet_history);
  }
  line[0][0] = 0;
}

}  // namespace

void strong_forget() {
  memset(killers, 0, sizeof killers);
  memset(quiet_history, 0, sizeof quiet_history);
  memset(line, 0, sizeof line);
  memset(static_at, 0, sizeof static_at);
  memset(quiets_tried, 0, sizeof quiets_tried);
  tt_clear();
}

namespace {

inline bool is_quiet(Move m) { return (m & (MOVE_CAPTURE | MOVE_PROMOTION)) == 0; }

// ---- The static score and the moves of the line ---------------------------------------------

// Whether this search scores with the network: strong_eval taken once at the start of the search.
thread_local bool network_on = false;
static_assert(NNUE_SCORE_LIMIT < SCORE_MATE_BOUND / 2, "network scores stay clear of the mates");

// The static score of the current position for the side to move. The network's score is
// clamped far from the mate scores, and its accumulators follow the line through play() below.
inline int static_score_of(int alpha, int beta) {
  if (network_on) return nnue_evaluate();
  return evaluate(alpha, beta);
}

// make_move for the strong search: the network first notes what the move changes (every move
// of the line, null moves too, goes through here; unmaking needs nothing, as each ply keeps its
// own accumulators).
inline void play(Move m) {
  if (network_on) nnue_record_move(m);
  make_move(m);
}

// The history update toward `bonus` (negative for a malus), kept within the limit by gravity.
inline void history_update(int side, Move m, int bonus) {
  int32_t& h = quiet_history[side][move_from(m)][move_to(m)];
  h += bonus - h * (bonus < 0 ? -bonus : bonus) / HISTORY_LIMIT;
}

// Mate scores count plies from the root; the table holds them counted from the node.
inline int score_to_table(int v, int ply) {
  if (v > SCORE_MATE_BOUND) return v + ply;
  if (v < -SCORE_MATE_BOUND) return v - ply;
  return v;
}
inline int score_from_table(int v, int ply) {
  if (v > SCORE_MATE_BOUND) return v - ply;
  if (v < -SCORE_MATE_BOUND) return v + ply;
  return v;
}

// Repetition and the fifty-move rule, for the position after the last move of the line: a
// position that recurs inside the search (or is the root) is a draw at once, one from the game
// before the root needs two earlier occurrences; a hundred reversible half-moves in a row are a
// draw. Positions match when their men and side to move do.
bool is_draw_by_rule() {
  const int last = game_ply + search_ply - 1;  // the move that led here
  const Move irreversible = MOVE_CAPTURE | MOVE_PROMOTION | MOVE_CASTLE_SHORT | MOVE_CASTLE_LONG;
  int reversible = 0;
  bool seen = false;
  for (int k = last; k >= 0; k--) {
    const Move m = move_history[k];
    if (m == NULL_MOVE || (m & irreversible) || move_piece(m) == PAWN) return false;
    if (++reversible >= 100) return true;
    // key_history[k - 1] is the position before move k; it has the side to move of now when
    // an even number of moves lies between.
    if (k >= 1 && ((last - k) & 1) == 1 && key_history[k - 1] == hash_key) {
      if (seen || k - 1 >= game_ply - 1) return true;
      seen = true;
    }
  }
  return false;
}

}  // namespace

const bool strong_shares_clock = uses(TECHNIQUE_CLOCK_SHARE);

// ---- Static exchange evaluation ------------------------------------------------------------

int static_exchange(Move m) {
  const int from = move_from(m);
  const int to = move_to(m);
  int gain[40];
  int depth = 0;
  Bitboard occupied = side_bb[0] | side_bb[1];
  int captured;
  if (m & MOVE_EN_PASSANT) {
    captured = PAWN;
    occupied ^= square_bit(to - pawn_step[side_to_move]);  // the pawn taken stands behind `to`
  } else {
    captured = board_piece[to];
  }
  gain[0] = captured != NO_PIECE ? piece_value[captured] : 0;
  int on_square = board_piece[from];  // the man that now stands on `to`
  if (is_promotion(m)) {
    on_square = move_piece(m);
    gain[0] += piece_value[on_square] - piece_value[PAWN];
  }
  occupied ^= square_bit(from);
  int side = side_waiting;
  for (;;) {
    // A man taken off the board is still in side_bb: the occupied squares leave it out.
    const Bitboard attackers = attackers_to(to, side, occupied) & occupied;
    if (attackers == 0) break;
    int type = PAWN;
    Bitboard bb = 0;
    for (; type <= KING; type++) {
      bb = attackers & type_bb[type];
      if (bb) break;
    }
    depth++;
    if (depth >= 39) break;
    gain[depth] = piece_value[on_square] - gain[depth - 1];
    // Neither side gains by going on: stop early.
    if ((-gain[depth - 1] > gain[depth] ? -gain[depth - 1] : gain[depth]) < 0) break;
    if (type == KING && (attackers_to(to, 1 - side, occupied ^ (bb & -bb)) & occupied)) {
      // The king cannot take a defended man.
      depth--;
      break;
    }
    occupied ^= bb & -bb;
    on_square = type;
    side = 1 - side;
  }
  while (depth > 0) {
    const int keep = -gain[depth - 1] > gain[depth] ? -gain[depth - 1] : gain[depth];
    gain[depth - 1] = -keep;
    depth--;
  }
  return gain[0];
}

namespace {

// ---- Quiescence -------------------------------------------------------------------------------

int strong_quiesce(int alpha, int beta, int in_check) {
  const int ply = search_ply;
  // The classic search's entry checks: a ply inside the arrays, a window, and the caller's
  // check state the position's.
  ENGINE_ASSERT(ply >= 0 && ply <= MAX_SEARCH_PLY);
  ENGINE_ASSERT(alpha < beta);
  ENGINE_ASSERT(in_check == (int)square_attacked_by(king_square[side_to_move], side_waiting));
  if (strong_stop()) return 0;
  if (ply >= MAX_SEARCH_PLY) return static_score_of(alpha, beta);
  const int start = ply_list_start[ply];
  if (start > MOVE_LIST_SIZE - MAX_PLY_MOVES) return static_score_of(alpha, beta);

  int best;
  if (in_check) {
    // Every evasion, or mate.
    if (!generate_evasions()) return SCORE_INFINITE - ply;
    best = ply - SCORE_MATED;
  } else {
    best = static_score_of(alpha, beta);
    if (best >= beta) return best;
    if (best > alpha) alpha = best;
    if (!generate_captures()) return SCORE_INFINITE - ply;
  }
  const int end = ply_list_start[ply + 1];
  const int stand = best;
  const int abs_ply = game_ply + ply;
  const Move prev = abs_ply >= 1 ? move_history[abs_ply - 1] : NULL_MOVE;
  for (int i = start; i < end; i++) move_score[i] = capture_score(move_list[i], prev);

  for (int i = start; i < end; i++) {
    select_best(i, end - 1);
    const Move m = move_list[i];
    if (!in_check && !is_promotion(m)) {
      const int victim = (m & MOVE_EN_PASSANT) ? PAWN : board_piece[move_to(m)];
      if (stand + piece_value[victim] + DELTA_MARGIN <= alpha) continue;
      if (uses(TECHNIQUE_EXCHANGES) && static_exchange(m) < 0) continue;
    }
    play(m);
    if (!in_check && move_exposed_king(m)) {
      unmake_move(m);
      continue;
    }
    const int v = -strong_quiesce(-beta, -alpha, move_gives_check(m));
    unmake_move(m);
    if (time_up) return 0;
    if (v > best) {
      best = v;
      if (v > alpha) {
        alpha = v;
        if (v >= beta) break;
      }
    }
  }
  return best;
}

// ---- The search -------------------------------------------------------------------------------

// Scores the node's list move_list[start .. end - 1] for the strong order.
void score_node_moves(int start, int end, Move tt_move, Move prev) {
  const int ply = search_ply;
  const int side = side_to_move;
  for (int i = start; i < end; i++) {
    const Move m = move_list[i];
    int32_t s;
    if (m == tt_move) {
      s = ORDER_TT;
    } else if (!is_quiet(m)) {
      const int c = capture_score(m, prev);
      const bool losing = uses(TECHNIQUE_EXCHANGES) && static_exchange(m) < 0;
      s = (losing ? ORDER_BAD_CAPTURE : ORDER_GOOD_CAPTURE) + c;
    } else if (!uses(TECHNIQUE_KILLERS_HISTORY)) {
      s = 0;
    } else if (m == killers[ply][0]) {
      s = ORDER_KILLER;
    } else if (m == killers[ply][1]) {
      s = ORDER_KILLER - 1;
    } else {
      s = quiet_history[side][move_from(m)][move_to(m)];
    }
    move_score[i] = s;
  }
}

// Copies the child's principal line behind m into this ply's line.
inline void record_line(int ply, Move m) {
  line[ply][ply] = m;
  int k = ply + 1;
  for (; k <= PV_LAST_PLY && line[ply + 1][k] != 0; k++) line[ply][k] = line[ply + 1][k];
  line[ply][k] = 0;
}

int strong_search(int alpha, int beta, int depth, int in_check, bool null_allowed) {
  const int ply = search_ply;
  // As in strong_quiesce. A node at MAX_SEARCH_PLY returns its static score, so no child of
  // it is ever searched.
  ENGINE_ASSERT(ply >= 0 && ply <= MAX_SEARCH_PLY);
  ENGINE_ASSERT(alpha < beta);
  ENGINE_ASSERT(in_check == (int)square_attacked_by(king_square[side_to_move], side_waiting));
  line[ply][ply] = 0;
  if (depth < 1) return strong_quiesce(alpha, beta, in_check);
  if (strong_stop()) return 0;
  if (ply >= MAX_SEARCH_PLY) return static_score_of(alpha, beta);
  const int start = ply_list_start[ply];
  ply_list_start[ply + 1] = start;  // no moves here yet: a null move's reply lists begin here
  if (start > MOVE_LIST_SIZE - MAX_PLY_MOVES) return static_score_of(alpha, beta);
  const bool pv_node = beta - alpha > 1;

  // Draws by rule, and windows that no mate from here can change.
  if (is_draw_by_rule()) return 0;
  {
    const int mated_here = ply - SCORE_MATED;
    if (alpha < mated_here) alpha = mated_here;
    const int mate_next = SCORE_MATED - ply - 1;
    if (beta > mate_next) beta = mate_next;
    if (alpha >= beta) return alpha;
  }

  // The transposition table.
  Move tt_move = 0;
  if (const TTEntry* e = tt_bucket_find()) {
    tt_move = e->move;
    const int v = score_from_table(e->score, ply);
    if (!pv_node && e->depth >= depth &&
        (e->bound == TT_EXACT || (e->bound == TT_LOWER && v >= beta) ||
         (e->bound == TT_UPPER && v <= alpha))) {
      return v;
    }
  }

  const int side = side_to_move;
  const bool has_pieces = piece_count[side][KNIGHT] + piece_count[side][BISHOP] +
                              piece_count[side][ROOK] + piece_count[side][QUEEN] >
                          0;
  int static_score = -SCORE_INFINITE;
  bool improving = false;
  if (!in_check) {
    static_score = static_score_of(alpha, beta);
    improving = ply < 2 || static_at[ply - 2] == -SCORE_INFINITE ||
                static_score > static_at[ply - 2];
    const bool beta_is_mate = beta > SCORE_MATE_BOUND || beta < -SCORE_MATE_BOUND;
    // Reverse futility: far enough above beta that a few quiet plies will not bring it down.
    if (uses(TECHNIQUE_FUTILITY) && !pv_node && depth <= 6 && !beta_is_mate &&
        static_score - REVERSE_FUTILITY_MARGIN * depth >= beta) {
      return static_score;
    }
    // The null move: passing still holds beta, so a real move would too. Not with only pawns
    // left, where passing can be the better move (zugzwang).
    if (uses(TECHNIQUE_NULL_MOVE) && !pv_node && null_allowed && depth >= 2 && has_pieces &&
        !beta_is_mate && static_score >= beta) {
      int r = 3 + depth / 4 + (static_score - beta > 400 ? 1 : 0);
      play(NULL_MOVE);
      int v = -strong_search(-beta, -beta + 1, depth - 1 - r, 0, false);
      unmake_move(NULL_MOVE);
      if (time_up) return 0;
      if (v >= beta) return v > SCORE_MATE_BOUND ? beta : v;
    }
  }

  static_at[ply] = static_score;

  // Without a move from the table a deep node is searched a ply shallower: its order is a guess.
  if (uses(TECHNIQUE_IID_REDUCTION) && depth >= 4 && tt_move == 0) depth--;

  // The moves: legal in check, pseudo-legal otherwise.
  if (in_check) {
    if (!generate_evasions()) return SCORE_INFINITE - ply;
  } else {
    if (!generate_moves()) return SCORE_INFINITE - ply;
  }
  const int end = ply_list_start[ply + 1];
  const int abs_ply = game_ply + ply;
  const Move prev = abs_ply >= 1 ? move_history[abs_ply - 1] : NULL_MOVE;
  score_node_moves(start, end, tt_move, prev);

  const int alpha_before = alpha;
  int best = -SCORE_INFINITE;
  Move best_move = 0;
  int moves_searched = 0;
  int quiets = 0;
  for (int i = start; i < end; i++) {
    select_best(i, end - 1);
    const Move m = move_list[i];
    if ((m & (MOVE_CASTLE_SHORT | MOVE_CASTLE_LONG)) && !castle_is_legal(m)) continue;
    const bool quiet = is_quiet(m);
    play(m);
    if (!in_check && move_exposed_king(m)) {
      unmake_move(m);
      continue;
    }
    const int gives_check = move_gives_check(m);
    const bool killer = m == killers[ply][0] || m == killers[ply][1];

    // Futility near the leaves: a quiet move that cannot lift the static score to alpha.
    if (uses(TECHNIQUE_FUTILITY) && quiet && !in_check && !gives_check && !pv_node &&
        moves_searched > 0 && depth <= 3 && best > -SCORE_MATE_BOUND &&
        static_score + FUTILITY_MARGIN * depth + 60 <= alpha) {
      unmake_move(m);
      continue;
    }
    // Late quiet moves near the leaves, more of them when the side is doing better.
    if (uses(TECHNIQUE_MOVE_COUNT) && quiet && !in_check && !gives_check && !pv_node &&
        depth <= 4 && best > -SCORE_MATE_BOUND &&
        moves_searched >= (3 + depth * depth) / (improving ? 1 : 2)) {
      unmake_move(m);
      continue;
    }
    // Losing captures near the leaves.
    if (uses(TECHNIQUE_EXCHANGES) && !quiet && !in_check && !gives_check && !pv_node &&
        moves_searched > 0 && depth <= 2 && move_score[i] < 0 && best > -SCORE_MATE_BOUND) {
      unmake_move(m);
      continue;
    }
    moves_searched++;
    if (quiet && quiets < QUIETS_KEPT) quiets_tried[ply][quiets++] = m;

    // Checks are searched a ply deeper, while the line is not yet twice the iteration's depth.
    const int new_depth = depth - 1 +
                          (uses(TECHNIQUE_CHECK_EXTENSION) && gives_check && ply < 2 * root_depth
                               ? 1
                               : 0);
    int v;
    if (moves_searched == 1) {
      v = -strong_search(-beta, -alpha, new_depth, gives_check, true);
    } else {
      // Late quiet moves are searched shallower first, and again at full depth if they rise.
      int r = 0;
      if (uses(TECHNIQUE_REDUCTIONS) && depth >= 3 && quiet && !in_check && !gives_check &&
          !killer) {
        r = reduction_table[depth < 63 ? depth : 63][moves_searched < 63 ? moves_searched : 63];
        if (pv_node && r > 0) r--;
        if (quiet_history[side][move_from(m)][move_to(m)] < -HISTORY_LIMIT / 2) r++;
        if (r > new_depth - 1) r = new_depth - 1;
        if (r < 0) r = 0;
      }
      v = -strong_search(-alpha - 1, -alpha, new_depth - r, gives_check, true);
      if (v > alpha && r > 0) v = -strong_search(-alpha - 1, -alpha, new_depth, gives_check, true);
      if (v > alpha && v < beta) v = -strong_search(-beta, -alpha, new_depth, gives_check, true);
    }
    unmake_move(m);
    if (time_up) return 0;

    if (v > best) {
      best = v;
      if (v > alpha) {
        alpha = v;
        best_move = m;
        if (pv_node) record_line(ply, m);
        if (v >= beta) {
          if (quiet) {
            if (killers[ply][0] != m) {
              killers[ply][1] = killers[ply][0];
              killers[ply][0] = m;
            }
            const int bonus = depth * depth > 400 ? 400 : depth * depth;
            history_update(side, m, 8 * bonus);
            for (int q = 0; q < quiets - 1; q++)
              history_update(side, quiets_tried[ply][q], -8 * bonus);
          }
          break;
        }
      }
    }
  }

  // Nothing is pruned before a first move is searched: no move searched means no legal move.
  if (moves_searched == 0) return in_check ? ply - SCORE_MATED : 0;
  const int bound = best >= beta ? TT_LOWER : (best > alpha_before ? TT_EXACT : TT_UPPER);
  tt_bucket_store(score_to_table(best, ply), bound, depth,
                  best >= beta || bound == TT_EXACT ? best_move : 0);
  return best;
}

// Set while a further line of MultiPV is searched (by the main thread): the root's lines stay
// out of the line tree.
thread_local bool extra_root_line = false;

// One iteration at the root over move_list[0 .. n - 1] in its current order; the best move
// goes to the front. Returns the score, or a bound when it falls outside alpha..beta.
int strong_root(int n, int alpha, int beta, int depth) {
  ply_list_start[1] = n;
  static_at[0] = -SCORE_INFINITE;
  int best = -SCORE_INFINITE;
  for (int i = 0; i < n; i++) {
    const Move m = move_list[i];
    root_moves_taken = i + 1;
    root_move_searched = m;
    play(m);
    const int gives_check = move_gives_check(m);
    const int new_depth = depth - 1 + (uses(TECHNIQUE_CHECK_EXTENSION) && gives_check ? 1 : 0);
    int v;
    if (i == 0) {
      v = -strong_search(-beta, -alpha, new_depth, gives_check, true);
    } else {
      v = -strong_search(-alpha - 1, -alpha, new_depth, gives_check, true);
      if (v > alpha && v < beta) v = -strong_search(-beta, -alpha, new_depth, gives_check, true);
    }
    unmake_move(m);
    if (time_up) return best;
    if (v > best) best = v;
    if (v > alpha) {
      // The new best move goes to the front; the others keep their order.
      for (int k = i; k > 0; k--) move_list[k] = move_list[k - 1];
      move_list[0] = m;
      // A fail-high is shown too: the move that beats the window is the one to play if the
      // time runs out before the wider search ends.
      record_line(0, m);
      // The line tree and the output are the main thread's, and not a further line's of MultiPV.
      if (!thread_is_helper && !extra_root_line) {
        rebuild_root_line(line[0], v, depth);
        if (thinking_output) thinking_output();
      }
      if (v >= beta) return v;
      alpha = v;
    }
  }
  return best;
}

}  // namespace

// The millisecond clock. A time per move ends the search, and no iteration starts after
// ITERATION_BUDGET_PERCENT of it, since the next one would take longer than what is left. A
// share of a known clock is a target the search may pass up to the hard stop, with no
// iteration started after ITERATION_SHARE_PERCENT of the target. The whole-second clock of
// the classic search is held off.
static bool strong_budgeted = false;
static int64_t strong_iterations_until_ms = 0;

void strong_take_limits(const SearchLimits& limits) {
  strong_budgeted = search_depth_limit == 0 && limits.time_ms >= 0 && !limits.infinite;
  const int64_t budget_ms = strong_budgeted ? limits.time_ms : 0;
  strong_iterations_until_ms = budget_ms * ITERATION_BUDGET_PERCENT / 100;
  if (strong_budgeted && limits.clock_share) {
    strong_iterations_until_ms = budget_ms * ITERATION_SHARE_PERCENT / 100;
  } else if (strong_budgeted) {
    const int64_t end_ms = search_start_ms + budget_ms;
    if (search_deadline_ms == 0 || end_ms < search_deadline_ms) search_deadline_ms = end_ms;
  }
  move_time_cs = INT64_MAX / 4;
}

int strong_root_line(int n, int depth, Move* out) {
  extra_root_line = true;
  line[0][0] = 0;
  const int v = strong_root(n, -SCORE_INFINITE, SCORE_INFINITE, depth);
  extra_root_line = false;
  int k = 0;
  for (; k < MAX_PLY - 1 && line[0][k] != 0; k++) out[k] = line[0][k];
  out[k] = 0;
  return v;
}

namespace {

// The search's tables and the network's line for a new search of this thread.
void strong_prepare() {
  prepare_reductions();
  network_on = strong_eval == STRONG_EVAL_NETWORK;
  if (network_on) nnue_reset_line();
  clear_strong_tables();
}

// The iterations from first_depth to max_depth over the root list move_list[0 .. n - 1].
void strong_iterations(int n, int first_depth, int max_depth, const SearchLimits* limits) {
  int score = 0;
  for (int d = first_depth; d <= max_depth; d++) {
    root_depth = d;
    int delta = ASPIRATION_WINDOW;
    int alpha = -SCORE_INFINITE;
    int beta = SCORE_INFINITE;
    if (uses(TECHNIQUE_ASPIRATION) && d >= 5 && score > -SCORE_MATE_BOUND &&
        score < SCORE_MATE_BOUND) {
      alpha = score - delta;
      beta = score + delta;
    }
    int v;
    for (;;) {
      v = strong_root(n, alpha, beta, d);
      if (time_up) break;
      if (v <= alpha) {
        alpha = v - delta > -SCORE_INFINITE ? v - delta : -SCORE_INFINITE;
      } else if (v >= beta) {
        beta = v + delta < SCORE_INFINITE ? v + delta : SCORE_INFINITE;
      } else {
        break;
      }
      delta *= 2;
      if (delta > 1000) {
        alpha = -SCORE_INFINITE;
        beta = SCORE_INFINITE;
      }
    }
    if (time_up) break;
    score = v;
    if (limits && limits->multipv > 1) {
      search_extra_lines(n, d, limits->multipv);
      if (time_up) break;
    }
    if (d > 6 && (v > SCORE_MATE_BOUND || v < -SCORE_MATE_BOUND)) break;
    if (limits == nullptr) continue;  // a helper: it goes on until it is stopped
    if (mate_proven(v, limits->mate)) break;
    if (strong_budgeted && clock_ms() - search_start_ms > strong_iterations_until_ms) break;
  }
}

}  // namespace

void strong_deepen(int n, int max_depth, const SearchLimits& limits) {
  strong_prepare();
  if (uses(TECHNIQUE_KEEP_TABLE)) {
    tt_next_search();
  } else {
    tt_clear();
  }

  strong_take_limits(limits);

  if (search_threads > 1) threads_start_helpers(n, max_depth);
  strong_iterations(n, 1, max_depth, &limits);
  if (search_threads > 1) node_count += threads_stop_helpers();
}

void strong_helper_search(int n, int max_depth, int helper) {
  strong_prepare();
  // Odd helpers search a ply ahead of the main thread, even ones at its depths; the table they
  // share sends each one down lines the others have not settled yet.
  strong_iterations(n, 1 + (helper & 1), max_depth + 1, nullptr);
}
