// The clock rule: both searches' shares of a known clock, and the classic budget made from the
// limits.
#include <gtest/gtest.h>

#include "search/limits.h"
#include "search/strong.h"

namespace {

TEST(ClockRule, EachSearchSharesAKnownClockItsWay) {
  struct Case {
    int mode;
    int64_t clock_ms;
    int32_t moves_to_go;
    int64_t increment_ms;
    int64_t time_ms, hard_stop_ms;
  } cases[] = {
      // Classic: the clock over the moves to go (30 when not known) with three quarters of the
      // increment, at most a tenth of the clock, at least 10 ms; the hard stop at the target,
      // and in any case 50 ms before the flag.
      {SEARCH_CLASSIC, 6000, 0, 0, 200, 200},
      {SEARCH_CLASSIC, 6000, 10, 0, 600, 600},
      {SEARCH_CLASSIC, 120000, 40, 0, 3000, 3000},
      {SEARCH_CLASSIC, 120000, 1, 0, 12000, 12000},  // a tenth even on the last move
      {SEARCH_CLASSIC, 15000, 0, 100, 575, 575},
      {SEARCH_CLASSIC, 50, 0, 0, 10, 1},  // at least 10 ms, and the flag's margin first
      {SEARCH_CLASSIC, -300, 0, 0, 10, 1},
      // Strong: the usable clock (less 50 ms and a fiftieth) over the moves to go, three
      // quarters of the increment on top, a limit of four targets and at most half the usable
      // clock, all of it on the last move of a period.
      {SEARCH_STRONG, 5000, 1, 0, 4850, 4850},
      {SEARCH_STRONG, 5000, 0, 0, 161, 644},
      {SEARCH_STRONG, 10000, 0, 100, 400, 1600},
      {SEARCH_STRONG, 30, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.mode << " " << c.clock_ms << " " << c.moves_to_go << " " << c.increment_ms);
    const SearchLimits limits = share_clock(c.clock_ms, c.moves_to_go, c.increment_ms, c.mode);
    EXPECT_EQ(limits.time_ms, c.time_ms);
    EXPECT_EQ(limits.hard_stop_ms, c.hard_stop_ms);
    EXPECT_EQ(limits.clock_share, c.mode == SEARCH_STRONG);
    EXPECT_FALSE(limits.infinite);
  }
}

TEST(ClockRule, ClassicBudgetInWholeCentiseconds) {
  EXPECT_EQ(classic_budget_cs(time_per_move(7500, 0)), 750);
  EXPECT_EQ(classic_budget_cs(time_per_move(5, 0)), 1);  // under a centisecond: one
  EXPECT_EQ(classic_budget_cs(time_per_move(0, 0)), 0);  // spent from the start
  EXPECT_GT(classic_budget_cs(NO_LIMITS), (int64_t)1 << 40);
  SearchLimits infinite = time_per_move(7500, 0);
  infinite.infinite = true;
  EXPECT_EQ(classic_budget_cs(infinite), classic_budget_cs(NO_LIMITS));
}

}  // namespace
