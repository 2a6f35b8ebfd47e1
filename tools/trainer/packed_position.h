// The training data of the network: one record of 32 bytes per position, written by the
// generator (tools/datagen.cpp) and read by the trainer (tools/train_net.cpp).
//
// Squares use the common numbering a1 = 0, b1 = 1, ..., h8 = 63 (the engine's own squares run
// a8 = 0 .. h1 = 63: standard = engine ^ 56). Man codes: colour * 8 + type, type 0 pawn,
// 1 knight, 2 bishop, 3 rook, 4 queen, 5 king; colour 0 white, 1 black.
#pragma once

#include <cstdint>

struct PackedPosition {
  uint64_t occupancy;     // bit s set: a man stands on square s
  uint8_t men[16];        // one man code per set bit of occupancy, from a1 up; low nibble first
  int16_t score;          // the search's score in centipawns, from white's view
  uint8_t result;         // the game's result from white's view: 0 lost, 1 drawn, 2 won
  uint8_t mover;          // the side to move: 0 white, 1 black
  uint16_t plies_before;  // plies played before the position in its game
  uint16_t reserved;      // 0
};
static_assert(sizeof(PackedPosition) == 32, "a training position is 32 bytes");

// The man code of the i-th man (counting the set bits of occupancy from a1).
inline int packed_man(const PackedPosition& p, int i) {
  return (p.men[i >> 1] >> ((i & 1) * 4)) & 15;
}

inline void set_packed_man(PackedPosition* p, int i, int code) {
  uint8_t& byte = p->men[i >> 1];
  const int shift = (i & 1) * 4;
  byte = (uint8_t)((byte & ~(15 << shift)) | (code << shift));
}
