// random_net OUTPUT [SEED [FT_LIMIT [OUT_LIMIT]]]: writes a network file of pseudo-random
// weights (nnue/random_net.h). The build makes its built-in network with it while no trained
// network is in data/; the same seed always gives the same file.
#include <cstdio>
#include <cstdlib>

#include "nnue/random_net.h"

static uint8_t bytes[NNUE_FILE_BYTES];

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    fprintf(stderr, "usage: random_net OUTPUT [SEED [FT_LIMIT [OUT_LIMIT]]]\n");
    return 2;
  }
  const uint64_t seed = argc > 2 ? strtoull(argv[2], nullptr, 10) : 1;
  const int ft_limit = argc > 3 ? atoi(argv[3]) : 40;
  const int out_limit = argc > 4 ? atoi(argv[4]) : NNUE_OUT_WEIGHT_LIMIT;
  if (ft_limit < 0 || ft_limit > NNUE_FT_LIMIT || out_limit < 0 ||
      out_limit > NNUE_OUT_WEIGHT_LIMIT) {
    fprintf(stderr, "random_net: the limits are 0 .. %d and 0 .. %d\n", NNUE_FT_LIMIT,
            NNUE_OUT_WEIGHT_LIMIT);
    return 2;
  }
  nnue_random_file(bytes, seed, ft_limit, out_limit);
  FILE* f = fopen(argv[1], "wb");
  if (!f || fwrite(bytes, 1, sizeof bytes, f) != sizeof bytes || fclose(f) != 0) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}
