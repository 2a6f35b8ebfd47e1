// Move ordering: scores for captures, good moves and quiet moves, the tables that learn during
// a search, and the two ways of taking moves in order (selection and quicksort).
#pragma once

#include "position/position.h"

extern int32_t history[32][64];   // [slot of the moving man][destination], 0 .. 1000000
// The killers of each ply: the last move there that raised alpha, unless it went to the square
// the move before it had gone to (a recapture, which is ordered among the captures anyway); and
// the last move there that raised alpha and stayed inside the window.
extern Move killer[MAX_PLY];
extern Move pv_killer[MAX_PLY];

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
// score, to index lo.
void select_best(int lo, int hi);
// The same by one plain scan of the range: the reference select_best is tested against.
void select_best_by_scan(int lo, int hi);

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
// pv_killer_move.
int gather_good_moves(int lo, int end, Move tt_move, Move killer_move, Move pv_killer_move,
                      Move prev);
// The same by testing one move after the other: the reference gather_good_moves is tested
// against.
int gather_good_moves_one_by_one(int lo, int end, Move tt_move, Move killer_move,
                                 Move pv_killer_move, Move prev);

// History bonus for move m (position taken back before m) that raised alpha to v, window beta.
void history_bonus(Move m, int v, int beta);
