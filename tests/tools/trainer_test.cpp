// The network's trainer: the loss's gradient against finite differences, the quantised network
// against the float one, the network file and its refusals, and a few steps of training.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tools/trainer_test_util.h"
#include "trainer/network.h"
#include "trainer/train.h"

namespace {

TEST(Trainer, GradientMatchesFiniteDifferences) {
  const std::vector<PackedPosition> positions = random_positions(40, 3);
  std::vector<float> params;
  init_network(&params, 5);
  for (size_t j = NET_FT_BIASES; j < NET_OUT_WEIGHTS; j++) params[j] = 0.3f;  // most neurons live
  TrainOptions options;
  options.score_weight = 0.6;
  std::vector<float> grad(NET_PARAMETERS, 0.0f);
  for (const PackedPosition& p : positions) training_loss(params.data(), p, options, grad.data());
  auto total_loss = [&](const std::vector<float>& w) {
    double s = 0;
    for (const PackedPosition& p : positions) s += training_loss(w.data(), p, options, nullptr);
    return s;
  };
  // Every part of the network: first-layer rows of men on the board, first-layer biases, both
  // halves of the output weights and the output bias.
  int features[NET_MAX_FEATURES];
  position_features(positions[7], positions[7].mover, features);
  const size_t probes[] = {
      NET_FT_WEIGHTS + (size_t)features[0] * NET_HIDDEN + 3,
      NET_FT_WEIGHTS + (size_t)features[5] * NET_HIDDEN + 200,
      NET_FT_BIASES + 17,
      NET_FT_BIASES + 255,
      NET_OUT_WEIGHTS + 9,
      NET_OUT_WEIGHTS + NET_HIDDEN + 100,
      NET_OUT_BIAS,
  };
  for (size_t j : probes) {
    SCOPED_TRACE(j);
    const float h = 1e-2f;
    std::vector<float> up = params, down = params;
    up[j] += h;
    down[j] -= h;
    const double numeric = (total_loss(up) - total_loss(down)) / (2 * h);
    EXPECT_NEAR(grad[j], numeric, 0.02 * std::fabs(numeric) + 1e-4);
  }
}

// The integer pass equals the float network of the quantised weights up to its two truncating
// divisions (a centipawn and a fortieth), and the quantised network stays near the float one it came from.
TEST(Trainer, QuantisedNetworkFollowsTheFloatOne) {
  const std::vector<PackedPosition> positions = random_positions(500, 11);
  const std::vector<float> params = wide_params(13);
  QuantisedNetwork* q = new QuantisedNetwork;
  quantise_network(params.data(), q);
  std::vector<float> rounded(NET_PARAMETERS);
  for (size_t j = 0; j < NET_FT_BIASES; j++) rounded[j] = q->ft_weight[j] / (float)NET_QA;
  for (int i = 0; i < NET_HIDDEN; i++) rounded[NET_FT_BIASES + i] = q->ft_bias[i] / (float)NET_QA;
  for (int i = 0; i < 2 * NET_HIDDEN; i++) {
    rounded[NET_OUT_WEIGHTS + i] = q->out_weight[i] / (float)NET_QB;
  }
  rounded[NET_OUT_BIAS] = q->out_bias / (float)(NET_QA * NET_QB);
  double gap = 0, spread = 0;
  for (const PackedPosition& p : positions) {
    const int value = integer_forward(*q, p);
    const double of_rounded = float_forward(rounded.data(), p) * NET_SCALE;
    ASSERT_NEAR(value, of_rounded, 1.05) << p.plies_before;
    const double exact = float_forward(params.data(), p) * NET_SCALE;
    gap += std::fabs(value - exact);
    spread += std::fabs(exact);
  }
  EXPECT_GT(spread, 100.0 * positions.size());
  EXPECT_LT(gap, 0.05 * spread);
  delete q;
}

TEST(Trainer, NetworkFileRoundTripAndRefusals) {
  const std::vector<float> params = wide_params(17);
  QuantisedNetwork* q = new QuantisedNetwork;
  QuantisedNetwork* back = new QuantisedNetwork;
  quantise_network(params.data(), q);
  const std::string path = temp_path("round_trip.nnue");
  ASSERT_TRUE(write_network_file(*q, path.c_str()));
  ASSERT_TRUE(read_network_file(path.c_str(), back));
  EXPECT_EQ(memcmp(q, back, sizeof *q), 0);
  FILE* f = fopen(path.c_str(), "rb");
  std::vector<uint8_t> bytes(NET_FILE_BYTES);
  ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  fclose(f);
  // The checksum is FNV-1a of everything before it.
  uint32_t stored;
  memcpy(&stored, bytes.data() + NET_FILE_BYTES - 4, 4);
  EXPECT_EQ(stored, nnue_checksum(bytes.data(), NET_FILE_BYTES - 4));

  auto write_bytes = [&](const std::vector<uint8_t>& b) {
    FILE* g = fopen(path.c_str(), "wb");
    fwrite(b.data(), 1, b.size(), g);
    fclose(g);
  };
  std::vector<uint8_t> flipped = bytes;
  flipped[1000] ^= 1;
  write_bytes(flipped);
  EXPECT_FALSE(read_network_file(path.c_str(), back)) << "a changed byte";
  write_bytes(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1));
  EXPECT_FALSE(read_network_file(path.c_str(), back)) << "a short file";
  // Weights past the bounds, with a checksum that matches.
  struct Case {
    int16_t* at;
    int16_t value;
  };
  const Case cases[] = {
      {&q->ft_weight[5], 1001}, {&q->ft_bias[0], -1001}, {&q->out_weight[300], 128}};
  for (const Case& c : cases) {
    const int16_t saved = *c.at;
    *c.at = c.value;
    ASSERT_TRUE(write_network_file(*q, path.c_str()));
    EXPECT_FALSE(read_network_file(path.c_str(), back)) << c.value;
    *c.at = saved;
  }
  remove(path.c_str());
  delete q;
  delete back;
}

TEST(Trainer, TrainingLowersTheLossAndKeepsTheBounds) {
  const std::vector<PackedPosition> positions = random_positions(4000, 23);
  TrainOptions options;
  options.threads = 2;
  options.batch_size = 256;
  options.epochs = 3;
  options.learning_rate = 0.01;  // large, so that the clipping has work to do
  std::vector<float> params;
  init_network(&params, options.seed);
  const double before = mean_loss(params, positions, options);
  EXPECT_EQ(train_network(&params, positions, options, nullptr), 3 * ((4000 + 255) / 256));
  const double after = mean_loss(params, positions, options);
  EXPECT_LT(after, before * 0.8);
  for (size_t j = 0; j < NET_OUT_BIAS; j++) {
    const float c = j < NET_OUT_WEIGHTS ? NET_FT_CLIP : NET_OUT_CLIP;
    ASSERT_LE(std::fabs(params[j]), c) << j;
  }
  // The output weights frozen on the file's steps for the last epoch: still on them at the end,
  // while the loss keeps falling.
  options.epochs = 1;
  options.freeze_output_epoch = 1;
  const std::vector<float> unfrozen = params;
  train_network(&params, positions, options, nullptr);
  EXPECT_LT(mean_loss(params, positions, options), after);
  bool moved = false;
  for (size_t j = NET_OUT_WEIGHTS; j < NET_OUT_BIAS; j++) {
    ASSERT_EQ(params[j] * NET_QB, std::nearbyint(params[j] * NET_QB)) << j;
    moved = moved || std::fabs(params[j] - unfrozen[j]) * NET_QB > 0.5f;
  }
  EXPECT_FALSE(moved) << "a frozen weight left its nearest step";
  // The quantised file keeps the engine's bounds (the reader checks them).
  QuantisedNetwork* q = new QuantisedNetwork;
  quantise_network(params.data(), q);
  const std::string path = temp_path("trained.nnue");
  ASSERT_TRUE(write_network_file(*q, path.c_str()));
  QuantisedNetwork* back = new QuantisedNetwork;
  EXPECT_TRUE(read_network_file(path.c_str(), back));
  remove(path.c_str());
  delete q;
  delete back;
}

}  // namespace
