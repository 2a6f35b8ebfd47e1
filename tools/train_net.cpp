// The network's trainer: reads the generator's positions (tools/datagen.cpp), trains the float
// network on the CPU (tools/trainer/train.h) and writes the quantised network file the engine
// reads.
//
// Usage: train_net --out FILE [options] DATA_FILE...
//   --threads N        worker threads (1)
//   --epochs N         passes over the training positions (10)
//   --batch N          positions per step (16384)
//   --steps N          stop after N steps in all (0: none)
//   --lr X             Adam's step size (0.001)
//   --drop-epoch N     from epoch N on the step size is multiplied by --drop (0: never; 0.1)
//   --freeze-output-epoch N  from epoch N on the output weights stay at the file's steps and
//                      only the first layer and the output bias learn (0: never)
//   --lambda X         weight of the search score against the game's result (0.75)
//   --scale K          the sigmoid's scale in centipawns (400)
//   --seed N           initial weights and the order of the positions (1)
//   --validation N     positions held out to measure the loss (the last N read; 0: none) (100000)
//   --max-positions N  read at most N positions in all (0: all)
// Prints each epoch's training loss, the validation loss and positions per second, then how far
// the quantised network's centipawns lie from the float network's on the held-out positions.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "trainer/network.h"
#include "trainer/train.h"

namespace {

std::vector<PackedPosition> validation;
TrainOptions options;
std::vector<float>* trained = nullptr;
std::chrono::steady_clock::time_point started;

void report_epoch(int epoch, double train_loss, double positions_per_s) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (validation.empty()) {
    printf("epoch %d train loss %.6f positions/s %.0f elapsed %.0f s\n", epoch, train_loss,
           positions_per_s, seconds);
  } else {
    printf("epoch %d train loss %.6f validation loss %.6f positions/s %.0f elapsed %.0f s\n", epoch,
           train_loss, mean_loss(*trained, validation, options), positions_per_s, seconds);
  }
  fflush(stdout);
}

bool read_positions(const char* path, size_t most, std::vector<PackedPosition>* out) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return false;
  PackedPosition buf[4096];
  size_t n;
  while (out->size() < most && (n = fread(buf, sizeof(PackedPosition), 4096, f)) > 0) {
    if (n > most - out->size()) n = most - out->size();
    out->insert(out->end(), buf, buf + n);
  }
  fclose(f);
  return true;
}

int usage() {
  fprintf(
      stderr,
      "usage: train_net --out FILE [--threads N] [--epochs N] [--batch N] [--steps N] [--lr X]\n"
      "                 [--drop-epoch N] [--drop X] [--freeze-output-epoch N] [--lambda X]\n"
      "                 [--scale K] [--seed N]\n"
      "                 [--validation N] [--max-positions N] DATA_FILE...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* out_path = nullptr;
  size_t validation_count = 100000, most = SIZE_MAX;
  std::vector<const char*> inputs;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (a[0] != '-') {
      inputs.push_back(a);
      continue;
    }
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    if (!strcmp(a, "--out")) {
      out_path = value;
    } else if (!strcmp(a, "--threads")) {
      options.threads = atoi(value);
    } else if (!strcmp(a, "--epochs")) {
      options.epochs = atoi(value);
    } else if (!strcmp(a, "--batch")) {
      options.batch_size = atoi(value);
    } else if (!strcmp(a, "--steps")) {
      options.max_steps = atoll(value);
    } else if (!strcmp(a, "--lr")) {
      options.learning_rate = atof(value);
    } else if (!strcmp(a, "--drop-epoch")) {
      options.drop_epoch = atoi(value);
    } else if (!strcmp(a, "--drop")) {
      options.drop_factor = atof(value);
    } else if (!strcmp(a, "--freeze-output-epoch")) {
      options.freeze_output_epoch = atoi(value);
    } else if (!strcmp(a, "--lambda")) {
      options.score_weight = atof(value);
    } else if (!strcmp(a, "--scale")) {
      options.sigmoid_scale = atof(value);
    } else if (!strcmp(a, "--seed")) {
      options.seed = strtoull(value, nullptr, 10);
    } else if (!strcmp(a, "--validation")) {
      validation_count = strtoull(value, nullptr, 10);
    } else if (!strcmp(a, "--max-positions")) {
      most = strtoull(value, nullptr, 10);
      if (most == 0) most = SIZE_MAX;
    } else {
      return usage();
    }
  }
  if (out_path == nullptr || inputs.empty() || options.threads < 1 || options.batch_size < 1) {
    return usage();
  }

  std::vector<PackedPosition> data;
  for (const char* path : inputs) {
    if (!read_positions(path, most, &data)) {
      fprintf(stderr, "train_net: cannot read %s\n", path);
      return 1;
    }
  }
  if (validation_count >= data.size()) validation_count = data.size() / 10;
  validation.assign(data.end() - (ptrdiff_t)validation_count, data.end());
  data.resize(data.size() - validation_count);
  if (data.empty()) {
    fprintf(stderr, "train_net: no training positions\n");
    return 1;
  }
  printf("training positions %zu validation positions %zu threads %d\n", data.size(),
         validation.size(), options.threads);

  std::vector<float> params;
  init_network(&params, options.seed);
  trained = &params;
  started = std::chrono::steady_clock::now();
  const int64_t steps = train_network(&params, data, options, report_epoch);

  QuantisedNetwork* q = new QuantisedNetwork;
  quantise_network(params.data(), q);
  double gap = 0;
  const std::vector<PackedPosition>& probe = validation.empty() ? data : validation;
  const size_t probes = probe.size() < 100000 ? probe.size() : 100000;
  for (size_t i = 0; i < probes; i++) {
    gap += std::fabs(integer_forward(*q, probe[i]) -
                     float_forward(params.data(), probe[i]) * NET_SCALE);
  }
  printf("steps %lld; quantised against float: mean %.2f cp apart over %zu positions\n",
         (long long)steps, probes ? gap / (double)probes : 0.0, probes);
  // How much of that each layer's rounding makes.
  for (int layer = 0; layer < 2; layer++) {
    std::vector<float> mixed = params;
    if (layer == 0) {
      for (size_t j = 0; j < NET_FT_BIASES; j++) mixed[j] = q->ft_weight[j] / (float)NET_QA;
      for (int i = 0; i < NET_HIDDEN; i++) mixed[NET_FT_BIASES + i] = q->ft_bias[i] / (float)NET_QA;
    } else {
      for (int i = 0; i < 2 * NET_HIDDEN; i++) {
        mixed[NET_OUT_WEIGHTS + i] = q->out_weight[i] / (float)NET_QB;
      }
    }
    double part = 0;
    for (size_t i = 0; i < probes; i++) {
      part += std::fabs(float_forward(mixed.data(), probe[i]) -
                        float_forward(params.data(), probe[i])) *
              NET_SCALE;
    }
    printf("  %s rounded alone: mean %.2f cp\n", layer == 0 ? "first layer" : "output weights",
           probes ? part / (double)probes : 0.0);
  }
  if (!write_network_file(*q, out_path)) {
    fprintf(stderr, "train_net: cannot write %s\n", out_path);
    return 1;
  }
  printf("wrote %s\n", out_path);
  delete q;
  return 0;
}
