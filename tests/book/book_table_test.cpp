// The node table: identity by key, side and text, and insertion at the head of a bucket.
#include "book_test_util.h"

using book_test::BookTest;
using book_test::count_book_nodes;
using book_test::current_fen;
using book_test::play_moves;

TEST_F(BookTest, LookupInAnEmptyTableFindsNothing) {
  EXPECT_EQ(find_book_node(), nullptr);
  ASSERT_TRUE(play_moves("e2e4 e7e5"));
  EXPECT_EQ(find_book_node(), nullptr);
}

TEST_F(BookTest, AddedNodeCarriesThePositionAndIsHeadOfItsBucket) {
  ASSERT_TRUE(play_moves("e2e4 e7e5"));
  const std::string fen = current_fen();
  EXPECT_EQ(fen, "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w QKqk e8");

  BookNode* node = add_book_node(37, 9, 0);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(book_table[hash_key & 0xFFFF], node);
  EXPECT_EQ(find_book_node(), node);
  EXPECT_EQ(node->score, 37);
  EXPECT_EQ(node->depth, 9);
  EXPECT_EQ(node->learn, 0);
  EXPECT_EQ(node->in_book, 0);
  EXPECT_EQ(node->side, WHITE);
  EXPECT_EQ(node->key, hash_key);
  EXPECT_STREQ(node->fen, fen.c_str());
  EXPECT_EQ(node->size, (int32_t)(48 + fen.size()));
  EXPECT_EQ(count_book_nodes(), 1);
}

TEST_F(BookTest, SamePlacementWithTheOtherSideToMoveIsAnotherNode) {
  const char* board = "r3k2r/8/8/8/8/8/8/R3K2R";
  ASSERT_EQ(read_fen((std::string(board) + " w").c_str()), 1);
  const uint64_t key = hash_key;
  BookNode* white = add_book_node(1, 1, 1);

  ASSERT_EQ(read_fen((std::string(board) + " b").c_str()), 1);
  ASSERT_EQ(hash_key, key);
  EXPECT_EQ(find_book_node(), nullptr);
  BookNode* black = add_book_node(2, 2, 1);
  EXPECT_EQ(find_book_node(), black);

  ASSERT_EQ(read_fen((std::string(board) + " w").c_str()), 1);
  EXPECT_EQ(find_book_node(), white);
}

// The key holds neither castling rights nor the last move, so these positions share key and side
// and only their text tells them apart.
TEST_F(BookTest, SameKeyAndSideWithDifferentTextAreTwoNodesOfOneBucket) {
  const char* texts[] = {
      "r3k2r/8/8/8/8/8/8/R3K2R w KQkq",
      "r3k2r/8/8/8/8/8/8/R3K2R w K",
      "r3k2r/8/8/8/8/8/8/R3K2R w",
  };
  BookNode* nodes[3];
  uint64_t key = 0;
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(read_fen(texts[i]), 1);
    if (i == 0) key = hash_key;
    ASSERT_EQ(hash_key, key);
    ASSERT_EQ(find_book_node(), nullptr) << texts[i];
    nodes[i] = add_book_node(i, 0, 1);
  }
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(read_fen(texts[i]), 1);
    EXPECT_EQ(find_book_node(), nodes[i]) << texts[i];
  }
  // Newest first in the chain.
  EXPECT_EQ(book_table[key & 0xFFFF], nodes[2]);
  EXPECT_EQ(nodes[2]->next, nodes[1]);
  EXPECT_EQ(nodes[1]->next, nodes[0]);
  EXPECT_EQ(nodes[0]->next, nullptr);
}

TEST_F(BookTest, LinkedNodeGoesToTheHeadOfTheBucketOfItsKey) {
  ASSERT_TRUE(play_moves("d2d4"));
  BookNode* added = add_book_node(0, 0, 1);
  alignas(8) unsigned char storage[96] = {};
  BookNode* linked = reinterpret_cast<BookNode*>(storage);
  linked->key = added->key | 0xABCD000000000000ull;  // same bucket, another key
  linked->side = 0;
  linked->size = 49;
  linked->next = reinterpret_cast<BookNode*>(0x1);  // whatever it held is replaced
  link_book_node(linked);
  EXPECT_EQ(book_table[added->key & 0xFFFF], linked);
  EXPECT_EQ(linked->next, added);
  EXPECT_EQ(find_book_node(), added);
  book_table[added->key & 0xFFFF] = added;  // the stack node must not outlive the test
}
