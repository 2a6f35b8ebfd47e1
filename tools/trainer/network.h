// The trainer's view of the network: 768 inputs seen from each side -> 256 hidden per side
// (shared weights) -> squared clipped ReLU -> 1 output. The float network that training changes,
// its quantised form, the network file the engine reads and the integer forward pass that gives
// exactly the engine's value.
//
// Features: a man of colour c, type t (0 pawn .. 5 king) on square s (a1 = 0 .. h8 = 63) seen
// from perspective p (0 white, 1 black) is input (c == p ? 0 : 384) + t * 64 + (p ? s ^ 56 : s).
//
// Float network: out = sum_i h(us_i) * w_i + sum_i h(them_i) * w_(256+i) + b with h(x) =
// clamp(x, 0, 1)^2, and the score in centipawns for the side to move is out * NET_SCALE.
// Quantised: first-layer weights and biases times NET_QA, output weights times NET_QB, the
// output bias times NET_QA * NET_QB, each rounded to the nearest integer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nnue/nnue_file.h"
#include "trainer/packed_position.h"

// The sizes, the quantisation and the file are the engine's own.
constexpr int NET_INPUTS = NNUE_INPUTS;
constexpr int NET_HIDDEN = NNUE_HIDDEN;
constexpr int NET_QA = NNUE_QA;
constexpr int NET_QB = NNUE_QB;
constexpr int NET_SCALE = NNUE_SCALE;
constexpr int NET_FILE_BYTES = (int)NNUE_FILE_BYTES;
// The bounds every quantised file keeps, and the float bounds training clips to so that
// rounding stays within them.
constexpr int NET_FT_LIMIT = NNUE_FT_LIMIT;
constexpr int NET_OUT_LIMIT = NNUE_OUT_WEIGHT_LIMIT;
constexpr float NET_FT_CLIP = 3.89f;   // 3.89 * 255 = 991.95
constexpr float NET_OUT_CLIP = 1.98f;  // 1.98 * 64 = 126.7
constexpr int NET_MAX_FEATURES = 32;   // men on the board at most

// The float parameters, in one array: the offsets of each part.
constexpr size_t NET_FT_WEIGHTS = 0;
constexpr size_t NET_FT_BIASES = NET_FT_WEIGHTS + (size_t)NET_INPUTS * NET_HIDDEN;
constexpr size_t NET_OUT_WEIGHTS = NET_FT_BIASES + NET_HIDDEN;
constexpr size_t NET_OUT_BIAS = NET_OUT_WEIGHTS + 2 * NET_HIDDEN;
constexpr size_t NET_PARAMETERS = NET_OUT_BIAS + 1;

struct QuantisedNetwork {
  int16_t ft_weight[NET_INPUTS * NET_HIDDEN];  // feature-major
  int16_t ft_bias[NET_HIDDEN];
  int16_t out_weight[2 * NET_HIDDEN];  // side to move, then the other side
  int32_t out_bias;
};

// The inputs of position p seen from perspective (0 white, 1 black); returns how many.
int position_features(const PackedPosition& p, int perspective, int* features);

// The float accumulators of position p, white's and black's, and the features behind each.
void float_accumulators(const float* params, const PackedPosition& p, float acc[2][NET_HIDDEN],
                        int features[2][NET_MAX_FEATURES], int count[2]);

// The float output (before NET_SCALE) of accumulators acc, from the view of side us.
float float_output(const float* params, const float acc[2][NET_HIDDEN], int us);

// Float output (before NET_SCALE) of params for position p, from the side to move's view.
float float_forward(const float* params, const PackedPosition& p);

// Rounds the float parameters to the file's integers; the float parameters must lie within the
// clip bounds (train_network keeps them there).
void quantise_network(const float* params, QuantisedNetwork* q);

// The engine's integer value of p in centipawns for the side to move, by the agreed arithmetic.
int integer_forward(const QuantisedNetwork& q, const PackedPosition& p);

// Writes q as a network file; returns false when the file cannot be written.
bool write_network_file(const QuantisedNetwork& q, const char* path);

// Reads a network file into q. Returns false (q untouched or partly written) when the file is
// missing, of another size, magic, counts, constants or checksum, or breaks the bounds.
bool read_network_file(const char* path, QuantisedNetwork* q);
