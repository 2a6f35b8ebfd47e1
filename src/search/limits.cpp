// The clock rule and the classic search's budget: see limits.h.
#include "search/limits.h"

#include "search/strong.h"

SearchLimits time_per_move(int64_t time_ms, int64_t hard_stop_ms) {
  SearchLimits limits = NO_LIMITS;
  limits.time_ms = time_ms > 0 ? time_ms : 0;
  limits.hard_stop_ms = hard_stop_ms > 0 ? hard_stop_ms : 0;
  return limits;
}

// The strong search's share: a target of the usable clock (less the margin and a fiftieth) over
// the moves to go, and a limit of a few targets, at most half the usable clock unless this is
// the period's last move.
static SearchLimits strong_share(int64_t clock_ms, int32_t moves_to_go, int64_t increment_ms) {
  int64_t usable = clock_ms - FLAG_MARGIN_MS - clock_ms / STRONG_RESERVE_DIVISOR;
  if (usable < 1) usable = 1;
  const int32_t share = moves_to_go > 0 ? moves_to_go : SUDDEN_DEATH_MOVES;
  int64_t limit = share == 1 ? usable : usable / 2;
  int64_t target = usable / share + increment_ms * INCREMENT_SPENT_PER_MILLE / 1000;
  if (limit > LIMIT_TARGETS * target) limit = LIMIT_TARGETS * target;
  if (limit < 1) limit = 1;
  if (target > limit) target = limit;
  SearchLimits limits = time_per_move(target, limit);
  limits.clock_share = true;
  return limits;
}

// The classic search's share: the clock over the moves to go, never more than a tenth of it nor
// less than LEAST_SEARCH_MS; the whole-second clock ends the search at the first tick past it,
// the hard stop at the target itself and in any case the margin before the flag.
static SearchLimits classic_share(int64_t clock_ms, int32_t moves_to_go, int64_t increment_ms) {
  if (moves_to_go < 1) moves_to_go = SUDDEN_DEATH_MOVES;
  int64_t target_ms = clock_ms / moves_to_go + increment_ms * INCREMENT_SPENT_PER_MILLE / 1000;
  const int64_t tenth_ms = clock_ms / CLOCK_SHARE_DIVISOR;
  if (target_ms > tenth_ms) target_ms = tenth_ms;
  if (target_ms < LEAST_SEARCH_MS) target_ms = LEAST_SEARCH_MS;
  int64_t limit_ms = clock_ms - FLAG_MARGIN_MS;
  if (target_ms < limit_ms) limit_ms = target_ms;
  return time_per_move(target_ms, limit_ms > 1 ? limit_ms : 1);
}

SearchLimits share_clock(int64_t clock_ms, int32_t moves_to_go, int64_t increment_ms, int mode) {
  if (clock_ms < 0) clock_ms = 0;
  if (moves_to_go < 0) moves_to_go = 0;
  if (increment_ms < 0) increment_ms = 0;
  if (mode == SEARCH_STRONG && strong_shares_clock) {
    return strong_share(clock_ms, moves_to_go, increment_ms);
  }
  return classic_share(clock_ms, moves_to_go, increment_ms);
}

int64_t classic_budget_cs(const SearchLimits& limits) {
  if (limits.infinite || limits.time_ms < 0) return INT64_MAX / 4;
  if (limits.time_ms == 0) return 0;
  return limits.time_ms >= 10 ? limits.time_ms / 10 : 1;
}
