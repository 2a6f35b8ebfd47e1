// The strong search's network evaluation: 768 inputs (man, square and colour, seen from each
// side) -> 256 hidden per side, shared weights -> squared clipped ReLU -> one output, all in
// integers. The file format and its constants are in nnue/nnue_file.h.
//
// The first layer's sums (the accumulators) are kept for every ply of the strong search's line:
// before each make_move the search records what its move takes off and puts on the board
// (nnue_record_move), and an evaluation brings the accumulators of its ply up to date from the
// nearest ply that has them. The classic search never touches any of this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nnue/nnue_file.h"
#include "position/position.h"

struct NnueNetwork {
  alignas(64) int16_t ft_weight[NNUE_INPUTS][NNUE_HIDDEN];
  alignas(64) int16_t ft_bias[NNUE_HIDDEN];
  alignas(64) int16_t out_weight[2 * NNUE_HIDDEN];  // side to move first, then the other side
  int32_t out_bias;
};

// The network in use: the built-in one until a file is loaded.
extern NnueNetwork nnue_network;
// Where the network in use came from: "built-in" or the path of the file it was read from.
extern char nnue_network_source[1024];

// The network built into the executable (the generated nnue/builtin_net.cpp).
extern const unsigned char nnue_builtin_bytes[];
extern const size_t nnue_builtin_size;

// Validates the bytes of a network file and fills *out from them. Returns nullptr, or a
// description of the first fault (and leaves *out alone).
const char* nnue_parse(const uint8_t* bytes, size_t size, NnueNetwork* out);

// Puts the built-in network in use (once, at the first call) so that evaluations can run.
void nnue_prepare();
// Puts the built-in network in use again.
void nnue_use_builtin();
// Reads the network file at path and puts it in use. On failure returns a one-line message
// naming the file and the fault, and the network in use stays.
const char* nnue_load_file(const char* path);

// The network's scores are centipawns for the side to move. The strong search takes them clamped
// to +-NNUE_SCORE_LIMIT, far from the mate scores.
constexpr int NNUE_SCORE_LIMIT = 30000;

// ---- Features and accumulators -----------------------------------------------------------

// The input of a man of `side` and `type` (PAWN .. KING) on engine square sq, seen from
// perspective (WHITE or BLACK): 0 .. 767.
inline int nnue_feature(int perspective, int side, int type, int sq) {
  // The file numbers squares from a1 = 0; the engine's run from a8 = 0 (standard = sq ^ 56), and
  // black sees the board mirrored vertically, which undoes that flip.
  const int square = perspective == WHITE ? sq ^ 56 : sq;
  return (side == perspective ? 0 : 384) + (type - 1) * 64 + square;
}

struct NnueAccumulator {
  alignas(64) int16_t values[2][NNUE_HIDDEN];  // [perspective][neuron]
};

// What one move changes, and whether the accumulators of its ply are up to date. Men are kept
// as white-perspective features.
struct NnuePly {
  int16_t removed[2];
  int16_t added[2];
  int8_t removed_count;
  int8_t added_count;
  bool computed;
};

// The accumulators of each search ply and the change that led to each.
extern thread_local NnueAccumulator nnue_stack[MAX_PLY + 2] THREAD_CONSTANT_INIT;
extern thread_local NnuePly nnue_ply[MAX_PLY + 2] THREAD_CONSTANT_INIT;

// Computes the accumulators of the current position from scratch into acc.
void nnue_refresh(const NnueNetwork& net, NnueAccumulator* acc);
// Sets the accumulators of the current ply (search_ply) from scratch: the start of a search.
void nnue_reset_line();
// Records what m (0 = null move), about to be made by the side to move, changes, for the ply
// after the current one. Call it before make_move(m).
void nnue_record_move(Move m);

// The network's score of the current position, from the accumulators of the current ply (brought
// up to date first), exactly as the file's arithmetic defines it; not clamped. Builds with the
// checks compare it, and the accumulators, with a computation from scratch.
int nnue_evaluate_raw();
// nnue_evaluate_raw clamped to +-NNUE_SCORE_LIMIT: the strong search's static score.
int nnue_evaluate();
// The score of the current position computed from scratch with net (not clamped): what the
// tests set beside other computations of the same arithmetic.
int nnue_evaluate_scratch(const NnueNetwork& net);

// ---- The vector paths --------------------------------------------------------------------

// The code paths; nnue_path holds the one in use, the widest the processor has (set at the
// first nnue_prepare). Tests may set it to any path the processor has.
enum { NNUE_PATH_PLAIN = 0, NNUE_PATH_SSE2 = 1, NNUE_PATH_AVX2 = 2 };
extern int nnue_path;
// Whether the processor can run a path.
bool nnue_path_available(int path);
// The widest path the processor has.
int nnue_best_path();

// The output layer on a pair of accumulators (us = the side to move's), by the given path.
int nnue_output(const NnueNetwork& net, const int16_t* us, const int16_t* them, int path);
// dst = src - the rows of `removed` + the rows of `added`, over the 256 neurons of one
// perspective, by the given path.
void nnue_update(const NnueNetwork& net, const int16_t* src, int16_t* dst, const int* removed,
                 int removed_count, const int* added, int added_count, int path);
