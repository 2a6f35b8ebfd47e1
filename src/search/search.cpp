// Alpha-beta (principal variation) search and the clock polled by both searches.
#include "search/search.h"

#include <chrono>
#include <ctime>

#include "book/book.h"
#include "eval/evaluate.h"
#include "position/attack.h"
#include "position/check.h"
#include "position/makemove.h"
#include "position/movegen.h"
#include "search/line_tree.h"
#include "search/ordering.h"
#include "search/threads.h"
#include "search/tt.h"

thread_local uint64_t node_count = 0;
thread_local int64_t now_cs = 0;
thread_local int64_t search_start_cs = 0;
thread_local int time_up = 0;
thread_local int root_depth = 0;
int search_depth_limit = 0;
volatile std::sig_atomic_t stop_requested = 0;

thread_local int64_t search_deadline_ms = 0;
thread_local uint64_t search_node_limit = 0;
thread_local int search_seldepth = 0;
thread_local int64_t move_time_cs = 0;

thread_local bool (*search_interrupted)() = nullptr;
thread_local void (*thinking_output)() = nullptr;
void (*extra_line_output)(int k, int score, int depth, const Move* line) = nullptr;
int analysis_search = 0;
int book_moves_allowed = 1;
int search_results_stored = 1;
thread_local int64_t search_start_ms = 0;
thread_local int root_moves_taken = 0;
thread_local Move root_move_searched = 0;

int64_t clock_cs() { return (int64_t)time(nullptr) * 100; }

int64_t clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Every 4096 nodes (clock_stop counts them): reads the clock (and the monotonic clock when a
// hard limit is set). Returns 1 when the search must stop.
// With a fixed depth set the clock is still read (for the output) but never stops the search;
// a node limit, a terminating signal and the front end's look at its input stop it in every
// case.
bool clock_poll() {
  if (thread_is_helper) return helper_poll();
  if (time_up) return true;
  now_cs = clock_cs();
  int64_t elapsed;
  if (now_cs < search_start_cs) {  // the clock went back
    search_start_cs = now_cs;
    elapsed = 0;
  } else {
    elapsed = now_cs - search_start_cs;
  }
  bool spent = elapsed >= move_time_cs ||
               (search_deadline_ms != 0 && clock_ms() >= search_deadline_ms);
  if ((spent && search_depth_limit == 0) || stop_requested ||
      (search_node_limit != 0 && node_count >= search_node_limit) ||
      (search_interrupted && search_interrupted())) {
    time_up = 1;
    return true;
  }
  return time_up != 0;
}

// A position after a quiet, non-pawn move may repeat an earlier one. Walks back over the
// reversible moves: a position that recurs inside the search (or is the root) is a draw at
// once, one from the game before the root needs two earlier occurrences, and fifty reversible
// half-moves in a row are a draw.
static bool is_draw(Move prev_move) {
  int to = move_to(prev_move);
  int slot = board_slot[to];
  if (slot >= 0 && slot < 32 && visit_count[slot][to] <= 1) return false;
  int i = game_ply + search_ply - 1;
  if (i <= 3) return false;
  const Move irreversible = MOVE_CAPTURE | MOVE_PROMOTION | MOVE_CASTLE_SHORT | MOVE_CASTLE_LONG;
  int reversible = 0;
  bool seen = false;
  for (int k = i;;) {
    Move m = move_history[k];
    if (m == NULL_MOVE || (m & irreversible) || move_piece(m) == PAWN) return false;
    if (++reversible == 50) return true;
    if (k == 0) return false;
    k--;
    if (key_history[k] == hash_key) {
      if (seen || k >= game_ply - 1) return true;
      seen = true;
    }
  }
}

int search(int alpha, int beta, int depth, int in_check, Move* pv, int follow_tree,
           int from_quiescence) {
  const int ply = search_ply;
  // A node past the ply limit is a leaf, so its child is never searched; the caller's check
  // state is the position's.
  ENGINE_ASSERT(ply >= 0 && ply <= MAX_SEARCH_PLY + 1);
  ENGINE_ASSERT(alpha < beta);
  ENGINE_ASSERT(in_check == (int)square_attacked_by(king_square[side_to_move], side_waiting));

  // Step 1. Leaves go to quiescence, and so do lines that extensions would run away with.
  if (depth < 1 ||
      (!in_check && !from_quiescence && ply > root_depth + 12 && ply > 3 * root_depth)) {
    return quiesce(alpha, beta);
  }

  // Step 2. Clock.
  if (clock_stop()) return 0;

  // Step 3. Ply limit.
  if (ply > MAX_SEARCH_PLY) return evaluate(alpha, beta);

  const int abs_ply = game_ply + ply;
  const Move prev_move = abs_ply - 1 >= 0 ? move_history[abs_ply - 1] : NULL_MOVE;

  // Step 4. Draw by repetition or by fifty reversible half-moves.
  if (!from_quiescence && ply > 0 && prev_move != NULL_MOVE &&
      !(prev_move & (MOVE_CAPTURE | MOVE_PROMOTION)) && move_piece(prev_move) != PAWN &&
      is_draw(prev_move)) {
    return 0;
  }

  // Step 5. Known positions: a stored root search deep enough answers, a learned book position
  // bounds the window.
  if (!from_quiescence && ply > 4) {
    BookNode* b = find_book_node();
    if (b != nullptr) {
      if (depth <= b->depth) {
        // The stored score may come from a damaged learned book: keep it inside the window.
        int stored = b->score;
        if (stored < -SCORE_INFINITE) stored = -SCORE_INFINITE;
        if (stored > SCORE_INFINITE) stored = SCORE_INFINITE;
        return stored;
      }
      if (b->in_book) {
        int g = b->learn / 10;
        if (g < -32) g = -32;
        if (g > 32) g = 32;
        if (alpha >= g + 16) return alpha;
        if (beta <= g - 16) return beta;
      }
    }
  }

  // Step 6. Transposition probe.
  Move tt_move = 0;
  if (ply > 0 && !from_quiescence) {
    int tt_score;
    if (tt_probe(alpha, beta, depth, &tt_move, &tt_score)) return tt_score;
  }

  // Step 7. Static cut close to the leaves.
  if (!in_check && !from_quiescence && depth <= 2) {
    if (evaluate(beta - 1, beta) >= beta) return beta;
  }

  // Step 8. The moves: the root list prepared by think, the legal moves in check, the
  // pseudo-legal moves otherwise.
  const int start = ply_list_start[ply];
  bool single_reply = false;
  if (ply > 0) {
    // A line whose lists would overflow move_list ends here, like a line at the ply limit; a
    // position after an illegal move (from quiescence) is still refuted by the king capture.
    if (start > MOVE_LIST_SIZE - MAX_PLY_MOVES) {
      if (square_attacked_by(king_square[side_waiting], side_to_move)) return SCORE_INFINITE - ply;
      return evaluate(alpha, beta);
    }
    if (in_check) {
      if (!generate_evasions()) return SCORE_INFINITE - ply;
      if (ply_list_start[ply + 1] == start) return ply - SCORE_MATED;
      single_reply = ply_list_start[ply + 1] - start == 1;
    } else {
      if (!generate_moves()) return SCORE_INFINITE - ply;
      if (ply_list_start[ply + 1] == start) return 0;
    }
  } else if (ply_list_start[1] == start) {
    return 0;
  }
  const int end = ply_list_start[ply + 1];  // one past the node's list
  const int legal_count = end - start;      // meaningful in check, where the list is legal
  ENGINE_ASSERT(start >= 0 && start < end && end - start <= MAX_PLY_MOVES && end <= MOVE_LIST_SIZE);

  Move pv_buffer[MAX_PLY];
  Move best_move = 0;
  int moves_searched = 0;

  // Step 9. The moves in order: the line tree's moves for this node, then the good moves
  // (captures, promotions, the transposition move and the killers), then the quiet moves. The
  // root on the tree searches exactly its root list, which the tree holds.
  MovePicker picker;
  picker_start(picker, start, end, tt_move, prev_move, follow_tree ? tree_locate() : NO_NODE,
               follow_tree && ply == 0);
  while (const Move m = picker_next(picker, alpha)) {
    const bool tree_move = picker_in_tree(picker);

    // Step 10. Legality: castling through attacked squares is left out of the pseudo-legal
    // lists' tests, and outside check a move may leave the king attacked.
    if ((m & (MOVE_CASTLE_SHORT | MOVE_CASTLE_LONG)) && !castle_is_legal(m)) continue;
    make_move(m);
    if (!in_check && move_exposed_king(m)) {
      unmake_move(m);
      continue;
    }
    moves_searched++;
    if (ply == 0) {  // where the root stands, for a status line
      root_moves_taken = picker.next - start;
      root_move_searched = m;
    }

    // Step 11. Extensions: checks, pawns reaching the seventh rank, and forced replies near
    // the leaves.
    int child_depth;
    int gives_check = 0;
    if (from_quiescence) {
      child_depth = depth - 1;
    } else {
      gives_check = move_gives_check(m);
      int seventh_row = side_waiting == WHITE ? 1 : 6;
      if (move_piece(m) == PAWN && (move_to(m) >> 3) == seventh_row) {
        child_depth = depth;
      } else {
        child_depth = depth - 1 + gives_check;
        if (in_check && !gives_check && depth <= 2) {
          if (single_reply) {
            child_depth++;
          } else if (legal_count != 2) {
            child_depth--;
          }
        }
      }
    }

    // Step 12. The child: with the node's window in an evasion search and for the first tree
    // move of a node with the full window; otherwise with a null window first, and again with
    // the node's window when the score lands inside it.
    pv_buffer[ply + 1] = 0;
    int v;
    if (child_depth < 1) {
      // What the child would do first: hand the node over to quiescence.
      v = -quiesce_in_check_known(-beta, -alpha, from_quiescence ? -1 : gives_check);
    } else if (from_quiescence || (tree_move && moves_searched == 1 && alpha == -SCORE_INFINITE &&
                                   beta == SCORE_INFINITE)) {
      v = -search(-beta, -alpha, child_depth, gives_check, pv_buffer, tree_move, 0);
    } else {
      v = -search(-alpha - 1, -alpha, child_depth, gives_check, pv_buffer, tree_move, 0);
      if (v > alpha && v < beta) {
        v = -search(-beta, -alpha, child_depth, gives_check, pv_buffer, tree_move, 0);
      }
    }
    unmake_move(m);
    if (time_up) return 0;
    if (v <= alpha) continue;

    // Step 13. The move raised alpha: the ordering tables, the principal line, the line tree.
    if (move_to(m) != move_to(prev_move)) killer[ply] = m;
    if (!from_quiescence) history_bonus(m, v, beta);
    if (v < beta) {
      pv[ply] = m;
      int k = ply + 1;
      while (k <= PV_LAST_PLY && pv_buffer[k] != 0) {
        pv[k] = pv_buffer[k];
        k++;
      }
      pv[k] = 0;
      pv_killer[ply] = m;
    }
    if (follow_tree) {
      tree_record(m, v, depth);
      if (ply == 0 && v < beta) {
        rebuild_root_line(pv, v, depth);
        if (thinking_output) thinking_output();
      }
    }
    alpha = v;
    best_move = m;
    if (v >= beta) break;
  }

  // Step 14. No legal move: mate or stalemate. Otherwise the result goes into the transposition
  // table.
  if (moves_searched == 0) return in_check ? ply - SCORE_MATED : 0;
  if (ply > 0 && !from_quiescence) tt_store(alpha, beta, depth, best_move);
  return alpha;
}
