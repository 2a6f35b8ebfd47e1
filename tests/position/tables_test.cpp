// Precomputed geometry, checked against hand-written square sets.
#include "test_support.h"

// The corners matter because plain index steps wrap there: from a8 = 0 a step of 6 would land on
// g8, from h1 = 63 a step of -6 on b1.
TEST(Tables, StepTargetsDoNotWrap) {
  init_position_tables();
  EXPECT_EQ(knight_bb[sq("a8")], squares("b6 c7"));
  EXPECT_EQ(knight_bb[sq("h1")], squares("g3 f2"));
  EXPECT_EQ(knight_bb[sq("d5")], squares("c7 e7 b6 f6 b4 f4 c3 e3"));
  EXPECT_EQ(king_step_bb[sq("a8")], squares("b8 a7 b7"));
  EXPECT_EQ(king_step_bb[sq("h1")], squares("g1 g2 h2"));
  EXPECT_EQ(king_step_bb[sq("d5")], squares("c6 d6 e6 c5 e5 c4 d4 e4"));
}

TEST(Tables, PawnStructureMasks) {
  init_position_tables();
  // The span takes the square's own file and both neighbours, strictly ahead, so rank 5 itself is
  // left out.
  EXPECT_EQ(front_span_bb[WHITE][sq("d5")], squares("c6 d6 e6 c7 d7 e7 c8 d8 e8"));
  EXPECT_EQ(front_span_bb[BLACK][sq("a2")], squares("a1 b1"));
  for (int file = 0; file < 8; file++) {
    // Indexes 0 to 7 are rank 8 and 56 to 63 rank 1, so neither side has a square ahead.
    EXPECT_EQ(front_span_bb[WHITE][file], 0u);
    EXPECT_EQ(front_span_bb[BLACK][56 + file], 0u);
  }
  EXPECT_EQ(front_file_bb[BLACK][sq("e4")], squares("e3 e2 e1"));
  EXPECT_EQ(front_file_bb[WHITE][sq("h7")], squares("h8"));
  // Unlike the front span, this mask includes the square's own rank (c5, e5) and leaves out its
  // own file.
  EXPECT_EQ(adjacent_rear_bb[WHITE][sq("d5")], squares("c5 e5 c4 e4 c3 e3 c2 e2 c1 e1"));
  EXPECT_EQ(adjacent_rear_bb[BLACK][sq("a1")], squares("b8 b7 b6 b5 b4 b3 b2 b1"));
  EXPECT_EQ(adjacent_rear_bb[BLACK][sq("h8")], squares("g8"));
}

TEST(Tables, Diagonals) {
  init_position_tables();
  EXPECT_EQ(diag_a8h1_bb[sq("d5")], squares("a8 b7 c6 d5 e4 f3 g2 h1"));
  EXPECT_EQ(diag_a1h8_bb[sq("d5")], squares("g8 f7 e6 d5 c4 b3 a2"));
  EXPECT_EQ(diag_a8h1_bb[sq("h8")], squares("h8"));
  EXPECT_EQ(diag_a1h8_bb[sq("a1")], squares("a1 b2 c3 d4 e5 f6 g7 h8"));
  // Square colours: a1 is dark, h1 light.
  EXPECT_EQ(dark_squares_bb | light_squares_bb, ~(Bitboard)0);
  EXPECT_TRUE(dark_squares_bb & squares("a1 b8 g1"));
  // The check above passes on a single shared square; this one, with the two masks covering the
  // board, makes all three dark.
  EXPECT_EQ(light_squares_bb & squares("a1 b8 g1"), 0u);
  EXPECT_TRUE(light_squares_bb & squares("a8 h1"));
}

TEST(Tables, AttackKindsByDelta) {
  init_position_tables();
  // clang-format off
  struct Case {
    // Bits 1 to 6 of kinds stand for pawn, knight, bishop, rook, queen and king, so 0x6A is bits
    // 1, 3, 5 and 6. The pawn bit ignores colour: 17 and -15 both carry it.
    int delta, kinds, ray;
  } cases[] = {
      {17, 0x6A, 17},   // pawn, bishop, queen, king
      {-15, 0x6A, -15},
      {1, 0x70, 1},     // rook, queen, king
      {-16, 0x70, -16},
      {33, 0x04, 0},    // knight
      {-14, 0x04, 0},
      {112, 0x30, 16},  // seven rows: rook and queen
      {119, 0x28, 17},  // seven diagonal steps: bishop and queen
      {34, 0x28, 17},
      {2, 0x30, 1},
      {8, 0, 0},        // not a real board difference
      {0, 0, 0},
      {3 * 16 + 1, 0, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Differences run from -119 to 119 (7 * 16 + 7), so the offset gives indexes 0 to 238.
    EXPECT_EQ(attack_kinds_by_delta[c.delta + 119], c.kinds) << "delta " << c.delta;
    EXPECT_EQ(ray_step_by_delta[c.delta + 119], c.ray) << "delta " << c.delta;
  }
}

TEST(Tables, BitScanAndMirror) {
  init_position_tables();
  EXPECT_EQ(first_bit((Bitboard)1 << 63), 63);
  EXPECT_EQ(first_bit(0x0000010000000100ull), 8);
  EXPECT_EQ(mirror_square[0], 56);
  EXPECT_EQ(mirror_square[63], 7);
  // The rank flips and the file stays: e2 = 52 becomes e7 = 12.
  EXPECT_EQ(mirror_square[sq("e2")], sq("e7"));
}

TEST(Tables, StepListsInGenerationOrder) {
  const int white_queen[] = {-17, -15, -16, -1, 1, 17, 15, 16, 0};
  const int black_king[] = {1, 17, 15, 16, -1, -17, -15, -16, 0};
  // Nine entries take in the closing 0, so a list of the wrong length fails too.
  for (int i = 0; i < 9; i++) {
    EXPECT_EQ(dir_lists[WHITE][QUEEN][i], white_queen[i]);
    EXPECT_EQ(dir_lists[BLACK][KING][i], black_king[i]);
  }
  // Black's lists are white's with every sign reversed.
  for (int type = KNIGHT; type <= KING; type++)
    for (int i = 0; i < 9; i++) EXPECT_EQ(dir_lists[BLACK][type][i], -dir_lists[WHITE][type][i]);
  EXPECT_EQ(dir_steps[dir_first[0]], -15);
  EXPECT_EQ(dir_steps[dir_last[0]], -17);
  EXPECT_EQ(dir_steps[dir_first[1]], 15);
  EXPECT_EQ(dir_steps[dir_last[1]], 17);
}

// The one-step target lists against the step bitboards and hand-written pawn captures, and the
// line rays (read square by square by the evaluation) against a plain 0x88 walk.
TEST(Tables, StepListsAndLineRays) {
  init_position_tables();
  const auto targets = [](int entry, int from) {
    Bitboard bb = 0;
    // A negative entry ends the list. The bitboard drops order and repeats, so only the set of
    // targets is compared.
    for (const int8_t* t = step_squares[entry][from]; *t >= 0; t++) bb |= (Bitboard)1 << *t;
    return bb;
  };
  for (int from = 0; from < 64; from++) {
    EXPECT_EQ(targets(KNIGHT, from), knight_bb[from]) << from;
    EXPECT_EQ(targets(KING, from), king_step_bb[from]) << from;
  }
  EXPECT_EQ(targets(WHITE, sq("a2")), squares("b3"));
  EXPECT_EQ(targets(WHITE, sq("d4")), squares("c5 e5"));
  EXPECT_EQ(targets(BLACK, sq("h7")), squares("g6"));
  EXPECT_EQ(targets(BLACK, sq("e1")), 0u);
  for (int from = 0; from < 64; from++) {
    for (int k = 0; k < 8; k++) {
      int n = 0;
      const int step = dir_steps[k];
      // Each row takes 16 numbers, so leaving the board sets a bit of 0x88. From d5 (27, here 51)
      // step -15 gives 36, which converts back to 20 = e6.
      for (int v = (from >> 3) * 16 + (from & 7) + step; (v & 0x88) == 0; v += step, n++) {
        ASSERT_EQ(ray_squares[from][k][n], (v >> 4) * 8 + (v & 7)) << from << " " << k;
      }
      // After the walk n is the ray's length, so the -1 must follow its last square, or stand at
      // index 0 for an empty ray.
      ASSERT_EQ(ray_squares[from][k][n], -1) << from << " " << k;
    }
  }
}
