// The trainer's integer forward pass against the engine's network evaluation: the same file,
// written by the trainer and loaded by the engine, gives the same centipawns on every position,
// by every vector path the processor has; and the built-in network is the shipped file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nnue/nnue.h"
#include "tools/trainer_test_util.h"
#include "trainer/network.h"

namespace {

// Compares the engine's value with the trainer's on `count` positions of random games.
void expect_same_values(const QuantisedNetwork& q, size_t count, uint64_t seed) {
  int paths[3];
  int path_count = 0;
  for (int path = NNUE_PATH_PLAIN; path <= NNUE_PATH_AVX2; path++) {
    if (nnue_path_available(path)) paths[path_count++] = path;
  }
  size_t differing = 0, nonzero = 0;
  static NnueAccumulator acc;
  walk_random_games(count, seed, [&](int ply) {
    const int trainer = integer_forward(q, pack_current_position(0, ply));
    nonzero += trainer != 0;
    int engine = nnue_evaluate_scratch(nnue_network);
    bool same = engine == trainer;
    nnue_refresh(nnue_network, &acc);
    for (int k = 0; k < path_count; k++) {
      const int v = nnue_output(nnue_network, acc.values[side_to_move],
                                acc.values[1 - side_to_move], paths[k]);
      if (v != trainer) engine = v;
      same = same && v == trainer;
    }
    if (!same && differing++ < 5) {
      ADD_FAILURE() << "ply " << ply << ": engine " << engine << ", trainer " << trainer;
    }
  });
  EXPECT_EQ(differing, 0u);
  EXPECT_GT(nonzero, count * 9 / 10);
}

TEST(TrainerAndEngine, SameValuesOnTrainerWrittenFiles) {
  struct Case {
    const char* name;
    float ft, out;  // the spread of the weights
  };
  // Moderate weights, and weights at the clip bounds, where the accumulators of a full board
  // reach far into 16 bits and most activations are clipped.
  const Case cases[] = {{"moderate", 0.4f, 0.3f}, {"at the bounds", NET_FT_CLIP, NET_OUT_CLIP}};
  QuantisedNetwork* q = new QuantisedNetwork;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> params = wide_params(29, c.ft, c.out);
    quantise_network(params.data(), q);
    const std::string path = temp_path("engine.nnue");
    ASSERT_TRUE(write_network_file(*q, path.c_str()));
    nnue_prepare();
    const char* refused = nnue_load_file(path.c_str());
    ASSERT_EQ(refused, nullptr) << refused;
    expect_same_values(*q, 1500, 31);
    remove(path.c_str());
  }
  nnue_use_builtin();
  delete q;
}

TEST(TrainerAndEngine, BuiltInNetworkIsTheShippedFile) {
  const std::string shipped = std::string(VELMORA_SOURCE_DIR) + "/data/velmora.nnue";
  QuantisedNetwork* q = new QuantisedNetwork;
  if (!read_network_file(shipped.c_str(), q)) {
    delete q;
    GTEST_SKIP() << "no trained network in data/ yet";
  }
  nnue_prepare();
  nnue_use_builtin();
  expect_same_values(*q, 1000, 37);
  delete q;
}

}  // namespace
