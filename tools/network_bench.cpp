// The strong search's speed with the network beside the same search with the hand-written
// evaluation, in one run: each position searched to a fixed depth with either evaluation in
// turn (the order alternating from round to round), the tables cleared before each search. The
// strong search keeps half its quiet-move history from one search to the next, so the node counts
// depend a little on what ran before; the speeds do not.
//
// Usage: network_bench [depth [rounds [network file]]]   (default depth 12, 1 round, built-in)

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "driver/driver.h"
#include "nnue/nnue.h"
#include "position/fen.h"
#include "search/search.h"
#include "search/strong.h"
#include "search/tt.h"

static const char* const positions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
    "r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQ1RK1 w - - 0 8",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "8/5pk1/6p1/8/3R4/6P1/r4PKP/8 w - -",
};

int main(int argc, char** argv) {
  const int depth = argc > 1 ? atoi(argv[1]) : 12;
  const int rounds = argc > 2 ? atoi(argv[2]) : 1;
  if (depth < 2 || depth > MAX_DEPTH || rounds < 1) {
    fprintf(stderr, "usage: network_bench [depth 2..%d [rounds [network file]]]\n", MAX_DEPTH);
    return 2;
  }
  if (!prepare_engine()) return 1;
  if (argc > 3) {
    if (const char* refused = nnue_load_file(argv[3])) {
      fprintf(stderr, "network_bench: %s\n", refused);
      return 1;
    }
  }
  nnue_prepare();
  thinking_output = nullptr;
  search_interrupted = nullptr;
  search_depth_limit = depth;
  search_mode = SEARCH_STRONG;
  const char* names[2] = {"handwritten", "network"};
  uint64_t nodes[2] = {0, 0};
  double seconds[2] = {0, 0};
  for (int round = 0; round < rounds; round++) {
    for (const char* fen : positions) {
      for (int k = 0; k < 2; k++) {
        const int which = (k + round) % 2;
        strong_eval = which == 0 ? STRONG_EVAL_HANDWRITTEN : STRONG_EVAL_NETWORK;
        if (!read_fen(fen)) {
          fprintf(stderr, "network_bench: refused position %s\n", fen);
          return 1;
        }
        tt_clear();
        SearchResult result = {0};
        const auto start = std::chrono::steady_clock::now();
        think(NO_LIMITS, result);
        seconds[which] +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        nodes[which] += node_count;
      }
    }
  }
  printf("strong search, depth %d, %d positions, %d round(s), network %s\n", depth,
         (int)(sizeof positions / sizeof positions[0]), rounds, nnue_network_source);
  for (int which = 0; which < 2; which++)
    printf("%-11s %12" PRIu64 " nodes %9.3f s %10.0f nodes/s\n", names[which], nodes[which],
           seconds[which], seconds[which] > 0 ? nodes[which] / seconds[which] : 0.0);
  return 0;
}
