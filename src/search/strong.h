// The strong search: a second search mode beside the classic one, chosen by the user.
//
// It shares the position, the move generators, the evaluation, the transposition tables, the
// capture scores and the line tree with the classic search, and adds what makes a search go
// deep in the same time: a millisecond clock that spends the whole budget (and shares out a
// known clock itself), aspiration windows,
// null-move pruning, late-move reductions, futility and move-count pruning near the leaves, a
// ply less where the table knows no move, killer moves and a history of quiet moves, static
// exchange evaluation of captures, and a table of two-entry buckets kept from one move to the
// next. think() calls strong_deepen in place of its own iterations when search_mode is
// SEARCH_STRONG; the book, the stored results and the answer stay think's.
#pragma once

#include "position/position.h"

enum { SEARCH_CLASSIC = 0, SEARCH_STRONG = 1 };

// Which search think runs; SEARCH_CLASSIC by default. The driver sets it from its options.
extern int search_mode;

// The strong search's static score: the design's evaluation (evaluate) or the network (nnue/).
// The classic search always uses the design's evaluation. The driver sets it from its options.
enum { STRONG_EVAL_DESIGN = 0, STRONG_EVAL_NETWORK = 1 };
// The default, as a macro so that the protocol's option lines can spell it.
#define STRONG_EVAL_DEFAULT_IS_NETWORK 0
extern int strong_eval;

// Nodes after which the strong search stops as if its time were up, so that every move of a
// game costs the same search whatever the machine (the training-data generator sets it);
// UINT64_MAX, the default, is no limit. The classic search never looks at it.
extern uint64_t strong_node_limit;

// Iterative deepening of the strong search over the root list move_list[0 .. n - 1] (n at
// least 1), up to max_depth plies. Leaves the best line in the line tree, as the classic
// iterations do. With the clock known (clock_ms_left at least 0, with clock_moves_to_go and
// clock_increment_ms) the search shares it out itself; otherwise it spends the budget.
void strong_deepen(int n, int max_depth, int64_t clock_ms_left);

// Static exchange evaluation of move m in the current position: the material the side to move
// wins (negative: loses) when both sides go on capturing on m's destination with their least
// valuable man while it pays.
int static_exchange(Move m);
