// The benchmark as engine-testing frameworks run it ("velmora bench [depth] [classic|strong]"),
// and the strong search's bench, which must not depend on what the process searched before.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "engine_process.h"
#include "search/strong.h"

namespace {

// The depths "velmora bench" takes when none is given are those of the recorded signatures.
static_assert(BENCH_CLASSIC_DEPTH == 8, "VELMORA_BENCH_DEPTH8_SIGNATURE is the default's");
static_assert(BENCH_STRONG_DEPTH == VELMORA_STRONG_BENCH_DEPTH,
              "the strong search's default bench depth is VELMORA_STRONG_BENCH_DEPTH");

struct BenchRun {
  int status = -1;
  std::string out;
};

// Runs the engine with the words `args` (its standard error dropped).
BenchRun run_engine_bench(const std::string& args) {
  BenchRun run;
  FILE* p = popen((std::string("'") + VELMORA_EXE + "' " + args + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return run;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) run.out.append(buf, n);
  const int status = pclose(p);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The report ends in "signature N" and "N nodes X nps": frameworks read the last line, the
// signature tests the line before. Returns N, or 0 when the report does not end so.
unsigned long long reported_nodes(const std::string& out) {
  std::vector<std::string> lines = split_lines(out);
  if (lines.size() < 2) return 0;
  unsigned long long nodes = 0, nps = 0;
  char tail[8] = "";
  if (sscanf(lines.back().c_str(), "%llu nodes %llu nps%7s", &nodes, &nps, tail) != 2) return 0;
  if (nps == 0 || lines[lines.size() - 2] != "signature " + std::to_string(nodes)) return 0;
  return nodes;
}

// Each search's signature from the engine's own command line, with the depth and search a
// framework leaves out (OpenBench runs plain "velmora bench"), and refused arguments.
TEST(EngineBench, CommandLineGivesEachSearchsSignature) {
  ASSERT_STRNE(VELMORA_EXE, "") << "the engine is not built";
  // (Bench.StrongSignature runs "bench DEPTH strong" at the signature's own depth.)
  struct Case {
    const char* args;
    unsigned long long nodes;
  };
  const Case cases[] = {
      {"bench", VELMORA_BENCH_DEPTH8_SIGNATURE},
      {"bench 6 classic", VELMORA_BENCH_SIGNATURE},
      {"bench strong", VELMORA_STRONG_BENCH_SIGNATURE},
      {"bench strong-handwritten", VELMORA_STRONG_HANDWRITTEN_BENCH_SIGNATURE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    BenchRun run = run_engine_bench(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(reported_nodes(run.out), c.nodes) << run.out;
  }
  for (const char* refused : {"bench 1", "bench 91", "bench 6 fast", "bench six", "bench -6"}) {
    SCOPED_TRACE(refused);
    BenchRun run = run_engine_bench(refused);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
  }
}

// The strong search keeps its table and history from move to move; its bench forgets them
// before each position, so a second bench in the same process, after other searches, counts
// the nodes of the first and of a fresh process.
TEST(EngineBench, StrongBenchForgetsWhatEarlierSearchesKept) {
  ASSERT_STRNE(VELMORA_EXE, "") << "the engine is not built";
  const int depth = 10;
  FILE* quiet = fopen("/dev/null", "w");
  ASSERT_NE(quiet, nullptr);
  uint64_t first = 0, classic = 0, second = 0;
  EXPECT_EQ(run_bench(depth, SEARCH_STRONG, quiet, &first), 0);
  EXPECT_EQ(run_bench(4, SEARCH_CLASSIC, quiet, &classic), 0);
  EXPECT_EQ(run_bench(depth, SEARCH_STRONG, quiet, &second), 0);
  fclose(quiet);
  EXPECT_EQ(search_mode, SEARCH_CLASSIC);  // the bench leaves the mode as it found it
  EXPECT_GT(first, 0u);
  EXPECT_EQ(second, first);
  BenchRun fresh = run_engine_bench("bench " + std::to_string(depth) + " strong");
  EXPECT_EQ(fresh.status, 0);
  EXPECT_EQ(reported_nodes(fresh.out), first) << fresh.out;
}

}  // namespace
