// The evaluation frame: whole-position scores, the draw rule, the lazy cut-off and the cache.

#include "eval_test_util.h"

TEST(Evaluate, DebPositionScores33) {
  setup_position("r1bq1r1k/ppp2pp1/2nbp2p/6NQ/3P4/2PB4/P1P2PPP/R1B2RK1 b - - 0 12");
  EXPECT_EQ(full_score(), 33);
}

TEST(Evaluate, StartPositionScoresZeroForEitherSide) {
  setup_position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  EXPECT_EQ(full_score(), 0);
  setup_position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -");
  EXPECT_EQ(full_score(), 0);
}

TEST(Evaluate, BareMinorPiecesAreADraw) {
  struct Case {
    const char* fen;
    bool draw;
  };
  const Case cases[] = {
      {"4k3/8/8/8/8/8/8/4K3 w - -", true},
      {"4k3/8/8/2b5/8/8/8/2N1K3 w - -", true},  // knight against bishop, either side to move
      {"4k3/8/8/2b5/8/8/8/2N1K3 b - -", true},
      {"4k3/8/8/8/8/8/8/1NN1K3 w - -", true},   // two knights
      {"4kb2/8/8/8/8/8/8/1NN1K3 b - -", true},  // two knights against a bishop
      {"4k3/8/8/8/8/8/8/1NB1K3 w - -", false},  // bishop and knight
      {"4k3/8/8/8/8/8/8/2BBK3 w - -", false},   // two bishops
      {"4k3/8/8/8/8/8/4P3/4K3 w - -", false},
      {"4k3/8/8/8/8/8/8/R3K3 w - -", false},
  };
  for (const Case& c : cases) {
    setup_position(c.fen);
    build_piece_square_tables();
    forget_cached_eval();
    int score = evaluate(-1000000, 1000000);
    if (c.draw) {
      EXPECT_EQ(score, 0) << c.fen;
      EXPECT_EQ(eval_cache.key, 0u) << "a draw answer is not cached: " << c.fen;
    } else {
      EXPECT_NE(score, 0) << c.fen;
      EXPECT_EQ(eval_cache.key, hash_key) << "a full evaluation is cached: " << c.fen;
    }
  }
}

TEST(Evaluate, LazyMarginShrinksWithSearchPlyDownTo320) {
  // Black is a pawn short; white to move has a material balance of +100.
  setup_position("rnbqkbnr/ppppppp1/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  build_piece_square_tables();
  struct Case {
    int ply;
    int margin;
  };
  const Case cases[] = {{0, 350}, {10, 340}, {29, 321}, {30, 320}, {40, 320}};
  for (const Case& c : cases) {
    search_ply = c.ply;
    forget_cached_eval();
    EXPECT_EQ(evaluate(100 + c.margin, 1000000), 100) << "ply " << c.ply;
    EXPECT_EQ(eval_cache.key, 0u) << "a lazy answer is not cached, ply " << c.ply;
    EXPECT_EQ(evaluate(-1000000, 100 - c.margin), 100) << "ply " << c.ply;
    EXPECT_EQ(eval_cache.key, 0u) << "ply " << c.ply;

    evaluate(100 + c.margin - 1, 1000000);
    EXPECT_EQ(eval_cache.key, hash_key)
        << "alpha one below the margin evaluates in full, ply " << c.ply;
    forget_cached_eval();
    evaluate(-1000000, 100 - c.margin + 1);
    EXPECT_EQ(eval_cache.key, hash_key)
        << "beta one above the margin evaluates in full, ply " << c.ply;
  }
  search_ply = 0;
}

// A full evaluation remembered under one pst is never answered under another, also once the
// memory's epochs have gone round: after EVAL_MEMO_EPOCHS - 1 rebuilds its epoch number comes back.
TEST(Evaluate, RememberedScoresDoNotOutliveTheirTables) {
  const char* start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
  setup_position(start);
  build_piece_square_tables();
  forget_cached_eval();
  const int first = evaluate(-1000000, 1000000);
  pst[WHITE][PAWN][sq_of("a2")] += 50;
  for (uint32_t i = 0; i + 1 < EVAL_MEMO_EPOCHS; i++) {
    pst_generation++;
    setup_position("4k3/8/8/8/8/8/4P3/4K3 w - -");
    forget_cached_eval();
    evaluate(-1000000, 1000000);
  }
  setup_position(start);
  forget_cached_eval();
  EXPECT_EQ(evaluate(-1000000, 1000000), first + 50);
  build_piece_square_tables();
}

TEST(Evaluate, CacheAnswersAnEnclosedWindowOnly) {
  setup_position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  build_piece_square_tables();
  forget_cached_eval();
  int first = evaluate(-1000, 1000);

  // A window inside the stored one answers from the cache: the maps are not rebuilt, and a
  // change of the tables since then is not seen.
  attack_count_bb[WHITE][3] = ~0ull;
  pst[WHITE][PAWN][sq_of("a2")] += 50;
  pst_generation++;
  EXPECT_EQ(evaluate(-500, 500), first);
  EXPECT_EQ(evaluate(-1000, 1000), first);
  EXPECT_EQ(attack_count_bb[WHITE][3], ~0ull);

  // A wider window evaluates again, with the changed table.
  EXPECT_EQ(evaluate(-1001, 1000), first + 50);
  EXPECT_NE(attack_count_bb[WHITE][3], ~0ull);
  build_piece_square_tables();
}

TEST(Evaluate, CacheKeepsTheSideToMoveApart) {
  // The same men with the other side to move share the hash key but not the cached score.
  setup_position("r1bq1r1k/ppp2pp1/2nbp2p/6NQ/3P4/2PB4/P1P2PPP/R1B2RK1 b - - 0 12");
  EXPECT_EQ(full_score(), 33);
  uint64_t key = hash_key;
  setup_position("r1bq1r1k/ppp2pp1/2nbp2p/6NQ/3P4/2PB4/P1P2PPP/R1B2RK1 w - - 0 12");
  ASSERT_EQ(hash_key, key);
  build_piece_square_tables();
  EXPECT_EQ(evaluate(-1000000, 1000000), -33);
}

TEST(Evaluate, LazyAndDrawAnswersLeaveTheCachedEntry) {
  setup_position("r1bq1r1k/ppp2pp1/2nbp2p/6NQ/3P4/2PB4/P1P2PPP/R1B2RK1 b - - 0 12");
  EXPECT_EQ(full_score(), 33);
  EvalCache stored = eval_cache;

  setup_position("4k3/8/8/2b5/8/8/8/2N1K3 w - -");
  EXPECT_EQ(evaluate(-1000000, 1000000), 0);
  setup_position("rnbqkbnr/ppppppp1/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  EXPECT_EQ(evaluate(450, 1000000), 100);

  EXPECT_EQ(eval_cache.key, stored.key);
  EXPECT_EQ(eval_cache.side, stored.side);
  EXPECT_EQ(eval_cache.score, stored.score);
}

TEST(Evaluate, FractionalTermsTruncateTheRunningSum) {
  struct Case {
    int sum;
    double term;
    int expected;
  };
  const Case cases[] = {{-10, 3.5, -6}, {10, 3.5, 13}, {-3, 2.9, 0},
                        {0, -0.5, 0},   {5, -5.5, 0},  {-1, -0.1, -1}};
  for (const Case& c : cases) {
    SideContext ctx = {};
    ctx.side_score = c.sum;
    add_fraction(ctx, c.term);
    EXPECT_EQ(ctx.side_score, c.expected) << c.sum << " + " << c.term;
  }
}

TEST(Evaluate, PassedPawnTermIsFormedBeforeItMeetsTheRunningSum) {
  // The passed-pawn term (0.5 x (1 - enemy_phase) + 0.8) x value + 22 - bits is formed on its own
  // and then added to the running sum. In these positions black's passer meets the sum at -45
  // (h5: 1.2000000000000002 x 15 + 22 - 3 = 37 exactly, sum -8) and at -47 (h4: x 20 + 22 = 46,
  // sum -1); folding the sum in first, (-45 + 18.000000000000004 + 22) - 3 = -7.999999999999996,
  // would truncate to -7 and score each position one higher. The figures were checked against
  // a separate evaluator written from the rules.
  struct Case {
    const char* fen;
    int score;
  };
  const Case cases[] = {
      {"B5k1/8/7p/7p/8/2P1P3/1P1B4/7K b - -", -984},
      {"r3kbnr/p1p2p2/2p4p/8/2P1p2p/2PBP3/5P2/2B1K2b b kq -", 1826},
  };
  for (const Case& c : cases) {
    setup_position(c.fen);
    EXPECT_EQ(full_score(), c.score) << c.fen;
  }
}

TEST(Evaluate, PhaseFactorsOfTheOpponentsMaterial) {
  struct Case {
    const char* fen;
    int phase_material;
    double enemy_phase;
    double minor_scarcity;
  };
  const Case cases[] = {
      // White's context reads black's men.
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - -", 42, 1.0, 0.0},
      {"4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - -", 0, 0.0, 1.0},
      {"3qk3/8/8/8/8/8/8/4K3 w - -", 14, 14 / 40.0, 1.0},
      {"3qk2r/8/8/8/8/8/8/4K3 w - -", 21, 21 / 40.0, 1.0},           // queen and one more piece
      {"2bqk2r/8/8/8/8/8/8/4K3 w - -", 26, 26 / 40.0, 1.0},          // queen and two more
      {"1n2k1n1/8/8/8/8/8/8/4K3 w - -", 6, 6 / 40.0, 1 - 4 / 14.0},  // two knights: W = 6 - 2
      {"2b1kb2/8/8/8/8/8/8/4K3 w - -", 8, 8 / 40.0, 1 - 6 / 14.0},   // two bishops: W = 8 - 2
      {"1nb1kb2/8/8/8/8/8/8/4K3 w - -", 11, 11 / 40.0, 1 - 11 / 14.0},
      {"qqqqk3/8/8/8/8/8/8/4K3 w - -", 56, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    setup_position(c.fen);
    SideContext ctx = make_side_context(WHITE);
    EXPECT_EQ(ctx.phase_material, c.phase_material) << c.fen;
    EXPECT_EQ(ctx.enemy_phase, c.enemy_phase) << c.fen;
    EXPECT_EQ(ctx.minor_scarcity, c.minor_scarcity) << c.fen;
  }
}

TEST(Evaluate, ASideWithoutPawnsLosesFour) {
  // The side's total is its men's terms plus -4 when it has no pawn: compare score_side with the
  // sum of the men's terms taken one by one in the same order.
  struct Case {
    const char* fen;
    int side;
    int extra;
  };
  const Case cases[] = {
      {"4k3/pp6/8/8/8/8/8/R3K3 w - -", WHITE, -4},
      {"4k3/pp6/8/8/8/8/8/R3K3 w - -", BLACK, 0},
      {"4k3/8/8/8/8/8/8/4K3 w - -", BLACK, -4},
  };
  for (const Case& c : cases) {
    setup_position(c.fen);
    build_piece_square_tables();
    SideContext whole = make_side_context(c.side);
    score_side(whole);
    SideContext parts = make_side_context(c.side);
    for (int slot = piece_list_bounds[c.side]; slot <= piece_list_bounds[c.side + 2]; slot++) {
      int sq = piece_square[slot];
      if (sq < 0) continue;
      int t = board_piece[sq];
      parts.side_score += pst[c.side][t][sq];
      ManSquare man = man_square(sq);
      common_man_terms(parts, man, t);
      if (t == PAWN) pawn_term(parts, man);
      if (t == ROOK) rook_term(parts, man);
      if (t == KING) king_term(parts, man);
    }
    settle(parts);
    EXPECT_EQ(whole.side_score - parts.side_score, c.extra) << c.fen << " side " << c.side;
  }
}

TEST(CommonTerms, LooseMenCostSixThenTenThenSix) {
  // Three pawns that nothing defends or attacks.
  setup_position("7k/8/8/8/P2P2P1/8/8/K7 w - -");
  SideContext ctx = make_side_context(WHITE);
  const int expected_sum[] = {-6, -16, -22};
  int i = 0;
  for (const char* name : {"a4", "d4", "g4"}) {
    common_man_terms(ctx, man_square(sq_of(name)), PAWN);
    settle(ctx);
    EXPECT_EQ(ctx.side_score, expected_sum[i]) << name;
    EXPECT_EQ(ctx.loose_count, ++i);
  }
}

TEST(CommonTerms, AttackersDefendersAndLooseMen) {
  struct Case {
    const char* fen;
    const char* square;
    int type;
    int delta;
    int loose;
  };
  const Case cases[] = {
      // Rook defended by a pawn, attacked by a knight: -1 for the attacker, +2 for the pawn
      // defence, -6 for a loose man; d5 is a safe square, so nothing more.
      {"7k/8/8/5n2/3R4/2P5/8/K7 w - -", "d4", ROOK, -1 + 2 - 6, 1},
      // Knight defended by a pawn, attacked by a bishop only: not loose.
      {"7k/8/5b2/8/3N4/2P5/8/K7 w - -", "d4", KNIGHT, -1 + 2, 0},
      // Knight defended by a pawn and attacked by a pawn: loose.
      {"7k/8/8/4p3/3N4/2P5/8/K7 w - -", "d4", KNIGHT, -1 + 2 - 6, 1},
      // Pawn attacked by two knights, defended by one knight: -2, +1, -1 (outnumbered),
      // -2 (no pawn among its defenders); not loose.
      {"7k/8/3n1n2/8/4P3/8/5N2/K7 w - -", "e4", PAWN, -2 + 1 - 1 - 2, 0},
      // Knight in the corner, both its squares empty and attacked by pawns: -6 and -12.
      {"7k/8/8/7K/p7/3p4/8/N7 w - -", "a1", KNIGHT, -6 - 12, 1},
      // c2 empty and unattacked: a safe square.
      {"7k/8/8/7K/p7/8/8/N7 w - -", "a1", KNIGHT, -6, 1},
      // b3 attacked by a bishop (the knight's own class) and covered: safe as well.
      {"7k/8/8/3b4/8/3p4/P7/N6K w - -", "a1", KNIGHT, -6, 1},
      // b3 attacked by a pawn, a cheaper class, even though covered: unsafe.
      {"7k/8/8/8/2p5/3p4/P7/N6K w - -", "a1", KNIGHT, -6 - 12, 1},
      // b3 and c2 attacked by an enemy knight: the knight covers both itself and the attacker is
      // no cheaper, so both are safe.
      {"7k/8/8/8/3n4/8/8/N6K w - -", "a1", KNIGHT, -6, 1},
      // A loose rook goes on past a2 (attacked by a pawn) to a3, which is safe: -6 only.
      {"7k/8/8/8/8/1p6/8/RN5K w - -", "a1", ROOK, -6, 1},
      // A king whose squares the rooks hold: -6 and -16.
      {"k7/7R/8/8/8/8/8/1R4K1 b - -", "a8", KING, -6 - 16, 1},
  };
  for (const Case& c : cases) {
    setup_position(c.fen);
    int d = board_color[sq_of(c.square)];
    SideContext ctx = make_side_context(d);
    common_man_terms(ctx, man_square(sq_of(c.square)), c.type);
    settle(ctx);
    EXPECT_EQ(ctx.side_score, c.delta) << c.fen;
    EXPECT_EQ(ctx.loose_count, c.loose) << c.fen;
  }
}

#ifdef VELMORA_CHECKS
// In builds with the checks every EVAL_CHECK_INTERVAL-th full evaluation is compared with the
// reference evaluation: a knight gone from the bitboards only is missed by the engine's
// evaluation, which reads them, and not by the reference, which walks the board.
TEST(EvaluateDeathTest, SampledEvaluationsMeetTheReference) {
  EXPECT_DEATH(
      {
        setup_position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
        build_piece_square_tables();
        side_bb[WHITE] ^= 1ull << sq_of("b1");
        type_bb[KNIGHT] ^= 1ull << sq_of("b1");
        for (uint32_t i = 0; i < EVAL_CHECK_INTERVAL; i++) {
          forget_cached_eval();
          evaluate(-1000000, 1000000);
        }
      },
      "evaluate\\.cpp:[0-9]+: score == evaluate_full_reference");
}
#endif
