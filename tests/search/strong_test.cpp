// The strong search mode: mates and draws come out right, static exchange evaluation counts the
// exchanges, and a strong search leaves nothing behind that changes the classic search.
#include "search/strong.h"

#include "search_fixture.h"

namespace {

class StrongTest : public SearchTest {
 protected:
  void SetUp() override {
    SearchTest::SetUp();
    search_mode = SEARCH_STRONG;
    search_results_stored = 0;  // no book node is left behind for the next test
    saved_output = thinking_output;
    thinking_output = nullptr;
  }
  void TearDown() override {
    search_mode = SEARCH_CLASSIC;
    search_results_stored = 1;
    thinking_output = saved_output;
    SearchTest::TearDown();
  }
  SearchLimits limits = time_per_move(7500, 0);
  void (*saved_output)() = nullptr;
  SearchResult result;
};

// Mates from the root and a draw by repetition: the best line is a perpetual check (Stockfish
// finds the same line and the score 0 there), and without the repetition rule the side with the
// queen alone would be lost.
TEST_F(StrongTest, MatesAndRepetitionAtAFixedDepth) {
  struct Case {
    const char* fen;
    int depth;
    const char* move;
    int score;
  };
  const Case cases[] = {
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", 6, "a1a8", SCORE_MATE_IN_ONE},  // back rank
      {"7k/8/5K2/8/8/8/8/6Q1 w - -", 6, "g1g7", SCORE_MATE_IN_ONE},     // Qg6 stalemates
      {"r1b2k1r/ppp1bppp/8/1B1Q4/5q2/2P5/PPP2PPP/R3R1K1 w - -", 8, "d5d8",
       SCORE_MATE_IN_ONE - 2},                            // Qd8+ Bxd8 Re8#
      {"7k/6p1/8/8/8/7K/qrr5/3Q4 w - -", 10, "d1h5", 0},  // perpetual check
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    set_position(c.fen);
    search_depth_limit = c.depth;
    ASSERT_EQ(think(limits, result), 1);
    EXPECT_EQ(text_of(result[12]), c.move);
    EXPECT_EQ((int32_t)result[0], c.score);
  }
}

TEST_F(StrongTest, StaticExchangeCountsTheWholeExchange) {
  struct Case {
    const char* fen;
    const char* move;
    int value;
  };
  const Case cases[] = {
      {"4k3/8/8/3p4/4P3/8/8/4K3 w - -", "e4d5", 100},          // a free pawn
      {"4k3/8/2p5/3p4/4P3/8/8/4K3 w - -", "e4d5", 0},          // pawn for pawn
      {"4k3/8/2p5/3p4/8/8/8/3QK3 w - -", "d1d5", 100 - 1110},  // the queen for a pawn
      {"4k3/3r4/8/3p4/8/8/3R4/3RK3 w - -", "d2d5", 100},       // the rook behind recaptures
      {"3rk3/4P3/8/8/8/8/8/4K3 w - -", "e7d8q", 540 - 100},    // the new queen is taken
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", "e5d6", 100},          // en passant
      {"8/8/4k3/3p4/8/8/3Q4/3RK3 w - -", "d2d5", 100},         // the king cannot take back
      {"8/8/4k3/3p4/8/8/3Q4/4K3 w - -", "d2d5", 100 - 1110},   // here it can
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    set_position(c.fen);
    EXPECT_EQ(static_exchange(find_move(c.move)), c.value) << c.move;
  }
}

// The strong mode searches another tree than the classic one, and the classic search after it
// is node for node what it was before.
TEST_F(StrongTest, LeavesTheClassicSearchAsItWas) {
  const char* const fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";
  auto nodes_at_depth = [&](int mode) {
    search_mode = mode;
    set_position(fen);
    search_depth_limit = 6;
    EXPECT_EQ(think(limits, result), 1);
    return node_count;
  };
  const uint64_t classic_before = nodes_at_depth(SEARCH_CLASSIC);
  const uint64_t strong = nodes_at_depth(SEARCH_STRONG);
  const uint64_t classic_after = nodes_at_depth(SEARCH_CLASSIC);
  EXPECT_EQ(classic_after, classic_before);
  EXPECT_NE(strong, classic_before);
}

// The strong search keeps its table from move to move: the same search again is answered
// largely from what the first one stored, and gives the same move.
TEST_F(StrongTest, ASecondSearchUsesWhatTheFirstStored) {
  set_position("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -");
  search_depth_limit = 9;
  ASSERT_EQ(think(limits, result), 1);
  const uint64_t first = node_count;
  const Move first_move = result[12];
  ASSERT_EQ(think(limits, result), 1);
  EXPECT_LT(node_count, first / 2);
  EXPECT_EQ(result[12], first_move);
}

// On a time per move the strong search ends by its millisecond clock, well inside it, with a
// legal move.
TEST_F(StrongTest, BudgetEndsTheSearchWithALegalMove) {
  set_position("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -");
  limits = time_per_move(200, 0);
  const int64_t start = clock_ms();
  ASSERT_EQ(think(limits, result), 1);
  const int64_t took = clock_ms() - start;
  EXPECT_LT(took, 2000);
  ply_list_start[0] = 0;
  generate_legal_moves();
  bool legal = false;
  for (int i = 0; i < ply_list_start[1]; i++) legal |= move_list[i] == result[12];
  EXPECT_TRUE(legal) << text_of(result[12]);
}

// On a known clock the strong search takes its own share of the clock rule: the last move of a
// period may take most of the clock (the classic share would give it a tenth), a sudden-death
// game keeps most of it back, and neither search runs past what the clock holds.
TEST_F(StrongTest, AKnownClockIsSharedOverTheMovesToGo) {
  struct Case {
    int32_t moves_to_go;
    int64_t least_ms, most_ms;
  } cases[] = {{1, 2000, 5000}, {0, 50, 1500}};
  for (const Case& c : cases) {
    set_position("r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP2BPPP/R2QKB1R w KQ - 0 9");
    limits = share_clock(5000, c.moves_to_go, 0, SEARCH_STRONG);
    const int64_t start = clock_ms();
    ASSERT_EQ(think(limits, result), 1);
    const int64_t took = clock_ms() - start;
    EXPECT_GE(took, c.least_ms) << "moves to go " << c.moves_to_go;
    EXPECT_LT(took, c.most_ms) << "moves to go " << c.moves_to_go;
  }
}

}  // namespace
