// Move ordering: capture and good-move scores, quiet-score bands, history, selection, quicksort,
// the move picker's stages.
#include <algorithm>
#include <vector>

#include "search_fixture.h"

class OrderingTest : public SearchTest {};

// Square numbers: a8 = 0 ... h1 = 63.
enum { A8 = 0, B7 = 9, B8 = 1, D5 = 27, E4 = 36, D4 = 35, D8 = 3, H4 = 39, A4 = 32, D3 = 43 };

TEST_F(OrderingTest, CaptureScores) {
  // Black rook a8 and queen d5; white pawns b7 and e4.
  set_position("r3k3/1P6/8/3q4/4P3/8/8/4K3 w - -");
  const Move pawn_takes_queen = make_move_word(D5, E4, PAWN, MOVE_CAPTURE);
  const Move arrival_on_d5 = make_move_word(D5, 11, QUEEN, 0);  // the queen's last move ended on d5
  struct Case {
    const char* what;
    Move move;
    Move prev;
    int score;
  } cases[] = {
      {"pawn takes queen", pawn_takes_queen, 0, 1109},
      {"pawn takes queen on its arrival square", pawn_takes_queen, arrival_on_d5, 1649},
      {"en passant", make_move_word(19, 28, PAWN, MOVE_CAPTURE | MOVE_EN_PASSANT), 0, 200},
      {"promotion to queen", make_move_word(B8, B7, QUEEN, MOVE_PROMOTION), 0, 1110},
      {"promotion to knight", make_move_word(B8, B7, KNIGHT, MOVE_PROMOTION), 0, 350},
      {"capture promoting to queen", make_move_word(A8, B7, QUEEN, MOVE_PROMOTION | MOVE_CAPTURE),
       arrival_on_d5, 540 - 5 + 1110},
      // Without a previous move its destination counts as a8: a capture there is a recapture.
      {"capture on a8 with no previous move",
       make_move_word(A8, B7, QUEEN, MOVE_PROMOTION | MOVE_CAPTURE), 0, 540 - 5 + 540 + 1110},
      {"quiet move", make_move_word(28, E4, PAWN, 0), 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(capture_score(c.move, c.prev), c.score) << c.what;
}

TEST_F(OrderingTest, GoodMoveBonusesAddUp) {
  set_position("r3k3/1P6/8/3q4/4P3/8/8/4K3 w - -");
  const Move quiet = make_move_word(28, E4, PAWN, 0);
  search_ply = 0;
  EXPECT_EQ(good_move_score(quiet, 0, quiet), 2220);
  killer[0] = quiet;
  EXPECT_EQ(good_move_score(quiet, 0, quiet), 2410);
  pv_killer[0] = quiet;
  EXPECT_EQ(good_move_score(quiet, 0, quiet), 2500);
  EXPECT_EQ(good_move_score(quiet, 0, 0), 280);
}

TEST_F(OrderingTest, QuietScoresFollowTheBands) {
  // Knights of the start position: the two worked examples.
  set_position(START_FEN);
  move_list[0] = make_move_word(18, B8, KNIGHT, 0);  // b8c6
  move_list[1] = make_move_word(45, 62, KNIGHT, 0);  // g1f3
  score_moves(BLACK, 0, 0);
  score_moves(WHITE, 1, 1);
  EXPECT_EQ(move_score[0], -2143475695);
  EXPECT_EQ(move_score[1], -2143476337);

  // A white rook on d4 (mirrored 27, so b = 36 x 128 = 4608).
  set_position("4k3/8/8/8/3R4/8/8/4K3 w - -");
  struct Case {
    const char* what;
    int to;
    int score;
  } cases[] = {
      {"forward d4d8", D8, -2143483648 + 4608 + 32},
      {"sideways toward h d4h4", H4, -2143483648 + 4608 + 4},
      {"sideways toward a d4a4", A4, -2144483648 + 4608 - 3},
      {"back one rank d4d3", D3, -2145483648 - 4608 - 8},
  };
  int n = 0;
  for (const Case& c : cases) move_list[n++] = make_move_word(c.to, D4, ROOK, 0);
  score_moves(WHITE, 0, n - 1);
  for (int i = 0; i < n; i++) EXPECT_EQ(move_score[i], cases[i].score) << cases[i].what;
  for (int i = 1; i < n; i++) EXPECT_GT(move_score[i - 1], move_score[i]) << cases[i].what;

  // A square the rook has stood on before ranks below every band, the more visits the lower;
  // a learned history score ranks above them all.
  int slot = board_slot[D4];
  visit_count[slot][D3] = 2;
  visit_count[slot][A4] = 3;
  history[slot][H4] = 7;
  score_moves(WHITE, 0, n - 1);
  EXPECT_EQ(move_score[3], -2146483648 - 2);
  EXPECT_EQ(move_score[2], -2146483648 - 3);
  EXPECT_EQ(move_score[1], 7);
  EXPECT_LT(move_score[3], cases[3].score);
}

TEST_F(OrderingTest, HistoryBonusAndSaturation) {
  set_position("4k3/8/8/8/3R4/8/8/4K3 w - -");
  const Move m = make_move_word(D8, D4, ROOK, 0);
  int slot = board_slot[D4];
  struct Case {
    int v, beta, gain;
  } cases[] = {{50, 100, 2}, {100, 100, 1}, {999950, 1000000, 6}, {999950, 999950, 5}};
  for (const Case& c : cases) {
    history[slot][D8] = 10;
    history_bonus(m, c.v, c.beta);
    EXPECT_EQ(history[slot][D8], 10 + c.gain) << c.v << " " << c.beta;
  }
  history[slot][D8] = HISTORY_MAX - 1;
  history_bonus(m, 50, 100);
  EXPECT_EQ(history[slot][D8], HISTORY_MAX);
  history_bonus(m, 999950, 1000000);
  EXPECT_EQ(history[slot][D8], HISTORY_MAX);
}

// Loads ids 1..n with the given scores at the start of the list.
static void load_scores(std::initializer_list<int> scores) {
  int i = 0;
  for (int s : scores) {
    move_list[i] = (Move)(i + 1);
    move_score[i] = s;
    i++;
  }
}

TEST_F(OrderingTest, SelectionTakesTheFirstOfEqualScores) {
  load_scores({5, 3, 9, 1, 9});
  select_best(0, 4);
  EXPECT_EQ(move_list[0], 3u);
  EXPECT_EQ(move_score[0], 9);
  EXPECT_EQ(move_list[2], 1u);  // swapped into the taken move's place
  select_best(1, 4);
  EXPECT_EQ(move_list[1], 5u);
}

// The selection by groups of four against the plain scan: whole selection runs over ranges of
// every length up to 80 at several offsets, with few distinct scores (many ties), the band
// values of quiet moves and the extremes of the score range.
TEST_F(OrderingTest, SelectionByGroupsMatchesThePlainScan) {
  uint32_t seed = 12345;
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
  Move list_before[80], list_scan[80];
  int32_t score_before[80], score_scan[80];
  int differences = 0;
  for (int len = 1; len <= 80; len++) {
    for (int kind = 0; kind < 4; kind++) {
      const int lo = 1000 + (int)(next() % 7);
      for (int i = 0; i < len; i++) {
        const uint32_t r = next() >> 8;
        int32_t v;
        switch (kind) {
          case 0: v = (int32_t)(r % 3); break;
          case 1: v = -2143483648 + (int32_t)(r % 9000); break;
          case 2: v = (r & 1) ? INT32_MIN + (int32_t)(r % 4) : INT32_MAX - (int32_t)(r % 4); break;
          default: v = (int32_t)(r % 50) - 25; break;
        }
        move_list[lo + i] = (Move)(i + 1);
        move_score[lo + i] = v;
      }
      const int hi = lo + len - 1;
      for (int t = lo; t <= hi; t++) {
        // One step by the scan, noted and undone, then the same step by groups.
        memcpy(list_before, move_list + lo, len * sizeof(Move));
        memcpy(score_before, move_score + lo, len * sizeof(int32_t));
        select_best_reference(t, hi);
        memcpy(list_scan, move_list + lo, len * sizeof(Move));
        memcpy(score_scan, move_score + lo, len * sizeof(int32_t));
        memcpy(move_list + lo, list_before, len * sizeof(Move));
        memcpy(move_score + lo, score_before, len * sizeof(int32_t));
        select_best(t, hi);
        if (memcmp(list_scan, move_list + lo, len * sizeof(Move)) != 0 ||
            memcmp(score_scan, move_score + lo, len * sizeof(int32_t)) != 0) {
          if (++differences < 5) {
            ADD_FAILURE() << "length " << len << " kind " << kind << " step " << t - lo;
          }
          break;
        }
      }
    }
  }
  EXPECT_EQ(differences, 0);
}

// Gathering the good moves four at a time against one move after the other: lists of every
// length up to 70 with captures, promotions, en passant, the transposition move and the killers
// among quiet moves, some of them twice, in a position with men to capture.
TEST_F(OrderingTest, GatheringGoodMovesMatchesOneByOne) {
  set_position("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -");
  search_ply = 0;
  uint32_t seed = 777;
  auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 8; };
  const Move flag_choices[] = {0,
                               0,
                               0,
                               MOVE_CAPTURE,
                               MOVE_PROMOTION,
                               MOVE_PROMOTION | MOVE_CAPTURE,
                               MOVE_CAPTURE | MOVE_EN_PASSANT};
  Move list_one[70], list_fast[70];
  int32_t score_one[70], score_fast[70];
  int differences = 0;
  for (int len = 0; len <= 70; len++) {
    for (int round = 0; round < 6; round++) {
      const int lo = 2000 + (int)(next() % 5);
      for (int i = 0; i < len; i++) {
        const Move flags = flag_choices[next() % 7];
        const int piece = (flags & MOVE_PROMOTION) ? QUEEN : 1 + (int)(next() % 6);
        move_list[lo + i] = make_move_word((int)(next() % 64), (int)(next() % 64), piece, flags);
        move_score[lo + i] = (int32_t)next();
      }
      const Move in_list = len ? move_list[lo + next() % len] : 0;
      const Move other_in_list = len ? move_list[lo + next() % len] : 0;
      const Move pick[3] = {in_list, other_in_list, (next() & 1) ? 0 : make_move_word(1, 2, 3, 0)};
      const Move tt_word = pick[next() % 3];
      killer[0] = pick[next() % 3];
      pv_killer[0] = pick[next() % 3];
      const Move prev = len ? move_list[lo + next() % len] : 0;
      memcpy(list_fast, move_list + lo, len * sizeof(Move));
      memcpy(score_fast, move_score + lo, len * sizeof(int32_t));
      const int end_one = gather_good_moves_reference(lo, lo + len, tt_word, killer[0],
                                                      pv_killer[0], prev);
      memcpy(list_one, move_list + lo, len * sizeof(Move));
      memcpy(score_one, move_score + lo, len * sizeof(int32_t));
      memcpy(move_list + lo, list_fast, len * sizeof(Move));
      memcpy(move_score + lo, score_fast, len * sizeof(int32_t));
      const int end_fast = gather_good_moves(lo, lo + len, tt_word, killer[0], pv_killer[0], prev);
      if (end_one != end_fast || memcmp(list_one, move_list + lo, len * sizeof(Move)) != 0 ||
          memcmp(score_one, move_score + lo, len * sizeof(int32_t)) != 0) {
        if (++differences < 5) ADD_FAILURE() << "length " << len << " round " << round;
      }
    }
  }
  EXPECT_EQ(differences, 0);
  killer[0] = pv_killer[0] = 0;
}

TEST_F(OrderingTest, QuicksortOrderOfEqualScores) {
  // Equal scores come out in the order Hoare partitioning on the middle element gives, which
  // is not the selection order (traced by hand): ids 1..5 scored 5 3 5 3 5 become 3 5 1 2 4.
  load_scores({5, 3, 5, 3, 5});
  sort_moves(0, 4);
  const Move expected[] = {3, 5, 1, 2, 4};
  for (int i = 0; i < 5; i++) EXPECT_EQ(move_list[i], expected[i]) << "index " << i;

  // Scores travel with their moves, and a longer range comes out descending.
  const int count = 40;
  for (int i = 0; i < count; i++) {
    move_list[i] = (Move)(1000 + i);
    move_score[i] = (i * 7919) % 13 - 6;
  }
  sort_moves(0, count - 1);
  for (int i = 0; i < count; i++) {
    EXPECT_EQ(move_score[i], ((int)move_list[i] - 1000) * 7919 % 13 - 6);
    if (i > 0) {
      EXPECT_GE(move_score[i - 1], move_score[i]);
    }
  }
}

// The picker over a node's pseudo-legal list: the tree's moves in the tree's order up to the
// first one missing from the list, then the good moves by falling good-move score, then the
// quiet moves by falling quiet score, each move of the list exactly once; a node that takes its
// tree moves only (the root) stops after them.
TEST_F(OrderingTest, PickerStagesTakeEveryMoveOnceInOrder) {
  set_position("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -");
  const Move tree_moves[] = {find_move("d2d3"), find_move("b1c3"), make_move_word(0, 1, 2, 0),
                             find_move("a2a3")};
  const Move tt_move = find_move("h2h3");
  const Move prev_move = make_move_word(28, 12, PAWN, 0);  // e7e5: Nxe5 takes back on e5
  for (int tree_only = 0; tree_only <= 1; tree_only++) {
    search_ply = 0;
    ply_list_start[0] = 0;
    ASSERT_EQ(generate_moves(), 1);
    const int end = ply_list_start[1];
    std::vector<Move> unseen(move_list, move_list + end);
    killer[0] = find_move("c2c3");
    pv_killer[0] = find_move("e1g1");
    tree_clear();
    for (int i = 0; i < 4; i++) move_list[end + i] = tree_moves[i];
    tree_seed(end, end + 3);

    MovePicker p;
    picker_start(p, 0, end, tt_move, prev_move, tree_locate(), tree_only != 0);
    std::vector<Move> taken;
    std::vector<int> stage_of;
    int good_before = INT32_MAX;
    int32_t quiet_before = INT32_MAX;
    while (const Move m = picker_next(p, -SCORE_INFINITE)) {
      ASSERT_LE((int)taken.size(), end);
      auto found = std::find(unseen.begin(), unseen.end(), m);
      ASSERT_NE(found, unseen.end()) << text_of(m) << " is not in the list or came twice";
      unseen.erase(found);
      taken.push_back(m);
      stage_of.push_back(p.stage);
      if (p.stage == PICK_GOOD) {
        const int score = good_move_score(m, prev_move, tt_move);
        EXPECT_LE(score, good_before) << text_of(m);
        good_before = score;
      } else if (p.stage == PICK_QUIET) {
        EXPECT_FALSE(m & (MOVE_CAPTURE | MOVE_PROMOTION)) << text_of(m);
        EXPECT_LE(move_score[p.next - 1], quiet_before) << text_of(m);
        quiet_before = move_score[p.next - 1];
      }
    }
    EXPECT_EQ(p.stage, PICK_DONE);
    EXPECT_EQ(picker_next(p, -SCORE_INFINITE), 0u) << "a finished picker stays finished";
    ASSERT_GE(taken.size(), 2u);
    EXPECT_EQ(taken[0], tree_moves[0]);
    EXPECT_EQ(taken[1], tree_moves[1]);
    EXPECT_EQ(stage_of[0], PICK_TREE);
    EXPECT_EQ(stage_of[1], PICK_TREE);
    if (tree_only) {
      EXPECT_EQ(taken.size(), 2u);
      continue;
    }
    EXPECT_TRUE(unseen.empty());
    EXPECT_TRUE(std::is_sorted(stage_of.begin(), stage_of.end()));
    // The transposition move (2220), Nxe5 on the square of the last move (638), the killer
    // (190), Bxf7 (97), the pv killer (90); a3 is no longer a tree move.
    const std::vector<Move> good_front = {tt_move, find_move("f3e5"), killer[0], find_move("c4f7"),
                                          pv_killer[0]};
    ASSERT_GE(taken.size(), 2 + good_front.size());
    EXPECT_EQ(std::vector<Move>(taken.begin() + 2, taken.begin() + 7), good_front);
    EXPECT_EQ(stage_of[7], PICK_QUIET);
  }
  killer[0] = pv_killer[0] = 0;
}
