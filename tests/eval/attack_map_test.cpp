// Attack maps and slider mobility.

#include "eval_test_util.h"

struct WordCase {
  const char* square;
  uint32_t word;
};

TEST(AttackMap, StartPositionWhiteWords) {
  setup_position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  const WordCase cases[] = {{"f3", 0x6003}, {"c3", 0x6003}, {"a3", 0x6002}, {"h3", 0x6002},
                            {"e3", 0x4002}, {"d3", 0x4002}, {"d2", 0x3604}, {"e2", 0x3604},
                            {"e1", 0x401},  {"d1", 0x201},  {"f1", 0x201},  {"f2", 0x201},
                            {"a4", 0},      {"a1", 0}};
  for (const WordCase& c : cases)
    EXPECT_EQ(attack_word(WHITE, sq_of(c.square)), c.word) << c.square;
  // Black's map is white's seen from the other side of the board.
  for (int sq = 0; sq < 64; sq++)
    EXPECT_EQ(attack_word(BLACK, sq ^ 56), attack_word(WHITE, sq)) << "sq " << sq;
}

TEST(AttackMap, RookLooksThroughItsQueenOnTheFile) {
  setup_position("7k/8/8/8/8/8/Q7/R6K w - -");
  EXPECT_EQ(attack_word(WHITE, sq_of("a2")), 0x801u);
  for (const char* name : {"a3", "a4", "a5", "a6", "a7", "a8"})
    EXPECT_EQ(attack_word(WHITE, sq_of(name)), 0x402u) << name;
  EXPECT_EQ(attack_word(WHITE, sq_of("b1")), 0xC02u);
}

TEST(AttackMap, BishopLooksThroughAQueenButNotThroughARook) {
  setup_position("k7/8/8/8/8/8/1Q6/B3K3 w - -");
  for (const char* name : {"c3", "d4", "e5", "f6", "g7", "h8"})
    EXPECT_EQ(attack_word(WHITE, sq_of(name)), 0x402u) << name;
  setup_position("k7/8/8/8/8/8/1R6/B3K3 w - -");
  for (const char* name : {"c3", "d4", "e5", "f6", "g7", "h8"})
    EXPECT_EQ(attack_word(WHITE, sq_of(name)), 0u) << name;
  EXPECT_EQ(attack_word(WHITE, sq_of("b2")), 0x1000u | 1);
}

TEST(AttackMap, XrayEndsAtTheNextManAndLooksThroughOneSliderOnly) {
  // Rook a1, rook a2, queen a3: a4 gets the queen's attack and the second rook's x-ray, the first
  // rook's line ends at a3; downwards the queen looks through the rook on a2 to a1.
  setup_position("7k/8/8/p7/8/Q7/R7/R6K w - -");
  EXPECT_EQ(attack_word(WHITE, sq_of("a1")), 0x802u);
  EXPECT_EQ(attack_word(WHITE, sq_of("a2")), 0xC02u);
  EXPECT_EQ(attack_word(WHITE, sq_of("a3")), 0x802u);
  EXPECT_EQ(attack_word(WHITE, sq_of("a4")), 0x402u);
  EXPECT_EQ(attack_word(WHITE, sq_of("a5")), 0x402u);
  EXPECT_EQ(attack_word(WHITE, sq_of("a6")), 0u);
}

TEST(PieceMobility, Examples) {
  struct Case {
    const char* fen;
    const char* square;
    int type;
    int side;
    int expected;
  };
  const Case cases[] = {
      {"8/8/8/2K4k/8/8/8/R7 w - -", "a1", ROOK, WHITE, 3},        // 14 free squares
      {"k7/8/8/8/8/8/1P6/B3K3 w - -", "a1", BISHOP, WHITE, -3},   // no free square
      {"k7/8/5q2/8/3n4/8/1B6/7K w - -", "b2", BISHOP, WHITE, 9},  // skewer of the queen
      {"8/8/5k2/8/3n4/8/1B6/7K w - -", "b2", BISHOP, WHITE, 11},  // pin on the king
      {"k7/8/5q2/8/3p4/8/1B6/7K w - -", "b2", BISHOP, WHITE, 3},  // a pawn blocks
      {"8/b7/8/8/N3K3/8/8/R6k w - -", "a1", ROOK, WHITE, 9},      // discovered attack
      {"8/b7/2n5/8/N3K3/8/8/R6k w - -", "a1", ROOK, WHITE, 3},    // defended, cheaper
      {"k7/8/5Q2/8/3N4/8/1b6/7K b - -", "b2", BISHOP, BLACK, 9},  // the same for black
      {"8/8/5q2/8/3k4/8/1B6/7K w - -", "b2", BISHOP, WHITE, 3},   // a king blocks the x-ray
      {"k7/8/8/4P3/8/8/8/B3K3 w - -", "a1", BISHOP, WHITE, 3},    // free 3
      {"k7/8/8/8/3P4/8/8/B3K3 w - -", "a1", BISHOP, WHITE, 1},    // free 2
  };
  for (const Case& c : cases) {
    setup_position(c.fen);
    EXPECT_EQ(piece_mobility(sq_of(c.square), c.type, c.side), c.expected) << c.fen;
  }
}
