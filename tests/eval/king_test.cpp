// King safety. Expected values are worked out by hand from the rules.

#include "eval_test_util.h"
#include "position/makemove.h"
#include "position/notation.h"

// The king term of `side` in the current position.
static int king_term_now(int side) {
  build_attack_maps();
  SideContext ctx = make_side_context(side);
  king_term(ctx, man_square(king_square[side]));
  return ctx.side_score;
}

static int king_term_of(const char* fen, int side) {
  setup_position(fen);
  return king_term_now(side);
}

TEST(KingTerm, Examples) {
  struct Case {
    const char* name;
    const char* fen;
    int side;
    int expected;
  };
  const Case cases[] = {
      // Eight free neighbours, no enemy piece: base 0, and no queen, so nothing else.
      {"free king", "k7/8/8/8/4K3/8/8/8 w - -", WHITE, 0},
      // No free neighbour, and the rook on a8 attacks a2 on the king's file: base -12.
      {"hemmed in against a rook", "r6k/8/8/8/8/8/PP6/KN6 w - -", WHITE, -12},
      // Mirrored for black.
      {"hemmed in against a rook, black", "kn6/pp6/8/8/8/8/8/R6K b - -", BLACK, -12},
      // Set up from text on g1 with the rights gone: base -2 (one free square), cover links 3, so
      // L = -2, never castled and not at home: -20.
      {"g1 without castling", "r2qk3/8/8/8/8/8/5PPP/5RK1 w - -", WHITE, -22},
      // e1 with both rights and both rooks: two lines bear on it (queen on d2, rook on a1), two free
      // squares: base -5, threat penalty -6, d2 attacked -2, cover links 3: L = M = -13.
      {"e1 with both rights", "r2qk3/8/8/8/8/8/3PPP2/R3K2R w KQ -", WHITE, -13},
      {"e1 with the king-side right", "r2qk3/8/8/8/8/8/3PPP2/R3K2R w K -", WHITE, -15},
      {"e1 with the queen-side right", "r2qk3/8/8/8/8/8/3PPP2/R3K2R w Q -", WHITE, -17},
      {"e1 without rights", "r2qk3/8/8/8/8/8/3PPP2/R3K2R w - -", WHITE, -33},
      // The queen alone: three lines (b6, d1, g5), five free squares: base -4, no own pawn beside
      // the king -8; cover and castling are skipped.
      {"against a lone queen", "3qk3/8/8/8/8/8/8/6K1 w - -", WHITE, -12},
      // Queen and dark bishop: three lines, three free squares: base -4, threat penalty -10, g-file
      // without pawn -8, no cover links -16, not castled -20.
      {"g1 against queen and dark bishop", "2q4k/8/8/b7/8/8/5P1P/6K1 w - -", WHITE, -58},
      // The same with a light bishop: the long light diagonal beside the king is weak, -4 more.
      {"g1 against queen and light bishop", "2q4k/7b/8/8/8/8/5P1P/6K1 w - -", WHITE, -62},
      // An own bishop or pawn on that diagonal mends it.
      {"light diagonal held by a bishop", "2q4k/7b/8/3B4/8/8/5P1P/6K1 w - -", WHITE, -58},
      {"light diagonal held by a pawn", "2q4k/7b/8/3P4/8/8/5P1P/6K1 w - -", WHITE, -58},
      // g1 with pawns on e2 and f2 against queen and rook: three lines (d1, a1, g5), four free
      // squares: base -4, threat penalty -10; no pawn on the g- and h-files -8 and -4, and only the
      // f-file has a pawned neighbour file: one link, -4; not castled -20.
      {"one cover link", "r2qk3/8/8/8/8/8/4PP2/6K1 w - -", WHITE, -50},
  };
  for (const Case& c : cases) EXPECT_EQ(king_term_of(c.fen, c.side), c.expected) << c.name;
}

TEST(KingTerm, CastledOnTheLineWithFullShelter) {
  // After e1g1 with pawns on f2, g2, h2: base -2, cover links 3, L = -2, castled with g2 and h2
  // held: +12.
  setup_position("r2qk3/8/8/8/8/8/5PPP/4K2R w K -");
  make_move(WHITE_CASTLE_SHORT);
  ASSERT_EQ(castled[WHITE], 1);
  EXPECT_EQ(king_term_now(WHITE), 10);
  unmake_move(WHITE_CASTLE_SHORT);

  // h2 gone, h3 instead: +10; neither: +8.
  setup_position("r2qk3/8/8/8/8/7P/5PP1/4K2R w K -");
  make_move(WHITE_CASTLE_SHORT);
  int with_h3 = king_term_now(WHITE);
  unmake_move(WHITE_CASTLE_SHORT);
  setup_position("r2qk3/8/8/8/8/7P/5PP1/5RK1 w - -");
  EXPECT_EQ(with_h3 - king_term_now(WHITE), 10 + 20);
}

TEST(KingTerm, CastledShelterByWingAndSide) {
  // Each line is played from the first text with castling in it; the second text sets up the
  // same position without a castling move on the line (rights gone, so L - 20). The difference
  // is the shelter bonus + 20.
  struct Case {
    const char* name;
    const char* fen;
    const char* moves[6];
    const char* same_fen;
    int side;
    int diff;
  };
  const Case cases[] = {
      // Queen-side: b2 and a2 held +4; b2 empty +2 whatever a2 holds.
      {"white long, b2 and a2",
       "r3k2q/8/8/8/8/8/PP6/R3K3 w Q -",
       {"e1c1"},
       "r3k2q/8/8/8/8/8/PP6/2KR4 b - -",
       WHITE,
       24},
      {"white long, b2 empty",
       "r3k2q/8/8/8/8/8/P1P5/R3K3 w Q -",
       {"e1c1"},
       "r3k2q/8/8/8/8/8/P1P5/2KR4 b - -",
       WHITE,
       22},
      // King-side with g2 alone: +8.
      {"white short, g2 alone",
       "r2qk3/8/8/8/8/8/6P1/4K2R w K -",
       {"e1g1"},
       "r2qk3/8/8/8/8/8/6P1/5RK1 b - -",
       WHITE,
       28},
      // Black king-side with g7 and h6 (h7 empty): +10.
      {"black short, g7 and h6",
       "4k2r/6p1/7p/8/8/8/8/1N1QK3 b k -",
       {"e8g8"},
       "5rk1/6p1/7p/8/8/8/8/1N1QK3 w - -",
       BLACK,
       30},
      // A castled king that walks on to f1 is still read by the king-side shelter: g2, h2 +12.
      {"white short, king on to f1",
       "r2qk3/8/8/8/8/8/6PP/4K2R w K -",
       {"e1g1", "d8d7", "f1f3", "d7d8", "g1f1"},
       "r2qk3/8/8/8/8/5R2/6PP/5K2 b - -",
       WHITE,
       32},
  };
  for (const Case& c : cases) {
    setup_position(c.fen);
    for (const char* text : c.moves) {
      if (!text) break;
      Move m = NULL_MOVE;
      ASSERT_EQ(parse_move(text, &m), 1) << c.name << ": " << text;
      make_move(m);
      search_ply = 0;
    }
    ASSERT_EQ(castled[c.side], 1) << c.name;
    int played = king_term_now(c.side);
    EXPECT_EQ(played - king_term_of(c.same_fen, c.side), c.diff) << c.name;
  }
}

TEST(KingTerm, BothLongDiagonalsWeakCostFourOnce) {
  // The king on e3 stands next to both long diagonals; black has a bishop of each colour.
  int both_weak = king_term_of("1bq5/8/8/8/8/4K2b/8/7k w - -", WHITE);
  int dark_held = king_term_of("1bq4B/8/8/8/8/4K2b/8/7k w - -", WHITE);
  int both_held = king_term_of("Bbq4B/8/8/8/8/4K2b/8/7k w - -", WHITE);
  EXPECT_EQ(both_weak, dark_held);
  EXPECT_EQ(both_held, both_weak + 4);
}
