// Pawn structure and passed pawns. Expected values are worked out by hand from the rules; each
// case lists the terms that make them up.

#include <vector>

#include "eval_test_util.h"

// The pawn term of every pawn of `side`, in piece-list order, on one running context that
// starts at `start`.
static std::vector<int> pawn_terms(const char* fen, int side, int start = 0) {
  std::vector<int> deltas;
  setup_position(fen);
  SideContext ctx = make_side_context(side);
  ctx.side_score = start;
  for (int slot = piece_list_bounds[side]; slot <= piece_list_bounds[side + 2]; slot++) {
    int sq = piece_square[slot];
    if (sq < 0 || board_piece[sq] != PAWN) continue;
    int before = ctx.side_score;
    pawn_term(ctx, man_square(sq));
    settle(ctx);
    deltas.push_back(ctx.side_score - before);
  }
  return deltas;
}

TEST(PawnTerm, Examples) {
  struct Case {
    const char* name;
    const char* fen;
    int side;
    std::vector<int> expected;
  };
  const Case cases[] = {
      // a2: stop a3 not pawn-covered -1, doubled -6, weak and not front -1, isolated -8, blocked
      // by its own pawn -1. a3: stop -1, doubled -7, weak and front -2, second isolated -14.
      {"doubled and isolated", "7k/8/8/1p6/8/P7/P7/7K w - -", WHITE, {-17, -24}},
      // d4: stop -1, backward (c5 on the next file, nothing beside or behind) -2, one enemy
      // attacker -3, front and linked +1, race term 0.5 x 8 = +4.
      // c5: stop -1; passed: 1.3 x 20 + 22 on -1 gives 47, first passed +4, protected in the
      // advanced half +8, king outside the square +8 x 20, front and linked +1, race 0.5 x 12.
      {"backward pawn and a protected passer", "7k/8/8/2P1p3/3P4/8/8/K7 w - -", WHITE, {-1, 226}},
      // Stop -1, weak and front -2, isolated -8, passed 1.3 x 76 + 22 on -11 truncates to 109,
      // first passed +4, king outside the square +8 x 76 = 608.
      {"runaway on e7", "k7/4P3/8/8/8/8/8/4K3 w - -", WHITE, {721}},
      // Stop -1, weak -2, isolated -8, path attacked and occupied: 1.3 x 30 + 22 - 3 on -11 is 47,
      // first passed +4; the king on e8 is inside the square and nothing covers e7.
      {"e6 against the king on e8", "4k3/8/4P3/8/8/8/8/K7 w - -", WHITE, {51}},
      // As above, and the own king on d6 or f6 covers the stop square: +2, +8 off the edge in the
      // advanced half.
      {"e6 escorted from d6", "4k3/8/3KP3/8/8/8/8/8 w - -", WHITE, {61}},
      {"e6 escorted from f6", "4k3/8/4PK2/8/8/8/8/8 w - -", WHITE, {61}},
      // e3 escorted from d3 is not in its advanced half: +2 only. Stop -1, weak -2, isolated -8;
      // the king on e6 attacks e5 and stands ahead: 1.3 x 10 + 22 - 3 on -11 is 21, first passed +4.
      {"e3 escorted from d3", "8/8/4k3/8/8/3KP3/8/8 w - -", WHITE, {27}},
      // Stop -1, weak -2, isolated -8, 1.3 x 20 + 22 - 3 on -11 is 34, first passed +4, the king
      // on the rook pawn's promotion square -4.
      {"h-pawn against the king on h8", "7k/8/8/7P/8/8/8/K7 w - -", WHITE, {34}},
      // Stop -1, weak -2, isolated -8, blocked by the enemy king -1 -3 -4, one attacker -3; then
      // 1.3 x 76 + 22 - 2 on -22 truncates to 96, first passed +4.
      {"blocked by the king on the seventh", "4k3/4P3/8/8/8/8/8/K7 w - -", WHITE, {100}},
      // d4: passed, stop covered by e4; (0.5 x 0.925 + 0.8) x 15 + 22 = 40.9375 gives 40, first
      // passed +4, front and linked +1, race (0.5 - 0.075) x 8 = 3.4 on 45 gives 48.
      // e4: the same without the first-passed +4 and with +2 for the connected pair: 46.
      {"connected passers", "7k/8/8/8/3PP3/8/8/K6n w - -", WHITE, {48, 46}},
      // The same for black, board mirrored.
      {"connected passers, black", "k6N/8/8/3pp3/8/8/8/7K b - -", BLACK, {48, 46}},
      // e4: stop not covered -1, weak and front -2, isolated -8; passed 1.3 x 15 + 22 on -11 is
      // 30, first passed +4, the rook on e1 behind it +6; the king on h8 is inside the square.
      {"rook behind the passer", "7k/8/8/8/4P3/8/8/4R1K1 w - -", WHITE, {40}},
      // A runaway against a lone knight: enemy_phase 0.075, so no race bonus. Stop -1, weak -2,
      // isolated -8, (0.5 x 0.925 + 0.8) x 76 + 22 = 117.95 on -11 gives 106, first passed +4.
      {"runaway against a knight", "k7/4P3/8/8/8/8/8/4K2n w - -", WHITE, {110}},
  };
  for (const Case& c : cases) EXPECT_EQ(pawn_terms(c.fen, c.side), c.expected) << c.name;
}

TEST(PawnTerm, FractionalTermsTruncateANegativeRunningSum) {
  // Each fractional term is added to the running sum and the sum is truncated toward zero, so on
  // a negative sum the fraction counts one more than on a positive one.
  // e7 from -200: -211 + 120.8 = -90.2 gives -90, first passed +4, runaway +608: 722 (721 from 0).
  EXPECT_EQ(pawn_terms("k7/4P3/8/8/8/8/8/4K3 w - -", WHITE, -200), std::vector<int>({722}));
  // The connected passers from -100. d4: -100 + 40.9375 gives -59, +4, +1, then -54 + 3.4 gives
  // -50. e4: -50 + 40.9375 gives -9, +2 connected, +1, then -6 + 3.4 gives -2.
  EXPECT_EQ(pawn_terms("7k/8/8/8/3PP3/8/8/K6n w - -", WHITE, -100), std::vector<int>({50, 48}));
}

TEST(PawnTerm, EnemyPieceAheadOnAnAttackedSquareCostsThree) {
  // c4 with a free path, and with a knight on c6 that the king on b7 defends (the king also
  // bears on c7 and c8). Nothing else of the pawn's terms changes.
  std::vector<int> free_path = pawn_terms("6k1/8/6n1/8/2P5/8/8/K7 w - -", WHITE);
  std::vector<int> guarded = pawn_terms("8/1k6/2n5/8/2P5/8/8/K7 w - -", WHITE);
  ASSERT_EQ(free_path.size(), 1u);
  ASSERT_EQ(guarded.size(), 1u);
  EXPECT_EQ(guarded[0], free_path[0] - 3);
}
