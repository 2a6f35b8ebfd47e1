// Move ordering: scores for captures, good moves and quiet moves, the tables that learn during
// a search, the two ways of taking moves in order (selection and quicksort), and the move picker
// that hands a search node its moves stage by stage.
#pragma once

#include "position/position.h"

extern thread_local int32_t
    history[32][64] THREAD_CONSTANT_INIT;  // [slot of the moving man][destination], 0 .. 1000000
// The killers of each ply: the last move there that raised alpha, unless it went to the square
// the move before it had gone to (a recapture, which is ordered among the captures anyway); and
// the last move there that raised alpha and stayed inside the window.
extern thread_local Move killer[MAX_PLY] THREAD_CONSTANT_INIT;
extern thread_local Move pv_killer[MAX_PLY] THREAD_CONSTANT_INIT;

constexpr int32_t HISTORY_MAX = 1000000;
constexpr int TT_MOVE_BONUS = 2220;
constexpr int KILLER_BONUS = 190;
constexpr int PV_KILLER_BONUS = 90;
constexpr int RECAPTURE_BONUS = 540;
constexpr int EN_PASSANT_SCORE = 200;

// Empties history, killer and pv_killer.
void clear_ordering();

// Capture score of m against prev, the move that led to the node (0 when none). Reads the board
// before m is made.
int capture_score(Move m, Move prev);

// Capture score plus the bonuses for the transposition move and the killers of search_ply.
int good_move_score(Move m, Move prev, Move tt_move);

// Writes the quiet score of every move in move_list[first .. last] into move_score.
void score_moves(int side, int first, int last);

// Sorts move_list[lo .. hi] with move_score by descending score (quicksort).
void sort_moves(int lo, int hi);

// Swaps the highest-scored move of move_list[lo .. hi] (the first of equal scores), with its
// score, to index lo (lo <= hi). Its reference is select_best_reference (search/reference.h).
void select_best(int lo, int hi);

// Swaps two list entries with their scores.
inline void swap_moves(int i, int j) {
  Move m = move_list[i];
  move_list[i] = move_list[j];
  move_list[j] = m;
  int32_t s = move_score[i];
  move_score[i] = move_score[j];
  move_score[j] = s;
}

// Scans move_list[lo .. end - 1] from the front: every capture or promotion and every move equal
// to tt_move, killer_move or pv_killer_move gets its good-move score and is swapped with its score
// to the next free place at the front. Returns one past the last good move. The good-move score
// reads killer and pv_killer of search_ply, which the callers pass as killer_move and
// pv_killer_move. At most MAX_PLY_MOVES moves; the reference is gather_good_moves_reference.
int gather_good_moves(int lo, int end, Move tt_move, Move killer_move, Move pv_killer_move,
                      Move prev);

// History bonus for move m (position taken back before m) that raised alpha to v, window beta.
void history_bonus(Move m, int v, int beta);

// The stages of a node's move order, in the order they run. Each stage past the tree moves sets
// up a run of the list, which is then taken best first.
enum PickStage {
  PICK_TREE,   // the moves the line tree holds for this node, in its order
  PICK_GOOD,   // captures, promotions, the transposition move and the killers
  PICK_QUIET,  // the remaining (quiet) moves
  PICK_DONE,   // nothing left
};

// Where one node stands in its move order, kept by the node itself (a local of its search call,
// so that a second search of the same ply cannot disturb it). The node's list is
// move_list[start .. end - 1]; the picker reorders it in place, and move_list[start .. next - 1]
// are the moves already taken.
struct MovePicker {
  int stage;        // a PickStage
  int next;         // front of the part of the list not yet taken
  int run_end;      // one past the run of the current stage (at most next in the tree stage)
  int end;          // one past the node's list
  int tree_cursor;  // line tree node of the next tree move, NO_NODE when none
  bool sorted;      // the run is sorted: take it front to back, without selection
  bool tree_only;   // take only the tree moves (the root, whose list the tree holds whole)
  Move tt_move;     // the transposition move, 0 when none
  Move prev_move;   // the move that led to the node, 0 when none
};

// Starts the move order of the node at search_ply over move_list[start .. end - 1]: first the
// line tree's moves from tree_cursor on (NO_NODE: none), then, unless tree_only, the good moves
// and the quiet moves.
inline void picker_start(MovePicker& p, int start, int end, Move tt_move, Move prev_move,
                         int tree_cursor, bool tree_only) {
  p.stage = PICK_TREE;
  p.next = start;
  p.run_end = start;
  p.end = end;
  p.tree_cursor = tree_cursor;
  p.sorted = false;
  p.tree_only = tree_only;
  p.tt_move = tt_move;
  p.prev_move = prev_move;
}

// Takes the best move of the current run (the front one when the run is sorted).
inline Move picker_take(MovePicker& p) {
  if (!p.sorted) select_best(p.next, p.run_end - 1);
  return move_list[p.next++];
}

// The next move past the current run: a tree move, or the first move of the next stage's run;
// 0 when there is none left.
Move picker_next_stage(MovePicker& p, int alpha);

// The next move of the node, 0 when there is none left. `alpha` is the node's bound as it stands
// (the quiet moves may be sorted rather than selected from, depending on it). The good moves'
// scores read killer and pv_killer of search_ply as they stand when the good moves are gathered.
inline Move picker_next(MovePicker& p, int alpha) {
  if (p.next < p.run_end) return picker_take(p);
  return picker_next_stage(p, alpha);
}

// Whether the last move picker_next gave came from the line tree.
inline bool picker_in_tree(const MovePicker& p) { return p.stage == PICK_TREE; }
