// Writes a network file of pseudo-random weights in the engine's format: the built-in network
// of a build that has no trained one, and the tests' networks. Header-only, for the build tool.
#pragma once

#include <cstdint>
#include <cstring>

#include "nnue/nnue_file.h"

// First-layer weights and biases uniform in +-ft_limit, output weights in +-out_limit, the
// output bias in +-2000, all drawn from seed; fills bytes[0 .. NNUE_FILE_BYTES - 1].
inline void nnue_random_file(uint8_t* bytes, uint64_t seed, int ft_limit, int out_limit) {
  uint64_t state = seed;
  auto draw = [&state](int limit) {
    state += 0x9E3779B97F4A7C15ull;  // splitmix64
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return (int)(z % (uint64_t)(2 * limit + 1)) - limit;
  };
  memcpy(bytes, NNUE_MAGIC, 8);
  nnue_write_u32(bytes + 8, NNUE_INPUTS);
  nnue_write_u32(bytes + 12, NNUE_HIDDEN);
  nnue_write_u32(bytes + 16, NNUE_QA);
  nnue_write_u32(bytes + 20, NNUE_QB);
  nnue_write_u32(bytes + 24, NNUE_SCALE);
  for (size_t at = NNUE_FT_WEIGHT_OFFSET; at < NNUE_OUT_WEIGHT_OFFSET; at += 2)
    nnue_write_i16(bytes + at, draw(ft_limit));
  for (size_t at = NNUE_OUT_WEIGHT_OFFSET; at < NNUE_OUT_BIAS_OFFSET; at += 2)
    nnue_write_i16(bytes + at, draw(out_limit));
  nnue_write_u32(bytes + NNUE_OUT_BIAS_OFFSET, (uint32_t)draw(2000));
  nnue_write_u32(bytes + NNUE_CHECKSUM_OFFSET, nnue_checksum(bytes, NNUE_CHECKSUM_OFFSET));
}
