// Piece-square tables: the reach diffusion, the fixed pawn tables and the king blend.

#include "eval_test_util.h"

// The builder returns the peak of the diffusion and fills the table separately; the two are on
// different scales, since the knight peak is 1615 while its table holds 32 on d5. Only the return
// value is checked here, against one constant for both colours.
TEST(PieceSquareTables, DiffusionPeaksAreTheSameForBothSides) {
  init_engine_tables();
  struct Case {
    int type;
    uint32_t peak;
  };
  const Case cases[] = {
      {KNIGHT, 1615}, {BISHOP, 4948}, {ROOK, 12054}, {QUEEN, 56000}, {KING, 3024}};
  for (const Case& c : cases) {
    int32_t table[64];
    EXPECT_EQ(build_reach_table(WHITE, c.type, table), c.peak) << "type " << c.type;
    EXPECT_EQ(build_reach_table(BLACK, c.type, table), c.peak) << "type " << c.type;
  }
}

TEST(PieceSquareTables, GeneratedSamplesForWhite) {
  init_engine_tables();
  struct Case {
    int type;
    const char* square;
    int value;
  };
  // The samples pair squares mirrored left to right, which must agree. Front and back may differ:
  // the knight has 4 on a1 but 8 on a8.
  const Case cases[] = {
      {KNIGHT, "d5", 32}, {KNIGHT, "e5", 32}, {KNIGHT, "a1", 4},  {KNIGHT, "a8", 8},
      {BISHOP, "d5", 32}, {BISHOP, "e5", 32}, {BISHOP, "a1", 19}, {BISHOP, "h1", 19},
      {BISHOP, "a8", 19}, {BISHOP, "h8", 19}, {QUEEN, "d5", 32},  {QUEEN, "e5", 32},
      {QUEEN, "a1", 22},  {QUEEN, "h1", 22},  {KING, "d6", 36},   {KING, "e6", 36},
      {KING, "a1", 1},    {KING, "h1", 1},
  };
  for (const Case& c : cases) {
    int32_t table[64];
    build_reach_table(WHITE, c.type, table);
    EXPECT_EQ(table[sq_of(c.square)], c.value) << "type " << c.type << " on " << c.square;
  }
  // The rook values are uniform along each of these two ranks, so whole ranks are checked. Index 0
  // is a8 and index 56 is a1.
  int32_t rook[64];
  build_reach_table(WHITE, ROOK, rook);
  for (int file = 0; file < 8; file++) {
    EXPECT_EQ(rook[file], 32) << "rank 8, file " << file;
    EXPECT_EQ(rook[56 + file], 26) << "rank 1, file " << file;
  }
}

TEST(PieceSquareTables, BlackTablesAreWhiteTablesFlipped) {
  init_engine_tables();
  for (int t = KNIGHT; t <= KING; t++) {
    int32_t white[64], black[64];
    build_reach_table(WHITE, t, white);
    build_reach_table(BLACK, t, black);
    // XOR with 56 flips the rank and keeps the file: d5 is 27, and 27 ^ 56 = 35 is d4.
    for (int sq = 0; sq < 64; sq++)
      EXPECT_EQ(black[sq], white[sq ^ 56]) << "type " << t << " sq " << sq;
  }
  // The finished tables mirror only if both sides have the same material, because the king table
  // depends on the opponent's pieces and on having own pawns. The start position meets that. Pawns
  // join the loop here because their fixed tables exist only in pst.
  setup_position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  build_piece_square_tables();
  for (int t = PAWN; t <= KING; t++)
    for (int sq = 0; sq < 64; sq++)
      EXPECT_EQ(pst[BLACK][t][sq], pst[WHITE][t][sq ^ 56]) << "type " << t;
}

TEST(PieceSquareTables, WhitePawnTableAndFianchettoSquares) {
  setup_position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  build_piece_square_tables();
  struct Case {
    const char* square;
    int value;
  };
  const Case pawn_cases[] = {{"a2", 4}, {"b2", 4}, {"c2", 4}, {"d2", 0}, {"e2", 0},  {"f2", 4},
                             {"g2", 4}, {"h2", 4}, {"c3", 2}, {"f3", 2}, {"d7", 32}, {"e7", 32}};
  for (const Case& c : pawn_cases)
    EXPECT_EQ(pst[WHITE][PAWN][sq_of(c.square)], c.value) << c.square;
  // No pawn can stand on the first or last rank, so both rows must stay 0.
  for (int file = 0; file < 8; file++) {
    EXPECT_EQ(pst[WHITE][PAWN][file], 0);
    EXPECT_EQ(pst[WHITE][PAWN][56 + file], 0);
  }
  // The generated table is the baseline: pst must exceed it by 2 on the side's own b and g
  // fianchetto squares and equal it on the other squares sampled.
  int32_t bishop[64];
  build_reach_table(WHITE, BISHOP, bishop);
  for (const char* name : {"b2", "g2"})
    EXPECT_EQ(pst[WHITE][BISHOP][sq_of(name)], bishop[sq_of(name)] + 2) << name;
  for (const char* name : {"b7", "g7", "c3", "a1"})
    EXPECT_EQ(pst[WHITE][BISHOP][sq_of(name)], bishop[sq_of(name)]) << name;
  // This overwrites the white baseline, so the white checks have to come first.
  build_reach_table(BLACK, BISHOP, bishop);
  for (const char* name : {"b7", "g7"})
    EXPECT_EQ(pst[BLACK][BISHOP][sq_of(name)], bishop[sq_of(name)] + 2) << name;
}

TEST(PieceSquareTables, KingTableAgainstAllEnemyPiecesIsNegatedWithFileBonus) {
  setup_position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  build_piece_square_tables();
  struct Case {
    const char* square;
    int value;
  };
  // With all enemy pieces present the blend factor is -1. The centre files get 4 added before the
  // negation, so d6 is -(36 + 4) = -40, while a1 gets nothing and is -1.
  const Case cases[] = {{"a1", -1}, {"h1", -1}, {"b1", -3},  {"g1", -3},
                        {"d1", -8}, {"e1", -8}, {"d6", -40}, {"e6", -40}};
  for (const Case& c : cases) EXPECT_EQ(pst[WHITE][KING][sq_of(c.square)], c.value) << c.square;
}

TEST(PieceSquareTables, KingBlendByEnemyMaterial) {
  init_engine_tables();
  int32_t king[64];
  // Unblended reference for every position below. The white pawn on e2 in the blended cases
  // matters, since without own pawns no blend takes place.
  build_reach_table(WHITE, KING, king);

  // Opponent with one rook only: x = 0.15, the table is 0.7 times the generated one.
  setup_position("4k2r/8/8/8/8/8/4P3/4K3 w - -");
  build_piece_square_tables();
  // Integer division truncates as the blend does: 36 on d6 gives 252 / 10 = 25.
  for (int sq = 0; sq < 64; sq++) EXPECT_EQ(pst[WHITE][KING][sq], 7 * king[sq] / 10) << "sq " << sq;

  // Without own pawns the generated table stays, whatever the opponent holds.
  setup_position("rnbqkbnr/pppppppp/8/8/8/8/8/RNBQKBNR w KQkq -");
  build_piece_square_tables();
  for (int sq = 0; sq < 64; sq++) EXPECT_EQ(pst[WHITE][KING][sq], king[sq]) << "sq " << sq;

  // The file bonus comes in only above x = 0.5. Two rooks and a bishop (x = 0.4): d6 36 x 0.2
  // gives 7, d1 4 x 0.2 gives 0. Two rooks and three bishops (x = 0.6): d6 (36 + 4) x -0.2 is
  // -8, d1 (4 + 4) x -0.2 is -1.
  setup_position("r1b1k2r/8/8/8/8/8/4P3/4K3 w - -");
  build_piece_square_tables();
  EXPECT_EQ(pst[WHITE][KING][sq_of("d6")], 7);
  EXPECT_EQ(pst[WHITE][KING][sq_of("d1")], 0);
  setup_position("rbb1kb1r/8/8/8/8/8/4P3/4K3 w - -");
  build_piece_square_tables();
  EXPECT_EQ(pst[WHITE][KING][sq_of("d6")], -8);
  // -1.6 must truncate toward zero; rounding down would give -2.
  EXPECT_EQ(pst[WHITE][KING][sq_of("d1")], -1);

  // Two rooks and two bishops: phase material 20, x = 0.5, every value becomes 0.
  setup_position("r1b1kb1r/8/8/8/8/8/4P3/4K3 w - -");
  build_piece_square_tables();
  // The factor is 1 - 2x, which is 0 here.
  for (int sq = 0; sq < 64; sq++) EXPECT_EQ(pst[WHITE][KING][sq], 0) << "sq " << sq;
}

TEST(PieceSquareTables, RebuildingGivesIdenticalTables) {
  setup_position("r1bq1r1k/ppp2pp1/2nbp2p/6NQ/3P4/2PB4/P1P2PPP/R1B2RK1 b - - 0 12");
  build_piece_square_tables();
  static int32_t first[2][8][64];
  // The snapshot must be taken before the second build, which writes to the same pst. A builder
  // that added its bonuses to old contents instead of starting afresh would fail the comparison.
  std::memcpy(first, pst, sizeof first);
  build_piece_square_tables();
  EXPECT_EQ(std::memcmp(first, pst, sizeof first), 0);
}
