// The evaluation frame: whole-position scores, the draw rule, the lazy cut-off and the cache.

#include "eval_test_util.h"

TEST(Evaluate, DebPositionScores33) {
  setup_position("r1bq1r1k/ppp2pp1/2nbp2p/6NQ/3P4/2PB4/P1P2PPP/R1B2RK1 b - - 0 12");
  EXPECT_EQ(full_score(), 33);
}

TEST(Evaluate, StartPositionScoresZeroForEitherSide) {
  setup_position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  EXPECT_EQ(full_score(), 0);
  setup_position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -");
  EXPECT_EQ(full_score(), 0);
}
