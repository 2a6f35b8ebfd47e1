// Evaluation speed: full static evaluations per second over a fixed set of middlegame and
// endgame positions. Each call is the full evaluation itself (evaluate_full), which neither the
// one-entry cache nor the memory of full evaluations behind evaluate() can answer.
//
// Usage: evalbench [rounds]   (default 20000 rounds over the whole set)

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "eval/eval_terms.h"
#include "eval/evaluate.h"
#include "eval/pst.h"
#include "position/fen.h"
#include "position/position.h"
#include "position/tables.h"

static const char* const bench_positions[] = {
    // Middlegames.
    "r1bq1r1k/ppp2pp1/2nbp2p/6NQ/3P4/2PB4/P1P2PPP/R1B2RK1 b - - 0 12",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -",
    "r2q1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ -",
    "2rq1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PN2/PB2BPPP/R2Q1RK1 w - -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
    // Endgames.
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "8/8/4k3/3p4/3P4/4K3/8/8 w - -",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - -",
    "8/5pk1/6p1/8/3B4/6P1/5PK1/8 w - -",
    "8/8/1p3k2/p1p5/P1P2K2/1P6/8/8 b - -",
    "4k3/8/8/8/8/8/2q5/4K2R w K -",
};

int main(int argc, char** argv) {
  long rounds = argc > 1 ? std::atol(argv[1]) : 20000;
  if (rounds < 1) rounds = 1;
  prepare_position_tables();

  const int n_positions = (int)(sizeof bench_positions / sizeof bench_positions[0]);
  long long evaluations = 0;
  long long checksum = 0;
  double seconds = 0;
  for (int p = 0; p < n_positions; p++) {
    if (!read_fen(bench_positions[p])) {
      std::fprintf(stderr, "refused: %s\n", bench_positions[p]);
      return 1;
    }
    build_piece_square_tables();
    auto start = std::chrono::steady_clock::now();
    for (long r = 0; r < rounds; r++) checksum += evaluate_full(nullptr);
    auto stop = std::chrono::steady_clock::now();
    seconds += std::chrono::duration<double>(stop - start).count();
    evaluations += rounds;
  }
  std::printf("positions %d, evaluations %lld, seconds %.3f, evaluations/s %.0f, checksum %lld\n",
              n_positions, evaluations, seconds, evaluations / seconds, checksum);
  return 0;
}
