// The root: no legal move, the single reply, mates found by iterative deepening, the stop rules,
// the book reply choice and the book store.
#include "book/book.h"
#include "search_fixture.h"

class ThinkTest : public SearchTest {
 protected:
  void SetUp() override {
    SearchTest::SetUp();
    for (uint32_t& slot : result) slot = 0xDEADBEEF;
  }
  SearchLimits limits = time_per_move(7500, 0);
  SearchResult result;
};

TEST_F(ThinkTest, NoLegalMoveReturnsZeroAndLeavesTheResult) {
  for (const char* fen : {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq -",  // mated
                          "7k/5Q2/6K1/8/8/8/8/8 b - -",                                 // stalemate
                          "4k3/8/8/8/8/8/4R3/4K3 w - -"}) {  // white could take the king
    set_position(fen);
    EXPECT_EQ(think(limits, result), 0) << fen;
    for (uint32_t slot : result) EXPECT_EQ(slot, 0xDEADBEEFu) << fen;
    EXPECT_EQ(node_count, 0u) << fen;
  }
}

TEST_F(ThinkTest, SingleReplyIsPlayedWithoutSearch) {
  // The king on a1 can only take the rook on b2.
  set_position("k7/8/8/8/8/8/1r6/K7 w - -");
  ASSERT_EQ(think(limits, result), 1);
  for (int i = 0; i < 4; i++) EXPECT_EQ(result[i], 0u) << "slot " << i;
  EXPECT_EQ(text_of(result[12]), "a1b2");
  EXPECT_EQ(node_count, 0u);
  EXPECT_EQ(result[4], 0xDEADBEEFu);
  EXPECT_EQ(find_book_node(), nullptr);  // no book store either
}

TEST_F(ThinkTest, MateInOneStopsTheDeepeningAtDepthSeven) {
  // Back-rank mate: Ra8.
  set_position("6k1/5ppp/8/8/8/8/8/R5K1 w - -");
  search_depth_limit = 12;
  ASSERT_EQ(think(limits, result), 1);
  EXPECT_EQ(text_of(result[12]), "a1a8");
  EXPECT_EQ((int32_t)result[0], 999998);
  EXPECT_EQ(root_depth, 7);  // found at once, but only a mate from depth 7 on ends the deepening
  EXPECT_EQ(result[3], result[12]);
  EXPECT_EQ(result[4], 0u);  // the line ends with the mate

  // The root position's book node carries the result.
  BookNode* b = find_book_node();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->score, 999998);
  EXPECT_EQ(b->depth, (int32_t)result[1]);
  EXPECT_EQ(b->in_book, 0);
  EXPECT_EQ(b->learn, 0);

  // Below depth 7 a mate does not stop the deepening.
  search_depth_limit = 5;
  ASSERT_EQ(think(limits, result), 1);
  EXPECT_EQ(root_depth, 5);
  EXPECT_EQ((int32_t)result[0], 999998);
  EXPECT_EQ(b->depth, (int32_t)result[1]);
}

TEST_F(ThinkTest, MateInTwoIsFound) {
  // 1. Qd8+ Bxd8 2. Re8#.
  set_position("r1b2k1r/ppp1bppp/8/1B1Q4/5q2/2P5/PPP2PPP/R3R1K1 w - -");
  search_depth_limit = 8;
  ASSERT_EQ(think(limits, result), 1);
  EXPECT_EQ(text_of(result[12]), "d5d8");
  EXPECT_EQ((int32_t)result[0], 999996);
  EXPECT_EQ(text_of(result[4]), "e7d8");
  EXPECT_EQ(text_of(result[5]), "e1e8");
}

TEST_F(ThinkTest, FixedDepthIsNotStoppedByTheClock) {
  set_position("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -");
  limits.time_ms = 0;  // the budget is spent from the start
  search_depth_limit = 4;
  ASSERT_EQ(think(limits, result), 1);
  EXPECT_EQ(time_up, 0);
  EXPECT_EQ(root_depth, 4);
  EXPECT_EQ((int32_t)result[1], 4);
  EXPECT_EQ(result[3], result[12]);
}

TEST_F(ThinkTest, BudgetSpentStillAnswersWithALegalMove) {
  set_position("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -");
  PositionState before = position_state;
  limits.time_ms = 0;
  ASSERT_EQ(think(limits, result), 1);
  EXPECT_EQ(time_up, 1);
  EXPECT_EQ(memcmp(&before, &position_state, sizeof before), 0);
  Move best = result[12];
  ply_list_start[0] = 0;
  generate_legal_moves();
  bool legal = false;
  for (int i = 0; i < ply_list_start[1]; i++) legal |= move_list[i] == best;
  EXPECT_TRUE(legal) << text_of(best);
}

// On the whole-second clock a search can run on up to a second past its budget's start; the
// hard stop taken from the GUI's clock ends it first, and does not stop a fixed-depth search.
TEST_F(ThinkTest, HardStopEndsTheSearch) {
  set_position("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -");
  limits = time_per_move(3000, 50);  // three clock steps: over a second without the hard stop
  int64_t start_ms = clock_ms();
  ASSERT_EQ(think(limits, result), 1);
  int64_t used_ms = clock_ms() - start_ms;
  EXPECT_EQ(time_up, 1);
  EXPECT_LT(used_ms, 700);
  EXPECT_NE(result[12], 0u);

  limits = time_per_move(0, 1);
  search_depth_limit = 5;
  ASSERT_EQ(think(limits, result), 1);
  EXPECT_EQ(time_up, 0);
  EXPECT_EQ(root_depth, 5);
}

TEST_F(ThinkTest, BookReplyByLowestLearningCounter) {
  // Each case has its own position (the book table lives for the whole process): the replies
  // a2a3 and b2b3 lead to book positions with the given counters.
  struct Case {
    const char* fen;
    int learn_a3;  // learning counter after a2a3, or no node when -99
    int learn_b3;
    int in_book;
    const char* expected;  // "" when the position is to be searched
  } cases[] = {
      {"4k3/pppp4/8/8/8/8/PPPP4/4K3 w - -", 5, 7, 1, "a2a3"},
      {"3k4/pppp4/8/8/8/8/PPPP4/4K3 w - -", 5, -99, 1, ""},
      {"2k5/pppp4/8/8/8/8/PPPP4/4K3 w - -", 3, -99, 1, "a2a3"},
      {"1k6/pppp4/8/8/8/8/PPPP4/4K3 w - -", 9, 4, 1, "b2b3"},
      {"k7/pppp4/8/8/8/8/PPPP4/4K3 w - -", 2, 2, 0, ""},
      {"k7/1ppp4/8/8/8/8/PPPP4/4K3 w - -", -99, -99, 1, ""},
  };
  for (const Case& c : cases) {
    set_position(c.fen);
    const Move a3 = find_move("a2a3"), b3 = find_move("b2b3");
    for (auto [m, learn] : {std::pair<Move, int>{a3, c.learn_a3}, {b3, c.learn_b3}}) {
      if (learn == -99) continue;
      make_move(m);
      ASSERT_EQ(find_book_node(), nullptr) << c.fen;
      BookNode* b = add_book_node(0, 0, c.in_book);
      b->learn = learn;
      unmake_move(m);
    }
    ply_list_start[0] = 0;
    generate_legal_moves();
    Move got = pick_book_reply(ply_list_start[1]);
    EXPECT_EQ(got == 0 ? std::string() : text_of(got), c.expected) << c.fen;
  }
}

TEST_F(ThinkTest, RepeatedSearchGivesTheSameTree) {
  // Everything a search learns is reset by the next one: the same position searched twice to
  // the same depth visits the same nodes and gives the same answer.
  set_position("r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -");
  search_depth_limit = 5;
  ASSERT_EQ(think(limits, result), 1);
  const uint64_t first_nodes = node_count;
  SearchResult first;
  memcpy(first, result, sizeof first);
  ASSERT_EQ(think(limits, result), 1);
  EXPECT_EQ(node_count, first_nodes);
  for (int i = 0; i < 10; i++) {
    if (i == 2) continue;  // elapsed time
    EXPECT_EQ(result[i], first[i]) << "slot " << i;
    if (i > 2 && first[i] == 0) break;
  }
  EXPECT_EQ(result[12], first[12]);
}
