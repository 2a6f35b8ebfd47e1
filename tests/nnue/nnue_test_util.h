// Shared helpers of the network tests: set-up, networks made in memory, and random walks of the
// strong search's make and unmake.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/test_common.h"
#include "nnue/nnue.h"
#include "nnue/random_net.h"
#include "position/fen.h"
#include "position/makemove.h"
#include "position/movegen.h"
#include "position/tables.h"

inline void set_position(const char* text) {
  prepare_position_tables();
  nnue_prepare();
  search_ply = 0;
  ply_list_start[0] = 0;
  ASSERT_EQ(read_fen(text), 1) << text;
}

// The bytes of a pseudo-random network file.
inline std::string random_network_file(uint64_t seed, int ft_limit = 40, int out_limit = 127) {
  std::string bytes(NNUE_FILE_BYTES, '\0');
  nnue_random_file((uint8_t*)&bytes[0], seed, ft_limit, out_limit);
  return bytes;
}

// A network parsed from such a file.
inline void random_network(NnueNetwork* net, uint64_t seed, int ft_limit = 40,
                           int out_limit = 127) {
  const std::string bytes = random_network_file(seed, ft_limit, out_limit);
  ASSERT_EQ(nnue_parse((const uint8_t*)bytes.data(), bytes.size(), net), nullptr);
}

// Positions with every kind of move close at hand: castling both ways for both sides, en
// passant, promotions with and without capture, checks.
inline const char* const WALK_POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/1P4P1/8/2pP4/8/8/1p4p1/R3K2R w KQkq c6 0 1",
};
