// Transposition tables: probe answers by bound and depth, the replacement rule, one table per side.
#include "search_fixture.h"

class TranspositionTest : public SearchTest {
 protected:
  void SetUp() override {
    SearchTest::SetUp();
    set_position(START_FEN);
    saved_key = hash_key;
  }
  void TearDown() override {
    hash_key = saved_key;
    tt_clear();
    SearchTest::TearDown();
  }
  uint64_t saved_key = 0;
};

constexpr Move M1 = 0x1234;
constexpr Move M2 = 0x0567;

TEST_F(TranspositionTest, ProbeAnswersByBoundAndDepth) {
  struct Case {
    const char* what;
    int store_score, store_beta, store_depth;
    Move store_move;
    int alpha, beta, depth;
    bool cut;
    Move tt_move;
  } cases[] = {
      {"exact depth 4 at depth 4", 37, 100, 4, M1, -50, 50, 4, true, M1},
      {"exact depth 4 at depth 3", 37, 100, 4, M1, -50, 50, 3, true, M1},
      {"exact depth 4 at depth 5: move only", 37, 100, 4, M1, -50, 50, 5, false, M1},
      {"lower bound 120, beta 100", 120, 110, 4, M1, 0, 100, 4, true, M1},
      {"lower bound 120, beta 150", 120, 110, 4, M1, 0, 150, 4, false, M1},
      {"upper bound -20, alpha 0", -20, 100, 4, 0, 0, 100, 4, true, 0},
      {"upper bound -20, alpha -30", -20, 100, 4, 0, -30, 100, 4, false, 0},
  };
  for (const Case& c : cases) {
    tt_clear();
    tt_store(c.store_score, c.store_beta, c.store_depth, c.store_move);
    Move tt_move = 0xFFFF;
    int score = 12345;
    EXPECT_EQ(tt_probe(c.alpha, c.beta, c.depth, &tt_move, &score), c.cut ? 1 : 0) << c.what;
    EXPECT_EQ(tt_move, c.tt_move) << c.what;
    if (c.cut) {
      EXPECT_EQ(score, c.store_score) << c.what;
    }
  }
}

TEST_F(TranspositionTest, ReplacementByDepthAndBound) {
  const TTEntry& e = tt[side_to_move][hash_key & TT_MASK];
  // An empty slot is always written, even by the weakest result.
  tt_store(-5, 100, 0, 0);
  EXPECT_EQ(e.bound, TT_UPPER);
  // Exact depth 5 has priority 11.
  tt_store(40, 100, 5, M1);
  ASSERT_EQ(e.bound, TT_EXACT);
  struct Case {
    const char* what;
    int score, beta, depth;
    Move move;
    bool replaces;
    int bound;
  } cases[] = {
      {"lower bound depth 6 (priority 10)", 200, 100, 6, M2, false, TT_LOWER},
      {"lower bound depth 7 (priority 11)", 200, 100, 7, M2, true, TT_LOWER},
      {"upper bound depth 9 (priority 11)", -10, 100, 9, 0, true, TT_UPPER},
      {"upper bound depth 8 (priority 10)", -10, 100, 8, 0, false, TT_UPPER},
  };
  for (const Case& c : cases) {
    tt_clear();
    tt_store(40, 100, 5, M1);
    tt_store(c.score, c.beta, c.depth, c.move);
    if (c.replaces) {
      EXPECT_EQ(e.bound, c.bound) << c.what;
      EXPECT_EQ(e.depth, c.depth) << c.what;
      EXPECT_EQ(e.score, c.score) << c.what;
      EXPECT_EQ(e.move, c.move) << c.what;
    } else {
      EXPECT_EQ(e.bound, TT_EXACT) << c.what;
      EXPECT_EQ(e.depth, 5) << c.what;
      EXPECT_EQ(e.move, M1) << c.what;
    }
  }
}

TEST_F(TranspositionTest, CollisionsAndSides) {
  // A store never checks the key it replaces; the probe of the old key then finds nothing.
  tt_store(40, 100, 3, M1);
  const uint64_t other = hash_key ^ ((uint64_t)1 << 40);  // same index, different key
  hash_key = other;
  tt_store(50, 100, 3, M2);
  hash_key = saved_key;
  Move tt_move = 1;
  int score = 0;
  EXPECT_EQ(tt_probe(-100, 100, 1, &tt_move, &score), 0);
  EXPECT_EQ(tt_move, 0u);

  // The same men with the other side to move live in the other table.
  tt_clear();
  tt_store(40, 100, 3, M1);
  side_to_move = BLACK;
  side_waiting = WHITE;
  EXPECT_EQ(tt_probe(-100, 100, 1, &tt_move, &score), 0);
  EXPECT_EQ(tt_move, 0u);
  side_to_move = WHITE;
  side_waiting = BLACK;
  EXPECT_EQ(tt_probe(-100, 100, 1, &tt_move, &score), 1);
  EXPECT_EQ(score, 40);
}

// Clearing must leave every entry as a zeroed one would be: no move and no cut on a probe, and
// replaced by any store, however deep and exact the entry from before was. Checked over more
// clears than the tables' epochs count, so that they go round twice.
TEST_F(TranspositionTest, ClearedEntriesReadAsEmptyEveryTime) {
  Move tt_move = 0;
  int score = 0;
  // An entry written once, in the first epoch, beside the one rewritten in every round.
  const uint64_t key = hash_key;
  hash_key = key ^ 1;
  tt_store(700, 1000, 50, M2);
  hash_key = key;
  for (int round = 0; round < 600; round++) {
    if (round > 0) {
      hash_key = key ^ 1;
      ASSERT_EQ(tt_probe(-100, 100, 1, &tt_move, &score), 0) << round;
      ASSERT_EQ(tt_move, 0u) << round;
      hash_key = key;
    }
    tt_store(500, 1000, 60, M1);  // exact, depth 60: no later store of this search replaces it
    ASSERT_EQ(tt_probe(-100, 100, 1, &tt_move, &score), 1) << round;
    tt_clear();
    tt_move = 1;
    ASSERT_EQ(tt_probe(-100, 100, 1, &tt_move, &score), 0) << round;
    ASSERT_EQ(tt_move, 0u) << round;
    // A fail-low of depth 1 (priority 3) takes the slot as it would an empty one.
    tt_store(-300, 100, 1, 0);
    ASSERT_EQ(tt_probe(-100, 100, 1, &tt_move, &score), 1) << round;
    ASSERT_EQ(score, -300) << round;
    const TTEntry& e = tt[side_to_move][hash_key & TT_MASK];
    ASSERT_EQ(e.bound, TT_UPPER) << round;
    ASSERT_EQ(e.depth, 1) << round;
    tt_clear();
  }
}

// The strong search's buckets keep what earlier searches wrote: through tt_next_search the
// entries stay readable and a new search's result replaces an older search's before a deeper
// one of its own; a tt_clear, and the first tt_next_search after one, forget them all. Over
// more searches than the epochs count, so that the marks wrap.
TEST_F(TranspositionTest, BucketsKeepEarlierSearchesUntilCleared) {
  const uint64_t key = hash_key & ~(uint64_t)1;  // the position of the bucket's first entry
  const uint64_t other = key ^ ((uint64_t)1 << 40);
  const uint64_t third = key ^ ((uint64_t)1 << 41);  // same bucket, a third position
  for (int round = 0; round < 600; round++) {
    tt_clear();
    tt_next_search();  // the first after a clear: nothing from before
    hash_key = key;
    ASSERT_EQ(tt_bucket_find(), nullptr) << round;
    tt_bucket_store(120, TT_EXACT, 9, M1);
    hash_key = other;
    tt_bucket_store(-40, TT_LOWER, 2, M2);

    tt_next_search();
    hash_key = key;
    const TTEntry* e = tt_bucket_find();
    ASSERT_NE(e, nullptr) << round;
    EXPECT_EQ(e->move, M1) << round;
    EXPECT_EQ(e->depth, 9) << round;
    // A third position of this search goes over the shallower of the two kept ones, and a
    // fourth over the deep one from before rather than the shallow one of this search.
    hash_key = third;
    tt_bucket_store(5, TT_UPPER, 1, 0);
    hash_key = other;
    EXPECT_EQ(tt_bucket_find(), nullptr) << round;
    hash_key = other ^ ((uint64_t)1 << 42);
    tt_bucket_store(7, TT_UPPER, 1, 0);
    hash_key = key;
    EXPECT_EQ(tt_bucket_find(), nullptr) << round;
    hash_key = third;
    ASSERT_NE(tt_bucket_find(), nullptr) << round;

    // What a classic search sees: nothing of the strong searches before it.
    tt_clear();
    EXPECT_EQ(tt_bucket_find(), nullptr) << round;
    Move tt_move = 1;
    int score = 0;
    EXPECT_EQ(tt_probe(-100, 100, 0, &tt_move, &score), 0) << round;
    EXPECT_EQ(tt_move, 0u) << round;
  }
  // Searches without a clear between them: the entry of the first stays through the marks'
  // wrap, and each new one's entries are read as the present search's.
  tt_clear();
  tt_next_search();
  hash_key = key;
  tt_bucket_store(300, TT_EXACT, 12, M1);
  for (int search = 0; search < 600; search++) {
    tt_next_search();
    hash_key = key;
    const TTEntry* e = tt_bucket_find();
    ASSERT_NE(e, nullptr) << search;
    ASSERT_EQ(e->score, 300) << search;
    hash_key = other;
    tt_bucket_store(search, TT_LOWER, 3, M2);
    ASSERT_NE(tt_bucket_find(), nullptr) << search;
    ASSERT_EQ(tt_bucket_find()->score, search) << search;
  }
  hash_key = saved_key;
}

// The memory a GUI allows sets the strong search's entries per side: the most that fit, from
// the classic search's 2^19 up to the reservation. A new size empties the tables; the same
// size keeps them. The classic search's entries stay where the low 19 bits put them.
TEST_F(TranspositionTest, MemorySizesTheStrongSearchsTables) {
  struct Case {
    int64_t megabytes;
    uint32_t entries;
  } cases[] = {
      {0, TT_ENTRIES},      {24, TT_ENTRIES},      {25, TT_ENTRIES},      {49, TT_ENTRIES},
      {68, 2 * TT_ENTRIES}, {100, 4 * TT_ENTRIES}, {199, 4 * TT_ENTRIES},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tt_set_memory_mb(c.megabytes), 2 * TT_ENTRY_BYTES * c.entries >> 20) << c.megabytes;
    EXPECT_EQ(tt_strong_entries, c.entries) << c.megabytes;
  }
  EXPECT_EQ(tt_set_memory_mb(INT32_MAX), 2 * TT_ENTRY_BYTES * tt_reserved_entries >> 20);
  EXPECT_EQ(tt_strong_entries, tt_reserved_entries);

  // Two positions that share their low 19 bits but not the next: apart in the strong tables
  // of 4 * 2^19 entries, the second past the classic search's entries.
  tt_set_memory_mb(100);
  const uint64_t low = hash_key & ~((uint64_t)3 << TT_BITS);
  const uint64_t high = low | ((uint64_t)1 << (TT_BITS + 1));
  tt_next_search();
  hash_key = low;
  tt_bucket_store(11, TT_EXACT, 20, M1);
  hash_key = high;
  tt_bucket_store(22, TT_EXACT, 20, M2);
  hash_key = low;
  ASSERT_NE(tt_bucket_find(), nullptr);
  EXPECT_EQ(tt_bucket_find()->move, M1);
  hash_key = high;
  ASSERT_NE(tt_bucket_find(), nullptr);
  EXPECT_EQ(tt_bucket_find()->move, M2);
  bool high_found = false;  // where the entry lies: past the classic search's part
  for (uint32_t i = 0; i < tt_strong_entries; i++) {
    if (tt[side_to_move][i].bound == TT_EMPTY || tt_bucket_key(tt[side_to_move][i]) != high)
      continue;
    EXPECT_GE(i, TT_ENTRIES);
    high_found = true;
  }
  EXPECT_TRUE(high_found);

  tt_set_memory_mb(100);  // the same size: kept
  tt_next_search();
  EXPECT_NE(tt_bucket_find(), nullptr);
  tt_set_memory_mb(TT_LEAST_MB);  // smaller: emptied, the strong search's table as at start
  tt_next_search();
  EXPECT_EQ(tt_bucket_find(), nullptr);
  hash_key = low;
  EXPECT_EQ(tt_bucket_find(), nullptr);
  EXPECT_EQ(tt_strong_entries, TT_ENTRIES);
}
