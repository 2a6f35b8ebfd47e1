// The limits of one search, as both front ends hand them to think, and the one rule that shares
// out a known clock for both searches.
#pragma once

#include <cstdint>

#include "position/movegen.h"
#include "position/position.h"

constexpr int64_t NO_TIME_LIMIT = -1;  // time_ms of a search that only a depth, nodes or stop end

struct SearchLimits {
  // The time to use, in milliseconds (NO_TIME_LIMIT: none): the classic search's whole-second
  // budget is made from it, and the strong search spends it on its millisecond clock.
  int64_t time_ms;
  // The latest end of the search on the millisecond clock, counted from its start (0: none).
  int64_t hard_stop_ms;
  // Whether time_ms is a share of a known clock (a target the search may pass up to
  // hard_stop_ms) rather than a time per move.
  bool clock_share;
  int32_t depth;   // deepest iteration started, 0: none (the clock still ends the search)
  uint64_t nodes;  // the search ends once it has counted this many nodes, 0: none
  bool infinite;   // until the front end stops it: no time limit
  int32_t mate;    // the search ends once it has proven a mate in this many moves or less, 0: none
  // Searched even where the book knows a reply or only one move is legal: the front end wants
  // the search's lines (analysis), not just a move.
  bool search_always;
  // The root moves to choose from (0: every legal move); moves not legal in the position are
  // left out, and none of them legal means every legal move.
  int32_t searchmoves_count;
  Move searchmoves[MAX_PLY_MOVES];
  // The best lines shown at each depth, each with another first move (0 or 1: the one line the
  // search plays; more lines are searched after it at each depth, and cost time).
  int32_t multipv;
};

// What every field says when the caller gives none: no time, no depth, no nodes.
constexpr SearchLimits NO_LIMITS = {NO_TIME_LIMIT, 0, false, 0, 0, false, 0, false, 0, {}, 0};

// A fixed time per move of `time_ms`, with an optional hard stop (0: none).
SearchLimits time_per_move(int64_t time_ms, int64_t hard_stop_ms);

// ---- The clock rule -----------------------------------------------------------------------

// A clock with no known number of moves to go (sudden death, or an increment) is shared as if
// this many moves were left.
constexpr int32_t SUDDEN_DEATH_MOVES = 30;
// This part of the increment, in thousandths, is spent on top of the share of the clock.
constexpr int64_t INCREMENT_SPENT_PER_MILLE = 750;
// A search ends at the latest this long before the clock runs out: GUIs call the flag the
// moment it does, and the move still has to reach them.
constexpr int64_t FLAG_MARGIN_MS = 50;
// The classic search: no search takes more than this part of the clock, and none less than
// LEAST_SEARCH_MS.
constexpr int64_t CLOCK_SHARE_DIVISOR = 10;
constexpr int64_t LEAST_SEARCH_MS = 10;
// The strong search: besides the margin it keeps this part of the clock back (1/50), may run
// past its target up to LIMIT_TARGETS targets (at most half the usable clock while more moves of
// the period follow), and starts no iteration after ITERATION_SHARE_PERCENT of its target.
constexpr int64_t STRONG_RESERVE_DIVISOR = 50;
constexpr int64_t LIMIT_TARGETS = 4;
constexpr int64_t ITERATION_SHARE_PERCENT = 60;
// A time per move: the strong search starts no iteration after this part of it.
constexpr int64_t ITERATION_BUDGET_PERCENT = 50;

// The rule: `clock_ms` left on the engine's clock, to last `moves_to_go` moves (0: not known)
// with `increment_ms` per move, shared out for the search mode `mode` (SEARCH_CLASSIC or
// SEARCH_STRONG). Both give a target of the clock over the moves to go with three quarters of
// the increment on top and end FLAG_MARGIN_MS before the flag at the latest; the classic search
// stops at its target (never more than a tenth of the clock), the strong search may pass it.
SearchLimits share_clock(int64_t clock_ms, int32_t moves_to_go, int64_t increment_ms, int mode);

// The classic search's budget in whole centiseconds made from the limits, in this one place:
// the whole-second clock counts it; no time limit gives a budget no search reaches.
int64_t classic_budget_cs(const SearchLimits& limits);
