// Knight, bishop, rook and queen terms. Expected values are worked out by hand from the rules.

#include "eval_test_util.h"

// Runs the piece terms of every knight, bishop, rook and queen of the side of the man on
// `square`, in piece-list order on one context whose running sum starts at `start`, and returns
// that man's term.
static int piece_term_at(const char* fen, const char* square, int start = 0) {
  setup_position(fen);
  int target = sq_of(square);
  int side = board_color[target];
  SideContext ctx = make_side_context(side);
  ctx.side_score = start;
  int result = 0;
  for (int slot = piece_list_bounds[side]; slot <= piece_list_bounds[side + 2]; slot++) {
    int sq = piece_square[slot];
    if (sq < 0) continue;
    int before = ctx.side_score;
    ManSquare man = man_square(sq);
    switch (board_piece[sq]) {
      case KNIGHT: knight_term(ctx, man); break;
      case BISHOP: bishop_term(ctx, man); break;
      case ROOK: rook_term(ctx, man); break;
      case QUEEN: queen_term(ctx, man); break;
      default: break;
    }
    if (sq == target) result = ctx.side_score - before;
  }
  return result;
}

struct PieceCase {
  const char* name;
  const char* fen;
  const char* square;
  int expected;
};

static void run_cases(const PieceCase* cases, size_t n) {
  for (size_t i = 0; i < n; i++)
    EXPECT_EQ(piece_term_at(cases[i].fen, cases[i].square), cases[i].expected) << cases[i].name;
}

TEST(KnightTerm, Examples) {
  const PieceCase cases[] = {
      // The pawn count term alone: -(black pawns + 16 - white pawns) / 2, for either colour.
      {"8 against 8", "k7/pppppppp/8/8/8/8/PPPPPPPP/K6N w - -", "h1", -8},
      {"6 white against 8", "k7/pppppppp/8/8/8/8/2PPPPPP/K6N w - -", "h1", -9},
      {"8 white against 6", "k7/2pppppp/8/8/8/8/PPPPPPPP/K6N w - -", "h1", -7},
      {"black knight, 6 white against 8", "K6n/pppppppp/8/8/8/8/2PPPPPP/k7 b - -", "h8", -9},
      // e5 on a pawn-defended square, no own pawn on the e-file: +1, +4 in the advanced half;
      // pawn term -(0 + 16 - 1) >> 1 = -7.
      {"outpost on e5", "k7/8/8/4N3/3P4/8/8/K7 w - -", "e5", -7 + 1 + 4},
      {"supported on e4", "k7/8/8/8/4N3/3P4/8/K7 w - -", "e4", -7 + 1},
      // Within three squares of the enemy king: +4.
      {"outpost near the king", "7k/8/8/4N3/3P4/8/8/K7 w - -", "e5", -7 + 1 + 4 + 4},
      // Defended by the other knight (g3): +1.
      {"defended by a knight", "k7/8/8/8/4N3/6N1/8/K7 w - -", "e4", -8 + 1},
  };
  run_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(BishopTerm, Examples) {
  const PieceCase cases[] = {
      // d4: square bonus 2, nine free squares +3, defended by the c3 pawn with no own pawn on the
      // d-file and a rook on the board +2.
      {"supported bishop", "7k/8/8/8/3B4/2P5/8/R3K3 w - -", "d4", 2 + 3 + 2},
      // Without the rook the +2 goes.
      {"supported bishop, no rook", "7k/8/8/8/3B4/2P5/8/4K3 w - -", "d4", 2 + 3},
      // With a second bishop (h7, off the d4 bishop's lines) the pair is worth +8 to each.
      {"bishop pair", "7k/7B/8/8/3B4/2P5/8/R3K3 w - -", "d4", 2 + 3 + 2 + 8},
      // a1 behind its own pawn: square bonus 2, no free square -3.
      {"shut in", "7k/8/8/8/8/8/1P6/B3K3 w - -", "a1", 2 - 3},
  };
  run_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(RookTerm, Examples) {
  const PieceCase cases[] = {
      // a1: file 1, 14 free squares +3, open file +10, own back rank +2, no enemy pawns +4.
      {"own back rank", "7k/8/8/8/8/8/7K/R7 w - -", "a1", 1 + 3 + 10 + 2 + 4},
      // a8: 13 free squares, the opponent's back rank +2.
      {"opponent's back rank", "R6k/8/8/8/8/8/7K/8 w - -", "a8", 1 + 3 + 10 + 2 + 4},
      // a7: no enemy pawn on the seventh and the king off its back rank: nothing for the rank.
      {"empty seventh", "8/R7/7k/8/8/8/7K/8 w - -", "a7", 1 + 3 + 10 + 4},
      // Only an enemy pawn ahead on the file: +4, not +10; (8 - 1) / 2 = 3.
      {"half-open file", "7k/p7/8/8/8/8/7K/R7 w - -", "a1", 1 + 3 + 4 + 2 + 3},
      // Two rooks on the seventh with a black pawn there, against two knights and two bishops
      // (minor_scarcity 0). d7: file 3, 11 free +3, open +10, defended by g7 +2, seventh 12 x 0 +
      // 8 = +8, (8 - 1) / 2 = 3. g7: file 1, 10 free +3, open +10, defended +2, seventh 8 + 4, 3.
      {"first rook on the seventh", "8/p2R2R1/2n5/4k3/8/1n6/8/1bb4K w - -", "d7",
       3 + 3 + 10 + 2 + 8 + 3},
      {"second rook on the seventh", "8/p2R2R1/2n5/4k3/8/1n6/8/1bb4K w - -", "g7",
       1 + 3 + 10 + 2 + 12 + 3},
      // The same for black.
      {"second black rook on the seventh", "1BB4k/8/1N6/8/4K3/2N5/P2r2r1/8 b - -", "g2",
       1 + 3 + 10 + 2 + 12 + 3},
      // The enemy king on its back rank also opens the seventh; against no minor pieces the
      // bonus is 12 x 1 + 8 = 20. a7: 14 free +3, open +10, +4 for no enemy pawns.
      {"seventh against the king", "7k/R7/8/8/8/8/8/K7 w - -", "a7", 1 + 3 + 10 + 20 + 4},
  };
  run_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(QueenTerm, Examples) {
  const PieceCase cases[] = {
      // b7 beside the two rooks of the seventh-rank example: eight free squares +3 and an x-ray
      // on the undefended bishop b1 through the knight b3 +6; defended by the rook d7 +1, on the
      // seventh after a rook earned its bonus +2; far from its own king -2; three squares from the
      // enemy king: 6 x 0 + 5; two pieces beside it +8.
      {"queen on the seventh", "8/pQ1R2R1/2n5/4k3/8/1n6/8/1bb4K w - -", "b7",
       9 + 1 + 2 - 2 + 5 + 8},
      // A lone queen: 19 free squares +3, far from its king -2, no escort.
      {"queen without pieces", "k7/8/8/8/8/8/8/Q6K w - -", "a1", 3 - 2},
      // d2 next to its king: 17 free squares +3, defended by the bishop c1 +1, the enemy king on
      // d5 three squares away: 6 x 1 + 5 = 11 (no enemy minor pieces), one piece beside it +4.
      {"queen with a bishop", "8/8/8/3k4/8/8/3Q4/2B1K3 w - -", "d2", 3 + 1 + 11 + 4},
      // b7 on the seventh after the rook g7 earned its bonus, but the black pawn on d7 cuts the
      // rook off: not rook-defended, so neither +1 nor the +2. 18 free squares +3, far from its
      // king -2, one piece beside it +4.
      {"queen on the seventh, no rook defence", "7k/1Q1p2R1/8/8/8/8/8/K7 w - -", "b7", 3 - 2 + 4},
  };
  run_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(PieceTerms, FractionalTermsTruncateANegativeRunningSum) {
  // The queen d2 against two knights (minor_scarcity 1 - 4 / 14): +3 mobility, +1 bishop
  // defence, then 6 x 0.714 + 5 = 9.29 near the enemy king, then +4 for the bishop beside it.
  // From 0 the sum goes 4, 13.29 truncated to 13, 17; from -30 it goes -26, -16.71 truncated to
  // -16, -12: 18 in all.
  const char* queen_fen = "1n6/8/8/3k4/8/8/3Q4/2B1K1n1 w - -";
  EXPECT_EQ(piece_term_at(queen_fen, "d2"), 17);
  EXPECT_EQ(piece_term_at(queen_fen, "d2", -30), 18);
  // The rook a7 against a knight and a bishop (W = 7 - 2, minor_scarcity 9 / 14): file +1,
  // 12 free squares +3, open file +10, seventh 12 x 0.643 + 8 = 15.71, (8 - 1) / 2 = 3.
  // From 0: 14 + 15.71 gives 29, then 32; from -40: -26 + 15.71 gives -10, then -7: 33 in all.
  const char* rook_fen = "7k/R6p/8/8/8/8/8/K1nb4 w - -";
  EXPECT_EQ(piece_term_at(rook_fen, "a7"), 32);
  EXPECT_EQ(piece_term_at(rook_fen, "a7", -40), 33);
}
