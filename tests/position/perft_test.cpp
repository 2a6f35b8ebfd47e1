// Perft counts against chess.js (tools/perft_reference.mjs, promotions to queen and knight only),
// make/unmake restoring the position block bit for bit over whole trees, and the perft tool.
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "test_support.h"

namespace {

struct PerftCase {
  const char* name;
  const char* fen;
  uint64_t counts[5];  // depth 1, 2, ...; 0 ends the list
};

// Printed by: node tools/perft_reference.mjs
const PerftCase PERFT_CASES[] = {
    {"start",
     "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
     {20, 400, 8902, 197281, 4865609}},
    {"kiwipete",
     "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
     {48, 2039, 97862, 4078017}},
    {"cpw_position3", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", {14, 191, 2812, 43238, 674624}},
    {"ep_from_text",
     "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6",
     {31, 707, 21637, 524138}},
    {"ep_black",
     "rnbqkbnr/ppppp1pp/8/8/3PPp2/8/PPP2PPP/RNBQKBNR b KQkq e3",
     {21, 733, 15951, 553371}},
    {"ep_rank_pin", "8/8/8/K2pP2q/8/8/8/7k w - d6", {6, 120, 776, 18011, 107150}},
    {"castle_f1_attacked", "4k3/8/b7/8/8/n7/8/R3K2R w KQ -", {18, 262, 5655, 82477}},
    {"castle_both_sides", "r3k2r/8/8/8/3pPp2/8/8/R3K2R b KQkq e3", {30, 704, 17971, 422465}},
    {"castle_rook_capture", "r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq -", {26, 1141, 27826, 1274206}},
    {"promotions", "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - -", {18, 285, 4743, 76223}},
    {"promotions_mixed",
     "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
     {6, 240, 8549, 354089}},
    {"promotion_check",
     "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
     {42, 1414, 56881, 1918444}},
};

class PerftCounts : public ::testing::TestWithParam<PerftCase> {};

TEST_P(PerftCounts, MatchChessJs) {
  const PerftCase& c = GetParam();
  set_position(c.fen);
  for (int depth = 1; depth <= 5 && c.counts[depth - 1] != 0; depth++)
    EXPECT_EQ(perft(depth), c.counts[depth - 1]) << c.name << " depth " << depth;
  EXPECT_EQ(search_ply, 0);
}

INSTANTIATE_TEST_SUITE_P(Positions, PerftCounts, ::testing::ValuesIn(PERFT_CASES),
                         [](const ::testing::TestParamInfo<PerftCase>& param) {
                           return std::string(param.param.name);
                         });

// Walks the tree making every legal move (and a null move at every inner node), and checks after
// each step that the position is consistent, that the ply's history entries hold the move and
// the new key, and after each take-back that the block is bit for bit as before.
PositionState saved_blocks[8];
int walk_failures;

void walk(int depth, bool after_null) {
  PositionState& before = saved_blocks[search_ply];
  before = position_state;
  const int generated = generate_legal_moves();
  ASSERT_EQ(memcmp(&before, &position_state, sizeof before), 0)
      << "generation changed the position";
  // Only a null move out of check leaves the king capturable.
  if (generated == 0) {
    EXPECT_TRUE(after_null);
    return;
  }
  const int first = ply_list_start[search_ply];
  const int end = ply_list_start[search_ply + 1];
  for (int i = first; i <= end; i++) {
    const Move m = i < end ? move_list[i] : NULL_MOVE;
    if (m == NULL_MOVE && depth == 1) break;
    const int ply = game_ply + search_ply;
    make_move(m);
    const char* fault = position_fault();
    if (fault != nullptr || move_history[ply] != m || key_history[ply] != hash_key) {
      char buf[8];
      ADD_FAILURE() << "after " << move_text(m, buf) << ": " << (fault ? fault : "history");
      if (++walk_failures > 5) FAIL();
    }
    if (depth > 1) walk(depth - 1, m == NULL_MOVE);
    unmake_move(m);
    if (memcmp(&before, &position_state, sizeof before) != 0) {
      char buf[8];
      ADD_FAILURE() << "taking back " << move_text(m, buf) << " did not restore the block";
      if (++walk_failures > 5) FAIL();
    }
  }
}

TEST(MakeUnmake, RestoresTheBlockOverWholeTrees) {
  struct Case {
    const char* fen;
    int depth;
  } cases[] = {
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 3},
      {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -", 3},
      {"r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq -", 3},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 4},
      {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6", 3},
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - -", 4},
  };
  for (const Case& c : cases) {
    set_position(c.fen);
    // Play one game move first, so that search plies and game plies both take part.
    generate_legal_moves();
    make_move(move_list[0]);
    search_ply = 0;
    game_ply = 1;
    game_ply_max = 1;
    walk_failures = 0;
    walk(c.depth, false);
    EXPECT_EQ(walk_failures, 0) << c.fen;
  }
}

// The perft tool is built beside the test executable.
std::string perft_tool() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = 0;
  std::string dir(self);
  dir = dir.substr(0, dir.rfind('/'));
  const std::string tool = dir + "/perft";
  return access(tool.c_str(), X_OK) == 0 ? tool : "";
}

// Runs a command, returns its standard output and exit status; standard error is dropped.
std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
  const int raw = pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

TEST(PerftTool, CountsDividesAndRefuses) {
  const std::string tool = perft_tool();
  if (tool.empty()) GTEST_SKIP() << "build the perft target to run this test";
  int status = -1;
  EXPECT_EQ(run(tool + " 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -' 3", &status),
            "8902\n");
  EXPECT_EQ(status, 0);

  const std::string divide = run(tool + " '4k3/8/8/8/8/8/4P3/4K3 w - -' 2 divide", &status);
  EXPECT_EQ(status, 0);
  // Root moves in generation order with their counts, then the total.
  EXPECT_EQ(divide, "e2e3 5\ne2e4 5\ne1d1 5\ne1d2 5\ne1f2 5\ne1f1 5\n30\n");

  run(tool + " '8/8/8/8/8/8/8/8 w' 3", &status);
  EXPECT_EQ(status, 2);
  run(tool + " 'P3k3/8/8/8/8/8/8/4K3 w' 1", &status);
  EXPECT_EQ(status, 2);
  run(tool + " 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -' x", &status);
  EXPECT_EQ(status, 2);
  run(tool, &status);
  EXPECT_EQ(status, 2);
}

}  // namespace
