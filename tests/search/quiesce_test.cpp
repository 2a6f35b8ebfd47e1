// Quiescence search: the capture generator's order, the king capture, stand pat, the evasion
// search near the top of the tree and the refutation of illegal captures.
#include <vector>

#include "common/tree_walk.h"
#include "search_fixture.h"

class QuiesceTest : public SearchTest {};

TEST_F(QuiesceTest, CaptureListOrder) {
  // Pawn b7 between rooks a8 and c8; rook d4 with a black man on each of its rays; knight h3
  // attacking g5 and f4; king e1 next to the knight on d2.
  set_position("r1r1k3/1P1p4/8/6p1/1p1R1p2/7N/3n4/4K3 w - -");
  search_ply = 1;
  ply_list_start[1] = 100;
  ASSERT_EQ(generate_captures(), 1);
  std::vector<std::string> got;
  for (int i = ply_list_start[1]; i < ply_list_start[2]; i++) got.push_back(text_of(move_list[i]));
  std::vector<std::string> expected = {"b7a8q", "b7a8n", "b7c8q", "b7c8n", "b7b8q", "b7b8n", "d4f4",
                                       "d4d2",  "d4b4",  "d4d7",  "h3g5",  "h3f4",  "e1d2"};
  EXPECT_EQ(got, expected);
  for (int i = ply_list_start[1]; i < ply_list_start[1] + 4; i++) {
    EXPECT_EQ(move_list[i] & (MOVE_CAPTURE | MOVE_PROMOTION), MOVE_CAPTURE | MOVE_PROMOTION);
  }
  EXPECT_EQ(move_list[ply_list_start[1] + 4] & (MOVE_CAPTURE | MOVE_PROMOTION), MOVE_PROMOTION);
  EXPECT_EQ(move_list[ply_list_start[1] + 6], make_move_word(37, 35, ROOK, MOVE_CAPTURE));
  search_ply = 0;
}

TEST_F(QuiesceTest, KingCaptureEndsTheNode) {
  // Black's pinned knight leaves: white can take the king.
  set_position("4k3/4n3/8/8/8/8/4R3/4K3 b - -");
  Move illegal = make_move_word(18, 12, KNIGHT, 0);  // e7c6
  make_move(illegal);
  ASSERT_EQ(search_ply, 1);
  EXPECT_EQ(generate_captures(), 0);
  EXPECT_EQ(ply_list_start[2], ply_list_start[1]);
  EXPECT_EQ(quiesce(-SCORE_INFINITE, SCORE_INFINITE), SCORE_INFINITE - 1);
  unmake_move(illegal);
}

TEST_F(QuiesceTest, StandPat) {
  // Nothing to capture: the static score, or alpha when it is higher.
  set_position("4k3/8/8/8/8/8/4P3/4K3 b - -");
  play_search("e8d8");
  const int stat = evaluate(-SCORE_INFINITE, SCORE_INFINITE);
  EXPECT_EQ(quiesce(-SCORE_INFINITE, SCORE_INFINITE), stat);
  EXPECT_EQ(quiesce(stat + 50, stat + 100), stat + 50);

  // A static score at or above beta is returned as it is, without generating.
  set_position("4k3/8/8/8/8/8/4P3/Q3K3 b - -");
  play_search("e8d8");
  ply_list_start[2] = 4321;
  EXPECT_EQ(quiesce(0, 100), evaluate(0, 100));
  EXPECT_GE(quiesce(0, 100), 100);
  EXPECT_EQ(ply_list_start[2], 4321);
}

TEST_F(QuiesceTest, IllegalCaptureNeverRaisesTheScore) {
  // The knight on d2 is pinned by the bishop b4; taking the queen on b3 loses the king. Without
  // the bishop the same capture wins the queen.
  set_position("7k/8/8/8/1b6/1q6/3N4/4K3 b - -");
  play_search("h8g8");
  EXPECT_EQ(quiesce(-SCORE_INFINITE, SCORE_INFINITE), evaluate(-SCORE_INFINITE, SCORE_INFINITE));

  set_position("7k/8/8/8/8/1q6/3N4/4K3 b - -");
  play_search("h8g8");
  EXPECT_GT(quiesce(-SCORE_INFINITE, SCORE_INFINITE),
            evaluate(-SCORE_INFINITE, SCORE_INFINITE) + 500);
}

TEST_F(QuiesceTest, CheckEvasionSearchUpToPly19) {
  // After fool's mate white is in check with no move: found as a mate at ply 19, not at ply 20.
  // The line up to that ply is null moves, from the same board with black to move for an odd ply.
  set_position("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq -");
  const int stat = evaluate(-SCORE_INFINITE, SCORE_INFINITE);
  struct Case {
    int ply, score;
    const char* fen;
  } cases[] = {{19, 19 - 999999, "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR b KQkq -"},
               {20, stat, "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq -"}};
  for (const Case& c : cases) {
    set_position(c.fen);
    for (int i = 0; i < c.ply; i++) make_move(NULL_MOVE);
    ASSERT_EQ(side_to_move, WHITE);
    ply_list_start[c.ply] = 0;
    EXPECT_EQ(quiesce(-SCORE_INFINITE, SCORE_INFINITE), c.score) << "ply " << c.ply;
    for (int i = 0; i < c.ply; i++) unmake_move(NULL_MOVE);
  }
}

TEST_F(QuiesceTest, IllegalCaptureIsRefutedNearTheEndOfTheList) {
  // White's knight d2 is pinned by the bishop b4 and takes the queen b3. The list of ply 1 just
  // fits, so the reply at ply 2 finds too little room to generate: it must still see that the
  // white king can be taken, both when it stands pat and when the capture gives check (Ka5) and
  // the reply is an evasion search.
  struct Case {
    const char* fen;
    const char* black_move;
  } cases[] = {
      {"7k/8/8/8/1b6/1q6/3N4/4K3 b - -", "h8g8"},
      {"8/8/k7/8/1b6/1q6/3N4/4K3 b - -", "a6a5"},
  };
  for (const Case& c : cases) {
    set_position(c.fen);
    play_search(c.black_move);
    ply_list_start[1] = MOVE_LIST_SIZE - MAX_PLY_CAPTURES;
    EXPECT_EQ(quiesce(-SCORE_INFINITE, SCORE_INFINITE), evaluate(-SCORE_INFINITE, SCORE_INFINITE))
        << c.fen;
    EXPECT_EQ(ply_list_start[2], MOVE_LIST_SIZE - MAX_PLY_CAPTURES + 1) << c.fen;
  }
  for (int p = 0; p < MAX_PLY; p++) ply_list_start[p] = 0;
}

namespace {

int capture_list_differences;

// Both capture generators on the current position: the same result, and on success the same
// list.
void compare_capture_generators(const char* where) {
  const int p = search_ply;
  const int start = ply_list_start[p];
  const int by_walk = generate_captures_reference();
  const int end = ply_list_start[p + 1];
  std::vector<Move> expected(move_list + start, move_list + end);
  const int fast = generate_captures();
  const std::vector<Move> got(move_list + start, move_list + ply_list_start[p + 1]);
  if ((fast != by_walk || got != expected) && ++capture_list_differences < 5) {
    char fen[128];
    write_fen(fen);
    ADD_FAILURE() << where << ": the capture lists differ at \"" << fen << "\"";
  }
}

}  // namespace

// The capture generator, which finds a slider's nearest man on the ray's bitboard, against the
// walk along the ray: over trees of positions full of captures, promotions and checks (the
// king capture after a null move included) and over random games.
TEST_F(QuiesceTest, CaptureGeneratorMatchesTheRayWalk) {
  const char* const fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
      "r1r1k3/1P1p4/8/6p1/1p1R1p2/7N/3n4/4K3 w - -",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
  };
  capture_list_differences = 0;
  for (const char* fen : fens) {
    set_position(fen);
    ply_list_start[0] = 0;
    walk_tree_with_null_moves(2, [&] { compare_capture_generators(fen); });
  }
  uint32_t seed = 99;
  for (int game = 0; game < 40; game++) {
    set_position(fens[game % 3]);
    ply_list_start[0] = 0;
    for (int n = 0; n < 150; n++) {
      compare_capture_generators("random game");
      const auto next = [&](int count) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 8) % count);
      };
      if (!play_random_move(next)) break;
    }
  }
  EXPECT_EQ(capture_list_differences, 0);
}
