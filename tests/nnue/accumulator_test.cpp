// The accumulators the strong search keeps through make and unmake equal the ones computed from
// scratch, on random walks that go down and back up the line with every kind of move (castling,
// en passant, promotions, captures, null moves), by every code path the processor has.
#include <gtest/gtest.h>

#include <random>

#include "nnue_test_util.h"
#include "position/attack.h"

namespace {

struct MoveKinds {
  int castles = 0, en_passant = 0, promotions = 0, captures = 0, nulls = 0;
};

// One walk from the position: at each step it goes a ply down (a random legal move, or a null
// move when not in check) or, now and then, back up; at random nodes it evaluates, which brings
// the accumulators up to date from the last ply that had them, and compares them and the score
// with the ones computed from scratch.
void random_walk(std::mt19937& rng, int steps, MoveKinds* kinds) {
  Move line_moves[MAX_PLY];
  int depth = 0;
  for (int step = 0; step < steps; step++) {
    const bool up = depth > 0 && (depth >= 40 || rng() % 3 == 0);
    if (up) {
      unmake_move(line_moves[--depth]);
    } else {
      const bool in_check = square_attacked_by(king_square[side_to_move], side_waiting) != 0;
      const bool can_pass = !in_check && (depth == 0 || line_moves[depth - 1] != NULL_MOVE);
      Move m = NULL_MOVE;
      if (!generate_legal_moves()) {
        if (depth == 0) return;
        unmake_move(line_moves[--depth]);
        continue;
      }
      const int first = ply_list_start[search_ply];
      const int count = ply_list_start[search_ply + 1] - first;
      if (count == 0 && !can_pass) {
        if (depth == 0) return;
        unmake_move(line_moves[--depth]);
        continue;
      }
      // Special moves are taken whenever they come up, so that every walk has some.
      int pick = (int)(rng() % (unsigned)(count + (can_pass ? 1 : 0)));
      for (int i = 0; i < count; i++)
        if ((move_list[first + i] & MOVE_NOT_SHORT) && rng() % 2 == 0) pick = i;
      if (pick < count) m = move_list[first + pick];
      if (m == NULL_MOVE) kinds->nulls++;
      if (m & (MOVE_CASTLE_SHORT | MOVE_CASTLE_LONG)) kinds->castles++;
      if (m & MOVE_EN_PASSANT) kinds->en_passant++;
      if (is_promotion(m)) kinds->promotions++;
      if (m & MOVE_CAPTURE) kinds->captures++;
      nnue_record_move(m);
      make_move(m);
      line_moves[depth++] = m;
    }
    if (rng() % 4 == 0) {
      const int score = nnue_evaluate_raw();
      NnueAccumulator fresh;
      nnue_refresh(nnue_network, &fresh);
      ASSERT_EQ(memcmp(fresh.values, nnue_stack[search_ply].values, sizeof fresh.values), 0)
          << "ply " << search_ply << " after step " << step;
      ASSERT_EQ(score, nnue_evaluate_scratch(nnue_network)) << "ply " << search_ply;
    }
  }
  while (depth > 0) unmake_move(line_moves[--depth]);
}

TEST(NnueAccumulators, KeptEqualsComputedOnRandomWalks) {
  nnue_prepare();
  static NnueNetwork saved;
  saved = nnue_network;
  random_network(&nnue_network, 7);
  const int saved_path = nnue_path;
  for (int path = NNUE_PATH_PLAIN; path <= NNUE_PATH_AVX2; path++) {
    if (!nnue_path_available(path)) continue;
    nnue_path = path;
    MoveKinds kinds;
    std::mt19937 rng(1234 + path);
    for (const char* fen : WALK_POSITIONS) {
      set_position(fen);
      char before[FEN_BUFFER_SIZE], after[FEN_BUFFER_SIZE];
      write_fen(before);
      nnue_reset_line();
      for (int walk = 0; walk < 20; walk++) {
        random_walk(rng, 200, &kinds);
        if (HasFatalFailure()) break;
      }
      write_fen(after);
      EXPECT_STREQ(after, before);
    }
    EXPECT_GT(kinds.castles, 0);
    EXPECT_GT(kinds.en_passant, 0);
    EXPECT_GT(kinds.promotions, 0);
    EXPECT_GT(kinds.captures, 0);
    EXPECT_GT(kinds.nulls, 0);
  }
  nnue_path = saved_path;
  nnue_network = saved;
}

// Both sides' views: a position and its mirror image with the colours swapped (and the other
// side to move) are the same position to the network, whatever its weights.
TEST(NnueAccumulators, ColourMirrorScoresTheSame) {
  NnueNetwork net;
  random_network(&net, 11);
  const char* pairs[][2] = {
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
       "r3k2r/pppbbppp/2n2q1P/1P2p3/3pn3/BN2PNP1/P1PPQPB1/R3K2R b KQkq - 0 1"},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", "8/4p1p1/8/1r3P1K/kp5R/3P4/2P5/8 b - - 0 1"},
  };
  for (auto& pair : pairs) {
    set_position(pair[0]);
    const int a = nnue_evaluate_scratch(net);
    set_position(pair[1]);
    EXPECT_EQ(nnue_evaluate_scratch(net), a) << pair[0];
  }
}

// The inputs as the file numbers them, worked out by hand: a1 = 0 .. h8 = 63, types pawn = 0 ..
// king = 5, the side's own men first, black's view mirrored vertically.
TEST(NnueAccumulators, FeatureNumbersFollowTheFile) {
  struct Case {
    int perspective, side, type;
    const char* square;
    int feature;
  } cases[] = {
      {WHITE, WHITE, PAWN, "e2", 12},         {BLACK, WHITE, PAWN, "e2", 384 + 52},
      {WHITE, BLACK, KING, "e8", 384 + 380},  {BLACK, BLACK, KING, "e8", 320 + 4},
      {WHITE, WHITE, ROOK, "a1", 192},        {BLACK, BLACK, ROOK, "a8", 192},
      {WHITE, BLACK, QUEEN, "h1", 384 + 263}, {BLACK, WHITE, KNIGHT, "g1", 384 + 64 + 62},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nnue_feature(c.perspective, c.side, c.type, sq(c.square)), c.feature) << c.square;
}

}  // namespace
