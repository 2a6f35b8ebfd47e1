// Shared helpers of the trainer's tests: positions of random games and network parameters that
// reach far into the bounds.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "position/fen.h"
#include "position/makemove.h"
#include "position/movegen.h"
#include "position/tables.h"
#include "trainer/from_engine.h"
#include "trainer/network.h"
#include "trainer/train.h"

// Walks random games from a few starts and calls visit() at each position (the engine's
// position is then the current one) until count positions are visited: every man, both sides
// to move, castling and en passant along the way, promotions and bare kings now and then.
template <typename Visit>
void walk_random_games(size_t count, uint64_t seed, Visit visit) {
  static bool ready = false;
  if (!ready) prepare_position_tables();
  ready = true;
  const char* starts[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
      "r1bq1rk1/pp2nppp/2n1p3/3pP3/1b1P4/2NB1N2/PP3PPP/R1BQK2R b KQ -",
      "8/1P4k1/8/8/8/8/5Kp1/8 w - -",
  };
  std::mt19937_64 rng(seed);
  size_t visited = 0;
  while (visited < count) {
    if (read_fen(starts[rng() % 5]) != 1) {
      ADD_FAILURE() << "a start was refused";
      return;
    }
    for (int ply = 0; ply < 160 && visited < count; ply++) {
      search_ply = 0;
      ply_list_start[0] = 0;
      if (!generate_legal_moves() || ply_list_start[1] == 0) break;
      const Move m = move_list[rng() % ply_list_start[1]];
      visit(ply);
      visited++;
      make_move(m);  // a game move, as the driver plays one
      search_ply = 0;
      game_ply++;
      game_ply_max = game_ply;
    }
  }
  search_ply = 0;
}

// Training records of random games, with made-up scores and results.
inline std::vector<PackedPosition> random_positions(size_t count, uint64_t seed) {
  std::mt19937_64 rng(seed ^ 0x1234);
  std::vector<PackedPosition> out;
  walk_random_games(count, seed, [&](int ply) {
    PackedPosition p = pack_current_position((int)(rng() % 1601) - 800, ply);
    p.result = (uint8_t)(rng() % 3);
    out.push_back(p);
  });
  return out;
}

// Parameters drawn from +-ft for the first layer and +-out for the output weights.
inline std::vector<float> wide_params(uint64_t seed, float ft = 0.4f, float out = 0.3f) {
  std::vector<float> params;
  init_network(&params, seed);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<float> ft_draw(-ft, ft), out_draw(-out, out);
  for (size_t j = NET_FT_WEIGHTS; j < NET_OUT_WEIGHTS; j++) params[j] = ft_draw(rng);
  for (size_t j = NET_OUT_WEIGHTS; j < NET_OUT_BIAS; j++) params[j] = out_draw(rng);
  params[NET_OUT_BIAS] = 0.3f;
  return params;
}

inline std::string temp_path(const char* name) {
  return std::string(::testing::TempDir()) + "velmora_trainer_" + name;
}
