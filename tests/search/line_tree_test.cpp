// The line tree: root order after improvements, lines below the root, and the full pool.
#include <cstdio>
#include <vector>

#include "search_fixture.h"

class LineTreeTest : public SearchTest {
 protected:
  void SetUp() override {
    SearchTest::SetUp();
    set_position(START_FEN);
    ply_list_start[0] = 0;
    generate_legal_moves();
    n = ply_list_start[1];
    tree_seed(0, n - 1);
  }
  std::vector<Move> root_list() {
    std::vector<Move> out;
    for (int i = line_tree.root; i != NO_NODE; i = line_tree.nodes[i].next) {
      out.push_back(line_tree.nodes[i].move);
    }
    return out;
  }
  int n = 0;
};

TEST_F(LineTreeTest, SeedKeepsTheListOrder) {
  std::vector<Move> list(move_list, move_list + n);
  EXPECT_EQ(root_list(), list);
  EXPECT_EQ(line_tree.used, n);
}

TEST_F(LineTreeTest, RootImprovementsMoveToTheFront) {
  // X first, then improvements by A, B and C: the list becomes C, B, A, X and the rest.
  std::vector<Move> before = root_list();
  const Move x = before[0], a = before[5], b = before[9], c = before[13];
  search_ply = 0;
  tree_record(x, 10, 3);
  tree_record(a, 20, 3);
  tree_record(b, 30, 3);
  tree_record(c, 40, 3);
  std::vector<Move> expected = {c, b, a, x};
  for (Move m : before) {
    if (m != x && m != a && m != b && m != c) expected.push_back(m);
  }
  EXPECT_EQ(root_list(), expected);
  const LineNode& front = line_tree.nodes[tree_front()];
  EXPECT_EQ(front.move, c);
  EXPECT_EQ(front.score, 40);
  EXPECT_EQ(front.depth, 3);
}

TEST_F(LineTreeTest, RecordsBelowTheRootFollowTheSearchLine) {
  // After e2e4 e7e5 in the search line, a reply recorded there is found by tree_locate, and a
  // path that leaves the tree finds nothing and records nothing.
  Move pv[4] = {find_move("e2e4"), 0, 0, 0};
  play_search("e2e4");
  pv[1] = play_search("e7e5");
  unmake_move(pv[1]);
  unmake_move(pv[0]);
  rebuild_root_line(pv, 25, 4);
  EXPECT_EQ(root_list()[0], pv[0]);

  play_search("e2e4");
  play_search("e7e5");
  EXPECT_EQ(tree_locate(), NO_NODE);  // nothing recorded after e7e5 yet
  Move nf3 = play_search("g1f3");
  unmake_move(nf3);
  tree_record(nf3, 30, 2);
  int first = tree_locate();
  ASSERT_NE(first, NO_NODE);
  EXPECT_EQ(line_tree.nodes[first].move, nf3);
  EXPECT_EQ(line_tree.nodes[first].depth, 2);
  unmake_move(pv[1]);
  unmake_move(pv[0]);

  // d2d4 is a root move without replies; d7d5 after it leaves the tree.
  play_search("d2d4");
  play_search("d7d5");
  int used = line_tree.used;
  EXPECT_EQ(tree_locate(), NO_NODE);
  tree_record(make_move_word(45, 62, KNIGHT, 0), 5, 1);  // the path is missing: nothing added
  EXPECT_EQ(line_tree.used, used);
}

TEST_F(LineTreeTest, RootLineRebuildStopsWhenThePoolIsFull) {
  std::vector<Move> roots = root_list();
  // Give the second root move a reply, then fill the pool up to one free slot.
  Move other[3] = {roots[1], 0x0111, 0};
  rebuild_root_line(other, 7, 3);
  line_tree.used = LINE_TREE_SIZE - 1;
  Move line[4] = {roots[0], 0x0222, 0x0333, 0};
  rebuild_root_line(line, 9, 5);
  Move chain[8];
  int len = tree_chain(chain, 8);
  ASSERT_EQ(len, 2);  // the third move found no slot
  EXPECT_EQ(chain[0], roots[0]);
  EXPECT_EQ(chain[1], 0x0222u);
  EXPECT_EQ(line_tree.nodes[tree_front()].depth, 5);
  EXPECT_EQ(line_tree.nodes[line_tree.nodes[tree_front()].child].depth, 4);
  // The other root move's replies are untouched.
  int second = line_tree.nodes[tree_front()].next;
  ASSERT_EQ(line_tree.nodes[second].move, roots[1]);
  int reply = line_tree.nodes[second].child;
  ASSERT_NE(reply, NO_NODE);
  EXPECT_EQ(line_tree.nodes[reply].move, 0x0111u);
  EXPECT_EQ(line_tree.nodes[reply].next, NO_NODE);
  EXPECT_EQ(line_tree.nodes[reply].child, NO_NODE);
  // With the pool full, recording adds nothing.
  tree_record(0x0444, 1, 1);
  EXPECT_EQ(line_tree.used, LINE_TREE_SIZE);
}
