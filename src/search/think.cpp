// The root: per-search set-up, book move choice, iterative deepening and the result.
#include <cstring>

#include "book/book.h"
#include "eval/pst.h"
#include "position/attack.h"
#include "position/check.h"
#include "position/makemove.h"
#include "position/movegen.h"
#include "search/line_tree.h"
#include "search/ordering.h"
#include "search/search.h"
#include "search/strong.h"
#include "search/tt.h"

// Answer without a search: the move alone, score, depth and time 0, no line.
static int answer_without_search(uint32_t* result, Move m) {
  result[0] = result[1] = result[2] = result[3] = 0;
  result[12] = m;
  return 1;
}

Move pick_book_reply(int n) {
  Move kept[MAX_PLY_MOVES];
  int kept_count = 0;
  int in_book_count = 0;
  int lowest = 0;
  for (int i = 0; i < n && i < MAX_PLY_MOVES; i++) {
    Move m = move_list[i];
    make_move(m);
    BookNode* b = find_book_node();
    unmake_move(m);
    if (b == nullptr || !b->in_book) continue;
    if (in_book_count == 0 || b->learn < lowest) {
      lowest = b->learn;
      kept_count = 0;
    }
    in_book_count++;
    if (b->learn == lowest) kept[kept_count++] = m;
  }
  if (kept_count == 0 || (lowest > 3 && in_book_count == 1)) return 0;
  return kept[rand_next() % kept_count];
}

// Whether this move consults the book: 18 times in 20 on the first two plies of the game, then
// less often as the game goes on (10 times in 21 from the tenth ply on).
static bool book_wanted() {
  int g = game_ply;
  if (g <= 1) return rand_next() % 20 > 1;
  return rand_next() % 21 < 20 - (g < 10 ? g : 10);
}

bool mate_proven(int score, int mate_moves) {
  return mate_moves > 0 && score > SCORE_MATE_BOUND && (SCORE_MATED - score + 1) / 2 <= mate_moves;
}

// Keeps of the root list move_list[0 .. n - 1] the moves the limits name, in their order.
// Returns the new length; the whole list when the limits name none of its moves.
static int keep_searchmoves(const SearchLimits& limits, int n) {
  if (limits.searchmoves_count <= 0) return n;
  int kept = 0;
  for (int i = 0; i < n; i++) {
    for (int k = 0; k < limits.searchmoves_count; k++) {
      if (move_list[i] != limits.searchmoves[k]) continue;
      move_list[kept++] = move_list[i];
      break;
    }
  }
  if (kept == 0) {
    ply_list_start[0] = 0;
    generate_legal_moves();
    return n;
  }
  ply_list_start[1] = kept;
  return kept;
}

void search_extra_lines(int n, int depth, int multipv) {
  static Move root_list[MAX_PLY_MOVES];
  Move firsts[MAX_PLY_MOVES];
  Move pv[MAX_PLY];
  const int front = tree_front();
  if (front == NO_NODE || n < 2) return;
  memcpy(root_list, move_list, sizeof(Move) * (size_t)n);
  void (*saved_output)() = thinking_output;
  thinking_output = nullptr;
  firsts[0] = line_tree.nodes[front].move;
  int lines = 1;
  for (int k = 2; k <= multipv && k <= n && !time_up; k++) {
    // The root moves that are first in no line yet, in the order of the list.
    int m = 0;
    for (int i = 0; i < n; i++) {
      bool taken = false;
      for (int j = 0; j < lines && !taken; j++) taken = root_list[i] == firsts[j];
      if (!taken) move_list[m++] = root_list[i];
    }
    ply_list_start[0] = 0;
    ply_list_start[1] = m;
    int v;
    if (search_mode == SEARCH_STRONG) {
      v = strong_root_line(m, depth, pv);
    } else {
      const int in_check = square_attacked_by(king_square[side_to_move], side_waiting);
      pv[0] = 0;
      v = search(-SCORE_INFINITE, SCORE_INFINITE, depth, in_check, pv, 0, 0);
    }
    if (time_up || pv[0] == 0) break;
    firsts[lines++] = pv[0];
    if (extra_line_output) extra_line_output(k, v, depth, pv);
  }
  memcpy(move_list, root_list, sizeof(Move) * (size_t)n);
  ply_list_start[1] = n;
  thinking_output = saved_output;
}

// The classic iterations, from depth 2: each one searched whole, none started after a third of
// the budget.
static void classic_deepen(int max_depth, int mate_moves, int multipv) {
  Move pv[MAX_PLY];
  for (int d = 2; d <= max_depth; d++) {
    root_depth = d;
    int in_check = square_attacked_by(king_square[side_to_move], side_waiting);
    pv[0] = 0;
    int v = search(-SCORE_INFINITE, SCORE_INFINITE, d, in_check, pv, 1, 0);
    if (time_up) break;
    if (multipv > 1) {
      search_extra_lines(ply_list_start[1], d, multipv);
      if (time_up) break;
    }
    if (d > 6 && (v > SCORE_MATE_BOUND || v < -SCORE_MATE_BOUND)) break;
    if (mate_proven(v, mate_moves)) break;
    if (search_depth_limit == 0 && 3 * (now_cs - search_start_cs) > move_time_cs) break;
  }
}

void change_search_limits(const SearchLimits& limits) {
  search_deadline_ms = limits.hard_stop_ms > 0 ? search_start_ms + limits.hard_stop_ms : 0;
  search_node_limit = limits.nodes;
  if (search_mode == SEARCH_STRONG) {
    strong_take_limits(limits);
  } else {
    move_time_cs = classic_budget_cs(limits);
  }
}

int think(const SearchLimits& limits, uint32_t* result) {
  // The clocks, the limits, the node count and the random generator of the book choice.
  now_cs = search_start_cs = clock_cs();
  search_start_ms = clock_ms();
  change_search_limits(limits);
  root_moves_taken = 0;
  root_move_searched = 0;
  node_count = 0;
  search_seldepth = 0;
  time_up = 0;
  rand_seed((uint32_t)(now_cs / 100));

  build_piece_square_tables();
  clear_ordering();

  // The root moves: move_list[0 .. n - 1]. A position in which the side to move could take the
  // enemy king (a set-up no game reaches) has no move to choose either.
  ply_list_start[0] = 0;
  if (!generate_legal_moves()) return 0;
  if (ply_list_start[1] == 0) return 0;
  const int n = keep_searchmoves(limits, ply_list_start[1]);
  const bool lines_wanted = analysis_search || limits.search_always;
  if (n == 1 && !lines_wanted) return answer_without_search(result, move_list[0]);

  // Order the root by the quiet scores (history is empty) with a selection sort.
  score_moves(side_to_move, 0, n - 1);
  for (int i = 0; i < n - 1; i++) select_best(i, n - 1);

  if (!tree_allocate()) return answer_without_search(result, move_list[0]);
  tree_clear();
  tree_seed(0, n - 1);

  Move book_move = !lines_wanted && book_moves_allowed && book_wanted() ? pick_book_reply(n) : 0;
  if (book_move != 0) return answer_without_search(result, book_move);

  // Iterative deepening from depth 2.
  int max_depth = MAX_DEPTH;
  if (search_depth_limit > 0) max_depth = search_depth_limit < 2 ? 2 : search_depth_limit;
  if (max_depth > MAX_DEPTH) max_depth = MAX_DEPTH;
  if (limits.depth > 0 && limits.depth < max_depth) max_depth = limits.depth < 2 ? 2 : limits.depth;
  if (search_mode == SEARCH_STRONG) {
    strong_deepen(n, max_depth, limits);
  } else {
    tt_clear();
    classic_deepen(max_depth, limits.mate, limits.multipv);
  }

  // The answer is the front of the root list and its chain of first children.
  const LineNode& front = line_tree.nodes[tree_front()];
  result[12] = front.move;
  result[0] = (uint32_t)front.score;
  result[1] = (uint32_t)front.depth;
  result[2] = (uint32_t)(int32_t)(now_cs - search_start_cs);
  Move line[RESULT_LINE_MOVES];
  const int len = tree_chain(line, RESULT_LINE_MOVES);
  ENGINE_ASSERT(len >= 0 && len <= RESULT_LINE_MOVES);
  for (int i = 0; i < len; i++) result[3 + i] = line[i];
  result[3 + len] = 0;

  // Remember the result in the root position's book node.
  if (analysis_search || !search_results_stored) return 1;
  remember_search_result(front.score, front.depth);
  return 1;
}
