// The strong search with helper threads, in process: the main thread's answer is a legal move
// of the root, the position is left as it was, the helpers park again, and one thread stays
// deterministic after threaded searches. The sanitizer builds run these too (the thread
// sanitizer build runs them for data races on the shared table).
#include "search/threads.h"

#include "search/strong.h"
#include "search_fixture.h"

namespace {

class ThreadsTest : public SearchTest {
 protected:
  void SetUp() override {
    SearchTest::SetUp();
    search_mode = SEARCH_STRONG;
    search_results_stored = 0;
    book_moves_allowed = 0;
    saved_output = thinking_output;
    thinking_output = nullptr;
  }
  void TearDown() override {
    threads_set_count(1);
    search_mode = SEARCH_CLASSIC;
    strong_eval = STRONG_EVAL_DEFAULT_IS_NETWORK ? STRONG_EVAL_NETWORK : STRONG_EVAL_HANDWRITTEN;
    search_results_stored = 1;
    book_moves_allowed = 1;
    thinking_output = saved_output;
    SearchTest::TearDown();
  }
  // Whether m is a legal move of the current position.
  static bool legal_here(Move m) {
    ply_list_start[0] = 0;
    generate_legal_moves();
    for (int i = 0; i < ply_list_start[1]; i++)
      if (move_list[i] == m) return true;
    return false;
  }
  // The nodes of a fresh strong search of fen at depth.
  uint64_t fresh_nodes(const char* fen, int depth) {
    set_position(fen);
    strong_forget();
    search_depth_limit = depth;
    SearchResult r = {0};
    EXPECT_EQ(think(NO_LIMITS, r), 1);
    search_depth_limit = 0;
    return node_count;
  }
  void (*saved_output)() = nullptr;
};

const char* const POSITIONS[] = {
    "r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQ1RK1 w - - 0 8",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "6k1/5ppp/8/8/8/8/8/R5K1 w - -",
};

TEST_F(ThreadsTest, ThreadedSearchesAnswerALegalMoveAndLeaveThePosition) {
  const int in_use = threads_set_count(4);
  ASSERT_GE(in_use, 1);
  EXPECT_EQ(in_use, threads_most() < 4 ? threads_most() : 4);
  EXPECT_EQ(search_threads, in_use);
  for (int eval : {STRONG_EVAL_HANDWRITTEN, STRONG_EVAL_NETWORK}) {
    strong_eval = eval;
    for (const char* fen : POSITIONS) {
      SCOPED_TRACE(fen);
      set_position(fen);
      const uint64_t key = hash_key;
      // A fixed depth, then a time per move over the table the first search left.
      for (int depth : {9, 0}) {
        search_depth_limit = depth;
        SearchResult r = {0};
        ASSERT_EQ(think(depth ? NO_LIMITS : time_per_move(150, 0), r), 1);
        EXPECT_EQ(hash_key, key);
        EXPECT_EQ(search_ply, 0);
        EXPECT_TRUE(legal_here(r[12])) << depth;
        EXPECT_GT(node_count, 0u);
      }
      search_depth_limit = 0;
    }
  }
  // The back-rank mate is found whatever the helpers did.
  set_position(POSITIONS[3]);
  search_depth_limit = 6;
  SearchResult r = {0};
  ASSERT_EQ(think(NO_LIMITS, r), 1);
  EXPECT_EQ((int)r[0], SCORE_MATE_IN_ONE);
}

// One thread counts the same nodes before and after threaded searches, and again when the
// count goes up and down: nothing of the helpers is left in the search.
TEST_F(ThreadsTest, OneThreadStaysDeterministic) {
  const uint64_t before = fresh_nodes(POSITIONS[0], 10);
  for (int count : {3, 2, 1, 4}) {
    threads_set_count(count);
    fresh_nodes(POSITIONS[1], 8);
  }
  EXPECT_EQ(threads_set_count(1), 1);
  EXPECT_EQ(fresh_nodes(POSITIONS[0], 10), before);
  EXPECT_EQ(threads_set_count(0), 1);  // below 1: one thread
  EXPECT_EQ(threads_set_count(MAX_SEARCH_THREADS + 5), threads_most());
  threads_set_count(1);
}

}  // namespace
