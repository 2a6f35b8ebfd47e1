// The search's references: the straightforward versions of its fast functions, kept beside them.
// The tests run each fast function against its reference, and in builds with the checks
// (VELMORA_CHECKS) every call of the fast function checks its result against the reference.
#pragma once

#include "position/movegen.h"
#include "position/position.h"

// Index of the highest score of move_score[lo .. hi], the first of equal scores, by one plain
// scan (lo <= hi).
int best_score_index_reference(int lo, int hi);
// select_best by the plain scan: the best move of move_list[lo .. hi] swapped, with its score,
// to index lo.
void select_best_reference(int lo, int hi);

// gather_good_moves by testing one move after the other.
int gather_good_moves_reference(int lo, int end, Move tt_move, Move killer_move,
                                Move pv_killer_move, Move prev);

// generate_captures with each pawn's two captures tried in turn and the sliders' rays walked
// square by square on the 0x88 board.
int generate_captures_reference();

// A copy of a stretch of move_list with its scores, for the self-checks of functions that
// rewrite the list in place: taken before the call, it lets the reference run on the same input.
struct ListCopy {
  int lo;  // first index of the stretch
  int n;   // its length, at most MAX_PLY_MOVES
  Move moves[MAX_PLY_MOVES];
  int32_t scores[MAX_PLY_MOVES];
};

// Copies move_list[lo .. end - 1] and its scores into c (end - lo at most MAX_PLY_MOVES).
void list_copy_take(ListCopy& c, int lo, int end);
// Writes the copy back where it came from.
void list_copy_put_back(const ListCopy& c);
// Whether move_list and move_score hold exactly the copy where it came from.
bool list_copy_matches(const ListCopy& c);
