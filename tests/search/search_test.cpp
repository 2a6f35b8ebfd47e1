// The alpha-beta search: draws by repetition and by fifty reversible moves, mate and stalemate
// scores, the static cut, stored and learned book positions, the clock and the move_list guard.
#include "book/book.h"
#include "search_fixture.h"

class AlphaBetaTest : public SearchTest {};

// White queen and knight against a bare king: every searched score is far from 0, so a 0 is a
// draw. The knight shuttles b1-c3 and the black king e8-d8.
static const char* const SHUTTLE_FEN = "4k3/8/8/8/8/8/8/QN2K3 w - -";

TEST_F(AlphaBetaTest, RepetitionOfTheRootInsideTheSearchIsADraw) {
  set_position(SHUTTLE_FEN);
  play_game({"b1c3", "e8d8", "c3b1", "d8e8", "b1c3"});
  const uint64_t root_key = hash_key;
  for (const char* m : {"e8d8", "c3b1", "d8e8", "b1c3"}) play_search(m);
  ASSERT_EQ(hash_key, root_key);
  EXPECT_EQ(search_node(3), 0);
}

TEST_F(AlphaBetaTest, RepetitionOfGamePositionsNeedsTwoEarlierOccurrences) {
  // The node after d8e8 (knight b1, king e8, white to move) stood in the game record once,
  // or twice; the root itself is a different position.
  struct Case {
    std::initializer_list<const char*> game;
    bool draw;
  } cases[] = {
      {{"b1c3", "e8d8", "c3b1", "d8e8", "b1c3", "e8d8", "c3b1"}, false},
      {{"b1c3", "e8d8", "c3b1", "d8e8", "b1c3", "e8d8", "c3b1", "d8e8", "b1c3", "e8d8", "c3b1"},
       true},
  };
  for (const Case& c : cases) {
    set_position(SHUTTLE_FEN);
    play_game(c.game);
    play_search("d8e8");
    tt_clear();
    int v = search_node(2);
    if (c.draw) {
      EXPECT_EQ(v, 0) << "game of " << c.game.size() << " moves";
    } else {
      EXPECT_GT(v, 500) << "game of " << c.game.size() << " moves";
    }
  }
}

TEST_F(AlphaBetaTest, FiftyReversibleHalfMoves) {
  // A game record of quiet knight moves with keys that never recur; the search move b1c3 makes
  // the last of them. The knight is taken to have stood on c3 before, so the walk is made.
  const Move quiet = make_move_word(1, 18, KNIGHT, 0);
  struct Case {
    const char* what;
    int game_moves;  // reversible game moves before the search move
    Move breaker;    // replaces game move 20 when not 0xFFFFFFFF
    bool draw;
  } cases[] = {
      {"50 reversible half-moves", 49, 0xFFFFFFFFu, true},
      {"49 reversible half-moves", 48, 0xFFFFFFFFu, false},
      {"a null move in the walk", 49, NULL_MOVE, false},
      {"a capture in the walk", 49, make_move_word(1, 18, KNIGHT, MOVE_CAPTURE), false},
      {"a pawn move in the walk", 49, make_move_word(20, 28, PAWN, 0), false},
      {"a promotion in the walk", 49, make_move_word(1, 9, QUEEN, MOVE_PROMOTION), false},
      {"a castling in the walk", 49, BLACK_CASTLE_SHORT, false},
  };
  for (const Case& c : cases) {
    set_position(SHUTTLE_FEN);
    game_ply = c.game_moves;
    game_ply_max = c.game_moves;
    for (int i = 0; i < c.game_moves; i++) {
      move_history[i] = quiet;
      key_history[i] = 0x1000 + i;
    }
    if (c.breaker != 0xFFFFFFFFu) move_history[20] = c.breaker;
    visit_count[board_slot[57]][42] = 1;  // the knight b1 has stood on c3
    play_search("b1c3");
    tt_clear();
    int v = search_node(2);
    if (c.draw) {
      EXPECT_EQ(v, 0) << c.what;
    } else {
      EXPECT_LT(v, -500) << c.what;
    }
    unmake_move(move_history[game_ply]);
  }
}

TEST_F(AlphaBetaTest, MateAndStalemateScores) {
  // Fool's mate: white is mated at search ply 3.
  set_position(START_FEN);
  play_game({"f2f3"});
  for (const char* m : {"e7e5", "g2g4", "d8h4"}) play_search(m);
  EXPECT_EQ(search_node(2), -999996);

  // Stalemate at ply 1: every pseudo-legal king move is illegal.
  set_position("7k/8/6K1/8/8/8/5Q2/8 w - -");
  play_search("f2f7");
  EXPECT_EQ(search_node(3), 0);
}

TEST_F(AlphaBetaTest, StaticCutReturnsBetaWithoutGenerating) {
  set_position("4k3/8/8/8/8/8/8/Q3K3 b - -");
  play_search("e8d8");
  ply_list_start[2] = 7777;  // would be overwritten by a generation at ply 1
  EXPECT_EQ(search_node(2, 0, 100), 100);
  EXPECT_EQ(ply_list_start[2], 7777);
  EXPECT_GE(search_node(3, 0, 100), 100);  // a deeper node generates its moves
  EXPECT_NE(ply_list_start[2], 7777);
}

TEST_F(AlphaBetaTest, StoredAndLearnedBookPositions) {
  // Rook against king, five plies into the search line; the node's book entry is made here.
  set_position("8/8/3k4/8/8/3K4/8/R7 w - -");
  for (const char* m : {"a1a2", "d6e6", "a2a3", "e6d6", "a3a4"}) play_search(m);
  ASSERT_EQ(find_book_node(), nullptr);
  BookNode* b = add_book_node(12345, 6, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(search_node(5), 12345);
  EXPECT_EQ(search_node(6), 12345);
  EXPECT_NE(search_node(7), 12345);

  // A learned book position bounds the window by learn / 10, clamped to +-32, +-16.
  b->depth = 0;
  b->in_book = 1;
  struct Case {
    int learn, alpha, beta;
    bool cut;
    int result;
  } cases[] = {
      {250, 41, 100, true, 41},  {250, -100, 9, true, 9},     {250, 40, 100, false, 0},
      {250, -100, 10, false, 0}, {-500, -16, 100, true, -16}, {-500, -17, 100, false, 0},
  };
  for (const Case& c : cases) {
    b->learn = c.learn;
    tt_clear();
    uint64_t before = node_count;
    int v = search_node(3, c.alpha, c.beta);
    if (c.cut) {
      EXPECT_EQ(v, c.result) << c.learn << " " << c.alpha << " " << c.beta;
      EXPECT_EQ(node_count - before, 1u);
    } else {
      EXPECT_GT(node_count - before, 1u) << c.learn << " " << c.alpha << " " << c.beta;
    }
  }
  b->in_book = 0;
  b->learn = 0;
}

TEST_F(AlphaBetaTest, ClockStopUnwindsEveryLevel) {
  set_position("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -");
  ply_list_start[0] = 0;
  generate_legal_moves();
  tree_seed(0, ply_list_start[1] - 1);
  PositionState before = position_state;
  const int64_t saved_budget = move_time_cs;
  move_time_cs = 0;
  search_start_cs = now_cs = clock_cs();
  node_count = 4096 * 3 - 500;  // the budget is found spent some hundred nodes from here
  root_depth = 6;
  Move pv[MAX_PLY] = {0};
  EXPECT_EQ(search(-SCORE_INFINITE, SCORE_INFINITE, 6, 0, pv, 1, 0), 0);
  EXPECT_EQ(time_up, 1);
  EXPECT_EQ(search_ply, 0);
  EXPECT_EQ(memcmp(&before, &position_state, sizeof before), 0);
  move_time_cs = saved_budget;
}

TEST_F(AlphaBetaTest, MoveListGuardInAPositionFullOfQueens) {
  // Fifteen queens a side. The line starts near the end of move_list: the nodes whose lists could
  // not fit become leaves, and no list ever ends past the array.
  set_position("qqqqqqqk/qqqqqqqq/8/8/8/8/QQQQQQQQ/KQQQQQQQ w - -");
  play_search("a2a3");
  play_search("h7h6");
  ASSERT_EQ(search_ply, 2);
  for (int p = 3; p < MAX_PLY; p++) ply_list_start[p] = -1;
  ply_list_start[2] = MOVE_LIST_SIZE - MAX_PLY_MOVES;
  PositionState before = position_state;
  root_depth = 4;
  int v = search_node(5);
  EXPECT_GT(v, -SCORE_INFINITE);
  EXPECT_LT(v, SCORE_INFINITE);
  // The list of ply 2 left less than a list's worst case for ply 3, so ply 3 was searched as a
  // leaf and generated nothing.
  EXPECT_GT(ply_list_start[3], MOVE_LIST_SIZE - MAX_PLY_MOVES);
  EXPECT_EQ(ply_list_start[4], -1);
  for (int p = 0; p < MAX_PLY; p++) EXPECT_LE(ply_list_start[p], MOVE_LIST_SIZE) << "ply " << p;
  EXPECT_EQ(memcmp(&before, &position_state, sizeof before), 0);

  // Such a node scores as a leaf, not as a position after an illegal move.
  play_search("a3a4");
  ply_list_start[3] = MOVE_LIST_SIZE - 100;
  EXPECT_EQ(search_node(4), evaluate(-SCORE_INFINITE, SCORE_INFINITE));
  unmake_move(move_history[game_ply + search_ply - 1]);

  // Quiescence near the end of the array stands pat instead of generating: none of the many
  // captures on offer is tried.
  ply_list_start[2] = MOVE_LIST_SIZE - 10;
  ply_list_start[3] = -1;
  EXPECT_EQ(quiesce(-SCORE_INFINITE, SCORE_INFINITE), evaluate(-SCORE_INFINITE, SCORE_INFINITE));
  EXPECT_EQ(ply_list_start[3], -1);
  for (int p = 0; p < MAX_PLY; p++) ply_list_start[p] = 0;
}

TEST_F(AlphaBetaTest, RootSearchesOnlyItsRootListAndStoresNothing) {
  // The rook b1 could take the queen a1, but the root list in the line tree holds only two king
  // moves: the root searches those alone, so the queen stays on the board.
  set_position("4k3/8/8/8/8/8/8/qR2K3 w - -");
  ply_list_start[0] = 0;
  generate_legal_moves();
  const int n = ply_list_start[1];
  int placed = 0;
  for (const char* text : {"e1e2", "e1d2"}) {
    for (int i = placed; i < n; i++) {
      if (text_of(move_list[i]) == text) swap_moves(i, placed++);
    }
  }
  ASSERT_EQ(placed, 2);
  const uint64_t root_key = hash_key;
  struct Case {
    int alpha, beta;
  } cases[] = {{-SCORE_INFINITE, SCORE_INFINITE}, {-SCORE_INFINITE, -5000}};
  for (const Case& c : cases) {
    tt_clear();
    tree_clear();
    tree_seed(0, 1);
    root_depth = 2;
    Move pv[MAX_PLY] = {0};
    const int v = search(c.alpha, c.beta, 2, 0, pv, 1, 0);
    EXPECT_EQ(search_ply, 0);
    if (c.beta == SCORE_INFINITE) {
      EXPECT_LT(v, -300);  // Rxa1 would score several hundred the other way
      const std::string best = text_of(line_tree.nodes[tree_front()].move);
      EXPECT_TRUE(best == "e1e2" || best == "e1d2") << best;
    } else {
      EXPECT_GE(v, c.beta);  // a fail-high at the root
    }
    // No transposition entry is made for the root position.
    Move tt_move = 1;
    int score = 0;
    ASSERT_EQ(hash_key, root_key);
    EXPECT_EQ(tt_probe(-SCORE_INFINITE, SCORE_INFINITE, 0, &tt_move, &score), 0);
    EXPECT_EQ(tt_move, 0u);
  }
  // Off the line tree the same node takes every move of its list, and finds Rxa1.
  tt_clear();
  tree_clear();
  Move pv[MAX_PLY] = {0};
  EXPECT_GT(search(-SCORE_INFINITE, SCORE_INFINITE, 2, 0, pv, 0, 0), 300);
  EXPECT_EQ(text_of(pv[0]), "b1a1");
}
