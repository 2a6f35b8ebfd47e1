// Training of the float network on the CPU: mini-batches of positions, the loss of
// sigmoid(out * NET_SCALE / K) against a blend of sigmoid(score / K) and the game's result, Adam,
// and every parameter clipped after each step so that the quantised file keeps its bounds.
// The first layer is sparse: a position touches at most 32 of its 768 rows per side. Each
// thread adds the gradients of its share of the batch into a buffer of its own; the Adam step
// then sums the buffers, each thread over its own slice of the parameters.
#pragma once

#include <cstdint>
#include <vector>

#include "trainer/network.h"
#include "trainer/packed_position.h"

struct TrainOptions {
  int threads = 1;
  int epochs = 10;               // passes over the training positions
  int batch_size = 16384;        // positions per step
  int64_t max_steps = 0;         // stop after this many steps in all (0: run every epoch)
  double learning_rate = 0.001;  // Adam's step size
  int drop_epoch = 0;            // from this epoch on (1-based; 0: never) the rate is
  double drop_factor = 0.1;      // multiplied by drop_factor
  int freeze_output_epoch = 0;   // from this epoch on (1-based; 0: never) the output weights
                                 // stay rounded to the file's steps (1 / NET_QB) and only the
                                 // first layer and the output bias learn, so that quantising
                                 // them costs nothing
  double score_weight = 0.75;    // lambda: weight of the search score against the result
  double sigmoid_scale = 400;    // K, centipawns
  uint64_t seed = 1;             // initial weights and the order of the positions
};

// The loss of position p under params: (sigmoid(out * NET_SCALE / K) - target)^2 with target =
// lambda * sigmoid(score / K) + (1 - lambda) * result, score and result from the side to move's
// view. With grad set, adds the loss's gradient (NET_PARAMETERS entries) to it.
float training_loss(const float* params, const PackedPosition& p, const TrainOptions& options,
                    float* grad);

// Fills params (resized to NET_PARAMETERS) with the initial weights drawn from seed.
void init_network(std::vector<float>* params, uint64_t seed);

// Mean loss of params over the positions, with options' lambda and K, on options' threads.
double mean_loss(const std::vector<float>& params, const std::vector<PackedPosition>& data,
                 const TrainOptions& options);

// Called after every epoch with its number (1-based), the mean training loss of its steps and
// the positions per second of its steps.
typedef void (*EpochReport)(int epoch, double train_loss, double positions_per_s);

// Trains params (initialised already) on data. Returns the number of steps taken.
int64_t train_network(std::vector<float>* params, const std::vector<PackedPosition>& data,
                      const TrainOptions& options, EpochReport report);
