// The network file: its constants, its layout and its checksum. Header-only, so that the build's
// own tools can write a network without linking the engine.
//
// Layout, little-endian, no padding:
//   char   magic[8] = "VLMNNUE1"
//   uint32 input_count = 768, hidden_count = 256
//   int32  qa = 255, qb = 64, scale = 400
//   int16  ft_weight[768][256]   feature-major: the 256 weights of feature 0, then feature 1, ...
//   int16  ft_bias[256]
//   int16  out_weight[512]       256 for the side to move, then 256 for the other side
//   int32  out_bias
//   uint32 checksum              FNV-1a (32 bits) of every byte before it
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int NNUE_INPUTS = 768;
constexpr int NNUE_HIDDEN = 256;
constexpr int NNUE_QA = 255;
constexpr int NNUE_QB = 64;
constexpr int NNUE_SCALE = 400;
// What the quantised weights may reach: a clipped activation times an output weight fits in 16
// bits (255 * 127), and the accumulators of a full board stay in 16 bits: a bias and 32 men's
// weights, each within NNUE_FT_LIMIT, add up to at most 33 * 992 = 32736.
constexpr int NNUE_OUT_WEIGHT_LIMIT = 127;
constexpr int NNUE_FT_LIMIT = 992;
static_assert(33 * NNUE_FT_LIMIT <= 32767, "a full board's accumulator fits in 16 bits");

constexpr char NNUE_MAGIC[9] = "VLMNNUE1";
constexpr size_t NNUE_HEADER_BYTES = 8 + 5 * 4;
constexpr size_t NNUE_FT_WEIGHT_OFFSET = NNUE_HEADER_BYTES;
constexpr size_t NNUE_FT_BIAS_OFFSET = NNUE_FT_WEIGHT_OFFSET + 2 * NNUE_INPUTS * NNUE_HIDDEN;
constexpr size_t NNUE_OUT_WEIGHT_OFFSET = NNUE_FT_BIAS_OFFSET + 2 * NNUE_HIDDEN;
constexpr size_t NNUE_OUT_BIAS_OFFSET = NNUE_OUT_WEIGHT_OFFSET + 2 * 2 * NNUE_HIDDEN;
constexpr size_t NNUE_CHECKSUM_OFFSET = NNUE_OUT_BIAS_OFFSET + 4;
constexpr size_t NNUE_FILE_BYTES = NNUE_CHECKSUM_OFFSET + 4;
static_assert(NNUE_FILE_BYTES == 394788, "the network file's size");

inline uint32_t nnue_checksum(const uint8_t* bytes, size_t count) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < count; i++) h = (h ^ bytes[i]) * 16777619u;
  return h;
}

inline uint32_t nnue_read_u32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline int16_t nnue_read_i16(const uint8_t* p) { return (int16_t)(uint16_t)(p[0] | p[1] << 8); }
inline void nnue_write_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
inline void nnue_write_i16(uint8_t* p, int v) {
  p[0] = (uint8_t)((uint16_t)v & 0xFF);
  p[1] = (uint8_t)((uint16_t)v >> 8);
}
