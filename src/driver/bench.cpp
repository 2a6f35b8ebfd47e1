// The fixed-depth benchmark of either search: a dozen positions (opening, middlegame, tactical,
// endgame) searched by think to a fixed depth. The total node count is the search's signature
// and changes only when the search does.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "position/fen.h"
#include "position/notation.h"
#include "search/strong.h"
#include "search/threads.h"

// Sets each position up with read_fen, searches it with think and times that call alone, adding
// nodes and seconds into running totals for the closing lines. The run works through the engine's
// shared globals: the output and interruption callbacks and the depth limit are set before the
// loop, and node_count is read after each search. Adding, removing or changing an entry here
// changes the signature.
static const char* const bench_fens[] = {
    // opening
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -",
    "rnbqkb1r/pp2pppp/3p1n2/8/3NP3/8/PPP2PPP/RNBQKB1R w KQkq -",
    // middlegame
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
    "2rq1rk1/pp1bppbp/3p1np1/8/2BNP3/2N1BP2/PPPQ2PP/R4RK1 b - -",
    "r1bq1rk1/pp2bppp/2n2n2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQ1RK1 w - -",
    // tactical
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
    "r1b2k1r/ppp1bppp/8/1B1Q4/5q2/2P5/PPP2PPP/R3R1K1 w - -",
    "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq -",
    // endgame
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "8/5pk1/6p1/8/3R4/6P1/r4PKP/8 w - -",
    "4k3/8/8/8/8/8/4P3/4K3 w - -",
    "8/8/4k3/8/2p5/8/B2P2K1/8 w - -",
};
static const int BENCH_POSITIONS = sizeof bench_fens / sizeof bench_fens[0];

// The steady clock is monotonic, so a change of the system time during a search cannot distort the
// result.
static double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run_bench(int depth, int mode, FILE* report, uint64_t* signature) {
  if (depth < 2 || depth > MAX_DEPTH ||
      (mode != SEARCH_CLASSIC && mode != SEARCH_STRONG && mode != BENCH_STRONG_HANDWRITTEN)) {
    fprintf(stderr, "usage: bench [depth 2..%d] [classic|strong|strong-handwritten] [threads N]\n",
            MAX_DEPTH);
    return 2;
  }
  if (!prepare_engine()) return 1;
  // No thinking lines, no input looked at: only the report.
  void (*saved_output)() = thinking_output;
  bool (*saved_check)() = search_interrupted;
  const int saved_mode = search_mode;
  const int saved_eval = strong_eval;
  thinking_output = nullptr;
  search_interrupted = nullptr;
  search_depth_limit = depth;
  search_mode = mode == SEARCH_CLASSIC ? SEARCH_CLASSIC : SEARCH_STRONG;
  strong_eval = mode == SEARCH_STRONG ? STRONG_EVAL_NETWORK : STRONG_EVAL_HANDWRITTEN;
  const char* const mode_name = mode == SEARCH_CLASSIC  ? "classic"
                                : mode == SEARCH_STRONG ? "strong"
                                                        : "strong (hand-written evaluation)";
  fprintf(report, "bench: depth %d, %d positions, the %s search\n", depth, BENCH_POSITIONS,
          mode_name);
  fprintf(report, "%3s %12s %9s %12s  %-6s %s\n", "#", "nodes", "seconds", "nodes/s", "move",
          "score");
  uint64_t total_nodes = 0;
  double total_seconds = 0;
  int status = 0;
  for (int i = 0; i < BENCH_POSITIONS; i++) {
    if (!read_fen(bench_fens[i])) {
      fprintf(report, "%3d refused position: %s\n", i + 1, bench_fens[i]);
      status = 1;
      break;
    }
    // The strong search keeps its table and history from move to move; the positions here are
    // unrelated, and each is searched as the first search of a fresh process would search it.
    if (search_mode == SEARCH_STRONG) strong_forget();
    SearchResult result = {0};
    auto start = std::chrono::steady_clock::now();
    int found = think(NO_LIMITS, result);
    double seconds = seconds_since(start);
    char text[8] = "-";
    if (found) move_text(result[12], text);
    total_nodes += node_count;
    total_seconds += seconds;
    fprintf(report, "%3d %12" PRIu64 " %9.3f %12.0f  %-6s %d\n", i + 1, node_count, seconds,
            seconds > 0 ? node_count / seconds : 0.0, text, (int32_t)result[0]);
  }
  search_depth_limit = 0;
  search_mode = saved_mode;
  strong_eval = saved_eval;
  thinking_output = saved_output;
  search_interrupted = saved_check;
  read_fen(START_FEN);
  if (status != 0) return status;
  const double nps = total_seconds > 0 ? total_nodes / total_seconds : 0.0;
  fprintf(report, "total %10" PRIu64 " %9.3f %12.0f\n", total_nodes, total_seconds, nps);
  fprintf(report, "signature %" PRIu64 "\n", total_nodes);
  // The last line as engine-testing frameworks read it.
  fprintf(report, "%" PRIu64 " nodes %.0f nps\n", total_nodes, nps);
  fflush(report);
  if (signature) *signature = total_nodes;
  return 0;
}

int bench_command(int argc, char** argv) {
  int depth = 0;
  int mode = SEARCH_CLASSIC;
  int threads = 1;
  for (int i = 0; i < argc; i++) {
    if (strcmp(argv[i], "threads") == 0 && i + 1 < argc && argv[i + 1][0] >= '1' &&
        argv[i + 1][0] <= '9') {
      threads = atoi(argv[++i]);
    } else if (strcmp(argv[i], "classic") == 0) {
      mode = SEARCH_CLASSIC;
    } else if (strcmp(argv[i], "strong") == 0) {
      mode = SEARCH_STRONG;
    } else if (strcmp(argv[i], "strong-handwritten") == 0) {
      mode = BENCH_STRONG_HANDWRITTEN;
    } else if (depth == 0 && argv[i][0] >= '0' && argv[i][0] <= '9') {
      depth = atoi(argv[i]);
      if (depth == 0) depth = -1;  // refused below, not taken for "no depth given"
    } else {
      depth = -1;
    }
  }
  if (depth == 0) depth = mode == SEARCH_CLASSIC ? BENCH_CLASSIC_DEPTH : BENCH_STRONG_DEPTH;
  // The strong search's threads (the classic search has one); the report's nodes are those of
  // every thread.
  if (threads > 1) {
    const int in_use = threads_set_count(threads);
    fprintf(stdout, "bench: %d threads\n", in_use);
  }
  const int status = run_bench(depth, mode, stdout, nullptr);
  threads_set_count(1);
  return status;
}
