// The strong search: a second search mode beside the classic one, chosen by the user.
//
// It shares the position, the move generators, the evaluation, the transposition tables, the
// capture scores and the line tree with the classic search, and adds what makes a search go
// deep in the same time: a millisecond clock that spends the whole time it is given (a known
// clock shared out by its own variant of the clock rule), aspiration windows,
// null-move pruning, late-move reductions, futility and move-count pruning near the leaves, a
// ply less where the table knows no move, killer moves and a history of quiet moves, static
// exchange evaluation of captures, and a table of two-entry buckets kept from one move to the
// next. think() calls strong_deepen in place of its own iterations when search_mode is
// SEARCH_STRONG; the book, the stored results and the answer stay think's.
#pragma once

#include "position/position.h"
#include "search/limits.h"

enum { SEARCH_CLASSIC = 0, SEARCH_STRONG = 1 };

// Which search think runs; SEARCH_CLASSIC by default. The driver sets it from its options.
extern int search_mode;

// Whether the strong search takes its own share of a known clock (share_clock); a build that
// leaves the technique out spends the classic share as a time per move.
extern const bool strong_shares_clock;

// The strong search's static score: the hand-written evaluation (evaluate) or the network (nnue/).
// The classic search always uses the hand-written evaluation. The driver sets it from its options.
enum { STRONG_EVAL_HANDWRITTEN = 0, STRONG_EVAL_NETWORK = 1 };
// The default, as a macro so that the protocol's option lines can spell it.
#define STRONG_EVAL_DEFAULT_IS_NETWORK 1
extern int strong_eval;

// Iterative deepening of the strong search over the root list move_list[0 .. n - 1] (n at
// least 1), up to max_depth plies, on its millisecond clock within `limits`. Leaves the best
// line in the line tree, as the classic iterations do.
void strong_deepen(int n, int max_depth, const SearchLimits& limits);

// A helper thread's search (search/threads.h) of the root list move_list[0 .. n - 1] of its own
// copy of the position: iterations from 1 or 2 (odd helpers) to max_depth + 1 over the shared
// table, until they end or the helper is stopped. It prints nothing and leaves the line tree
// alone.
void strong_helper_search(int n, int max_depth, int helper);

// Forgets what the strong search keeps from one search to the next (the history of quiet moves
// and the table, with the rest of its per-ply arrays): the next search runs as the first one of
// a fresh process would. For a new game and for the benchmark, whose positions are unrelated.
void strong_forget();

// One iteration of the strong search at the root over move_list[0 .. n - 1] with the full
// window, for a further line of MultiPV: returns the score and writes the line (ended by 0)
// into out (at least MAX_PLY entries); leaves the line tree and the output alone.
int strong_root_line(int n, int depth, Move* out);

// Takes the time rules of `limits` for the running strong search (at its start, and again when
// the front end changes its limits): its deadline (search_deadline_ms, already set from the
// hard stop) and when it starts no more iterations; holds off the classic whole-second clock.
void strong_take_limits(const SearchLimits& limits);

// Static exchange evaluation of move m in the current position: the material the side to move
// wins (negative: loses) when both sides go on capturing on m's destination with their least
// valuable man while it pays.
int static_exchange(Move m);
