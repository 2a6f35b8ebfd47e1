// The plain, SSE2 and AVX2 paths give the same integers: on the accumulators of many positions,
// on arbitrary 16-bit accumulators, at the bounds of the weights, and in the first layer's
// updates. Paths the processor lacks are left out (the plain one is always there).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "nnue_test_util.h"

namespace {

std::vector<int> available_paths() {
  std::vector<int> paths;
  for (int path = NNUE_PATH_PLAIN; path <= NNUE_PATH_AVX2; path++)
    if (nnue_path_available(path)) paths.push_back(path);
  return paths;
}

// The output by every path equals the plain one.
void expect_outputs_agree(const NnueNetwork& net, const int16_t* us, const int16_t* them) {
  const int plain = nnue_output(net, us, them, NNUE_PATH_PLAIN);
  for (int path : available_paths()) EXPECT_EQ(nnue_output(net, us, them, path), plain) << path;
}

TEST(NnuePaths, OutputsAgreeOnPositionsAndArbitraryAccumulators) {
  static NnueNetwork nets[3];
  random_network(&nets[0], 3);                      // accumulators mostly inside 0 .. 255
  random_network(&nets[1], 4, 300);                 // mostly clipped at either end
  random_network(&nets[2], 5, NNUE_FT_LIMIT, 127);  // at the bounds
  std::mt19937 rng(99);
  for (const NnueNetwork& net : nets) {
    for (const char* fen : WALK_POSITIONS) {
      set_position(fen);
      // The position and a few random games from it.
      for (int game = 0; game < 20; game++) {
        Move played[30];
        int n = 0;
        for (; n < 30 && generate_legal_moves(); n++) {
          const int first = ply_list_start[search_ply];
          const int count = ply_list_start[search_ply + 1] - first;
          if (count == 0) break;
          played[n] = move_list[first + rng() % (unsigned)count];
          make_move(played[n]);
          NnueAccumulator acc;
          nnue_refresh(net, &acc);
          expect_outputs_agree(net, acc.values[0], acc.values[1]);
        }
        while (n > 0) unmake_move(played[--n]);
      }
    }
    // Any 16-bit values, negative and beyond the clip included.
    for (int k = 0; k < 2000; k++) {
      NnueAccumulator acc;
      for (auto& side : acc.values)
        for (int16_t& v : side) v = (int16_t)(rng() & 0xFFFF);
      expect_outputs_agree(net, acc.values[0], acc.values[1]);
    }
  }
}

// Every activation at the clip and every output weight at +127 or -127: the largest sums the
// bounds allow, 512 * 255 * 255 * 127 = 4228185600 (past 32 bits), so 406400 cp by hand.
TEST(NnuePaths, LargestSumsAreExact) {
  static NnueNetwork net;
  random_network(&net, 6);
  net.out_bias = 0;
  NnueAccumulator acc;
  for (auto& side : acc.values)
    for (int16_t& v : side) v = 30000;
  for (int sign : {1, -1}) {
    for (int16_t& w : net.out_weight) w = (int16_t)(127 * sign);
    for (int path : available_paths())
      EXPECT_EQ(nnue_output(net, acc.values[0], acc.values[1], path), 406400 * sign) << path;
  }
  // The output bias adds before the scaling, and both divisions truncate toward zero: one
  // activation of 10 with weight w gives a sum of 100 w, 100 w / 255 = 0, then bias * 400 / 16320.
  for (auto& side : acc.values)
    for (int16_t& v : side) v = 10;
  const struct {
    int16_t weight;
    int32_t bias;
    int cp;
  } cases[] = {{1, 0, 0},    {1, 40, 0},      {1, 41, 1},        {-1, 41, 1},
               {1, -41, -1}, {1, 16320, 400}, {1, -16319, -399}, {-3, 0, 0}};
  for (const auto& c : cases) {
    for (int16_t& w : net.out_weight) w = 0;
    net.out_weight[0] = c.weight;
    net.out_bias = c.bias;
    for (int path : available_paths())
      EXPECT_EQ(nnue_output(net, acc.values[0], acc.values[1], path), c.cp)
          << c.weight << " " << c.bias;
  }
}

TEST(NnuePaths, UpdatesAgree) {
  static NnueNetwork net;
  random_network(&net, 8, NNUE_FT_LIMIT);
  std::mt19937 rng(5);
  for (int k = 0; k < 3000; k++) {
    int16_t src[NNUE_HIDDEN];
    for (int16_t& v : src) v = (int16_t)(rng() & 0xFFFF);
    int removed[2], added[2];
    const int removed_count = (int)(rng() % 3), added_count = (int)(rng() % 3);
    for (int& f : removed) f = (int)(rng() % NNUE_INPUTS);
    for (int& f : added) f = (int)(rng() % NNUE_INPUTS);
    int16_t plain[NNUE_HIDDEN];
    nnue_update(net, src, plain, removed, removed_count, added, added_count, NNUE_PATH_PLAIN);
    for (int path : available_paths()) {
      int16_t out[NNUE_HIDDEN];
      nnue_update(net, src, out, removed, removed_count, added, added_count, path);
      ASSERT_EQ(memcmp(out, plain, sizeof out), 0) << path;
    }
  }
}

TEST(NnuePaths, TheWidestAvailablePathIsChosen) {
  nnue_prepare();
  EXPECT_EQ(nnue_path, available_paths().back());
  std::string names[] = {"plain", "SSE2", "AVX2"};
  RecordProperty("paths", std::to_string(available_paths().size()));
  printf("network paths on this processor: up to %s\n", names[available_paths().back()].c_str());
}

}  // namespace

namespace {

// The strong search's static score stays far from the mate scores whatever the network says.
TEST(NnuePaths, TheSearchScoreIsClampedBelowTheMateScores) {
  set_position("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  static NnueNetwork saved;
  saved = nnue_network;
  for (int32_t bias : {INT32_MAX, INT32_MIN}) {
    nnue_network.out_bias = bias;
    nnue_reset_line();
    const int raw = nnue_evaluate_raw();
    EXPECT_GT(bias > 0 ? raw : -raw, 50000000);
    EXPECT_EQ(nnue_evaluate(), bias > 0 ? NNUE_SCORE_LIMIT : -NNUE_SCORE_LIMIT);
  }
  nnue_network = saved;
}

}  // namespace
