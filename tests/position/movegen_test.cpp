// Move generation order, en passant, castling legality and the king-capture signal.
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using Texts = std::vector<std::string>;

Texts pseudo_texts() {
  EXPECT_EQ(generate_moves(), 1);
  return list_texts();
}

Texts legal_texts() {
  EXPECT_EQ(generate_legal_moves(), 1);
  return list_texts();
}

// Plays a legal move as a search move (search_ply goes up).
void play(const char* text) { make_move(legal_move(text)); }

bool contains(const Texts& list, const std::string& text) {
  for (const std::string& t : list)
    if (t == text) return true;
  return false;
}

}  // namespace

TEST(MoveGen, StartPositionOrder) {
  set_position(START_FEN);
  const Texts expected = {"a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3",
                          "d2d4", "e2e3", "e2e4", "f2f3", "f2f4", "g2g3", "g2g4",
                          "h2h3", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"};
  EXPECT_EQ(pseudo_texts(), expected);
  EXPECT_EQ(legal_texts(), expected);
  EXPECT_EQ(move_list[7], make_move_word(sq("d4"), sq("d2"), PAWN, 0));
}

TEST(MoveGen, OrderOfCapturesAndPieceMoves) {
  // Pawn captures by pawn square from a8 toward h1, lower file first; then each man in slot order
  // with its rays in list order and the nearest square first; castling last.
  set_position("4k3/8/8/3p1p2/4P3/1p6/P7/R3K2R w K -");
  const Texts expected = {"e4d5", "e4f5", "a2b3", "a2a3", "a2a4", "e4e5",
                          // rook a1: left (off the board), up (own pawn), right
                          "a1b1", "a1c1", "a1d1",
                          // rook h1: left, up
                          "h1g1", "h1f1", "h1h2", "h1h3", "h1h4", "h1h5", "h1h6", "h1h7", "h1h8",
                          // king e1: -1, -17, -15, -16, +1
                          "e1d1", "e1d2", "e1f2", "e1e2", "e1f1", "e1g1"};
  EXPECT_EQ(pseudo_texts(), expected);
  // The black lists run the other way round: a knight on d5 starts with its +33 jump.
  set_position("4k3/8/8/3n4/8/8/8/4K3 b - -");
  const Texts black = pseudo_texts();
  ASSERT_GE(black.size(), 3u);
  EXPECT_EQ(black[0], "d5e3");
  EXPECT_EQ(black[1], "d5c3");
  EXPECT_EQ(black[2], "d5f4");
}

TEST(MoveGen, EnPassantFromTheLastMove) {
  set_position("rnbqkbnr/pppppppp/8/4P3/8/8/PPPP1PPP/RNBQKBNR b KQkq -");
  play("d7d5");
  ASSERT_EQ(generate_moves(), 1);
  EXPECT_EQ(move_list[ply_list_start[1]],
            make_move_word(sq("d6"), sq("e5"), PAWN, MOVE_CAPTURE | MOVE_EN_PASSANT));
  // Two moves later the chance is gone, though the pawns stand the same way.
  play("g1f3");
  play("g8f6");
  EXPECT_FALSE(contains(pseudo_texts(), "e5d6"));
  // The same pawns set up without an en-passant field: no capture either.
  set_position("rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq -");
  EXPECT_FALSE(contains(pseudo_texts(), "e5d6"));
}

TEST(MoveGen, EnPassantFromTheTextOnlyAtTheFirstPly) {
  // Pawns on both sides of the passed-over square: the higher file first.
  set_position("rnbqkbnr/ppp1pppp/8/2PpP3/8/8/PP1P1PPP/RNBQKBNR w KQkq d6");
  Texts list = pseudo_texts();
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[0], "e5d6");
  EXPECT_EQ(list[1], "c5d6");
  // After a move and its take-back, the text's square counts again.
  const Move m = legal_move("a2a3");
  make_move(m);
  unmake_move(m);
  EXPECT_EQ(pseudo_texts()[0], "e5d6");
  // One ply later the text's square no longer counts (a null move passes the turn back).
  make_move(NULL_MOVE);
  make_move(NULL_MOVE);
  EXPECT_FALSE(contains(pseudo_texts(), "e5d6"));
}

TEST(MoveGen, Promotions) {
  set_position("1n2k3/P7/8/8/8/8/8/4K3 w - -");
  ASSERT_EQ(generate_moves(), 1);
  const Move cq = move_list[0], cn = move_list[1], pq = move_list[2], pn = move_list[3];
  EXPECT_EQ(cq, make_move_word(sq("b8"), sq("a7"), QUEEN, MOVE_CAPTURE | MOVE_PROMOTION));
  EXPECT_EQ(cn, make_move_word(sq("b8"), sq("a7"), KNIGHT, MOVE_CAPTURE | MOVE_PROMOTION));
  EXPECT_EQ(pq, make_move_word(sq("a8"), sq("a7"), QUEEN, MOVE_PROMOTION));
  EXPECT_EQ(pn, make_move_word(sq("a8"), sq("a7"), KNIGHT, MOVE_PROMOTION));
  EXPECT_TRUE(is_promotion(cq) && is_promotion(pn));
  // Black promotes on rank 1, with the captures of the lower file first.
  set_position("4k3/8/8/8/8/8/6p1/4KN1R b - -");
  const Texts expected = {"g2f1q", "g2f1n", "g2h1q", "g2h1n", "g2g1q", "g2g1n"};
  const Texts list = pseudo_texts();
  EXPECT_EQ(Texts(list.begin(), list.begin() + 6), expected);
}

TEST(MoveGen, CapturableKingFailsWithAnEmptyList) {
  const char* exposed[] = {
      "4k3/8/8/8/8/8/8/4R1K1 w - -",  // rook on the open file
      "8/8/8/8/8/3k4/4P3/4K3 w - -",  // pawn capture
      "4k3/8/3N4/8/8/8/8/4K3 w - -",  // knight
      "8/8/8/8/8/8/1k6/K7 b - -",     // kings side by side
      "7k/8/8/8/8/8/8/B3K3 w - -",    // long diagonal
  };
  for (const char* fen : exposed) {
    set_position(fen);
    ply_list_start[1] = 77;
    EXPECT_EQ(generate_moves(), 0) << fen;
    EXPECT_EQ(ply_list_start[1], 0) << fen;
    EXPECT_EQ(generate_legal_moves(), 0) << fen;
    EXPECT_EQ(ply_list_start[1], 0) << fen;
  }
}

TEST(MoveGen, CastlingThroughAttackedSquares) {
  // f1 seen by the bishop on a6, b1 by the knight on a3.
  set_position("4k3/8/b7/8/8/n7/8/R3K2R w KQ -");
  const Texts pseudo = pseudo_texts();
  EXPECT_TRUE(contains(pseudo, "e1g1"));
  EXPECT_TRUE(contains(pseudo, "e1c1"));
  const Texts legal = legal_texts();
  EXPECT_FALSE(contains(legal, "e1g1"));
  EXPECT_TRUE(contains(legal, "e1c1"));

  struct Case {
    const char* fen;
    Move move;
    int legal;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/R3K2R w KQ -", WHITE_CASTLE_SHORT, 1},
      {"4k3/8/8/8/8/8/8/R3K2R w KQ -", WHITE_CASTLE_LONG, 1},
      {"4k3/8/8/8/8/8/8/R3K2R w Q -", WHITE_CASTLE_SHORT, 0},     // no right
      {"4k3/8/8/8/8/8/8/R3K1NR w KQ -", WHITE_CASTLE_SHORT, 0},   // g1 occupied
      {"4k3/8/8/8/8/8/8/RN2K2R w KQ -", WHITE_CASTLE_LONG, 0},    // b1 occupied
      {"4k3/8/8/8/8/8/8/R3K2N w KQ -", WHITE_CASTLE_SHORT, 0},    // no rook on h1
      {"4r1k1/8/8/8/8/8/8/R3K2R w KQ -", WHITE_CASTLE_SHORT, 0},  // in check
      {"4r1k1/8/8/8/8/8/8/R3K2R w KQ -", WHITE_CASTLE_LONG, 0},
      {"6rk/8/8/8/8/8/8/R3K2R w KQ -", WHITE_CASTLE_SHORT, 0},  // g1 attacked
      {"3r3k/8/8/8/8/8/8/R3K2R w KQ -", WHITE_CASTLE_LONG, 0},  // d1 attacked
      {"1r5k/8/8/8/8/8/8/R3K2R w KQ -", WHITE_CASTLE_LONG, 1},  // b1 may be attacked
      {"7k/8/8/8/8/8/8/R3K2R w KQ -", WHITE_CASTLE_LONG | WHITE_CASTLE_SHORT, 1},
      {"r3k2r/8/8/8/8/8/8/4K2R b kq -", BLACK_CASTLE_SHORT, 1},
      {"r3k2r/8/8/8/8/8/8/5RK1 b kq -", BLACK_CASTLE_SHORT, 0},  // f8 attacked
      {"r3k2r/8/8/8/8/8/8/2R3K1 b kq -", BLACK_CASTLE_LONG, 0},  // c8 attacked
      {"r3k2r/8/8/8/8/8/8/4K2R b kq -", 0x6106u, 0},             // no castling flag
  };
  for (const Case& c : cases) {
    set_position(c.fen);
    EXPECT_EQ(castle_is_legal(c.move), c.legal) << c.fen << " " << std::hex << c.move;
  }
}

TEST(MoveGen, LegalListKeepsGenerationOrder) {
  // A pinned knight and a king in check leave a subsequence of the pseudo-legal list.
  const char* fens[] = {
      "4k3/8/8/8/4r3/8/4N3/4K3 w - -",
      "rnbqkbnr/ppppp1pp/8/5p1Q/4P3/8/PPPP1PPP/RNB1KBNR b KQkq -",
      "4k3/8/8/1b6/8/8/4r3/4K3 w - -",
  };
  for (const char* fen : fens) {
    set_position(fen);
    const Texts pseudo = pseudo_texts();
    const Texts legal = legal_texts();
    size_t j = 0;
    for (const std::string& t : pseudo)
      if (j < legal.size() && legal[j] == t) j++;
    EXPECT_EQ(j, legal.size()) << fen;
    EXPECT_LT(legal.size(), pseudo.size()) << fen;
  }
  set_position("4k3/8/8/8/4r3/8/4N3/4K3 w - -");
  for (const std::string& t : legal_texts()) EXPECT_NE(t.substr(0, 2), "e2");
}

TEST(MoveGen, NoLegalMoveGivesAnEmptyRange) {
  const char* fens[] = {"7k/5Q2/6K1/8/8/8/8/8 b - -", "R6k/6pp/8/8/8/8/8/6K1 b - -"};
  for (const char* fen : fens) {
    set_position(fen);
    EXPECT_EQ(generate_legal_moves(), 1) << fen;
    EXPECT_EQ(ply_list_start[1], ply_list_start[0]) << fen;
  }
}

TEST(MoveGen, ListsOfDeeperPliesFollowEachOther) {
  set_position(START_FEN);
  generate_legal_moves();
  ASSERT_EQ(ply_list_start[1], 20);
  make_move(move_list[9]);  // e2e4
  ASSERT_EQ(generate_legal_moves(), 1);
  EXPECT_EQ(ply_list_start[2], 40);
  EXPECT_EQ(move_list[0], make_move_word(sq("a3"), sq("a2"), PAWN, 0));
  unmake_move(move_list[9]);
}

TEST(MoveGen, ListsNearTheEndOfTheSharedArrayFitOrFailCleanly) {
  // 218 legal moves, the most any position has: generated close to the end of move_list, the
  // list is either whole and inside the array, or refused with an empty range.
  const char* crowded = "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - -";
  set_position(crowded);
  ASSERT_EQ(generate_moves(), 1);
  const std::vector<std::string> whole = list_texts();
  ASSERT_GE(whole.size(), 218u);
  int fitted = 0;
  for (int start = MOVE_LIST_SIZE - 600; start <= MOVE_LIST_SIZE; start++) {
    ply_list_start[0] = start;
    if (generate_moves()) {
      fitted++;
      ASSERT_LE(ply_list_start[1], MOVE_LIST_SIZE) << start;
      EXPECT_EQ(list_texts(), whole) << start;
    } else {
      EXPECT_EQ(ply_list_start[1], start) << start;
    }
  }
  EXPECT_GT(fitted, 0);
  ply_list_start[0] = 0;
  // The deepest ply has no room for the end of its list in ply_list_start.
  search_ply = MAX_PLY - 1;
  EXPECT_EQ(generate_moves(), 0);
  search_ply = 0;
}
