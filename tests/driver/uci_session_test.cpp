// The engine driven as a UCI GUI or match runner drives it: the handshake, "position" in its
// forms, each kind of "go", "stop", "isready" and "quit" during a search, and refused input.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "engine_process.h"
#include "engine_setup.h"
#include "position/fen.h"
#include "position/notation.h"

namespace {

class UciSession : public testing::Test {
 protected:
  std::string dir;
  EngineProcess engine;

  void SetUp() override {
    ASSERT_STRNE(VELMORA_EXE, "") << "the engine is not built";
    dir = make_engine_dir("uci");
    ASSERT_FALSE(dir.empty());
    write_file(dir + "/readme_2_11", ABOUT_BANNER);
    ASSERT_TRUE(engine.start(dir));
    ASSERT_TRUE(send_and_wait("uci\n", "uciok\n"));
  }
  void TearDown() override {
    if (engine.pid > 0) engine.finish(30000);
    remove_tree(dir);
  }

  bool send_and_wait(const std::string& lines, const std::string& needle, int timeout_ms = 30000) {
    size_t mark = engine.out.size();
    return engine.send(lines) && engine.wait_for_output(needle, mark, timeout_ms);
  }

  // Sends the lines and returns the move of the "bestmove" line that follows them.
  std::string best_move_after(const std::string& lines) {
    size_t mark = engine.out.size();
    EXPECT_TRUE(engine.send(lines));
    size_t at = std::string::npos;
    EXPECT_TRUE(engine.wait_until(
        [&] {
          at = engine.out.find("bestmove ", mark);
          return at != std::string::npos && engine.out.find('\n', at) != std::string::npos;
        },
        60000))
        << engine.out.substr(mark);
    if (at == std::string::npos) return "";
    size_t end = engine.out.find_first_of(" \n", at + 9);
    return engine.out.substr(at + 9, end - at - 9);
  }

  std::vector<std::string> lines_from(size_t mark) { return split_lines(engine.out.substr(mark)); }
};

// Whether text is a legal move after the given moves from the start position.
bool legal_after(const std::vector<std::string>& moves, const std::string& text) {
  ensure_engine_ready();
  read_fen(START_FEN);
  for (const std::string& m : moves) {
    Move move;
    if (!parse_move(m.c_str(), &move)) return false;
    play_game_move(move);
  }
  Move move;
  bool legal = parse_move(text.c_str(), &move) == 1;
  read_fen(START_FEN);
  return legal;
}

TEST_F(UciSession, HandshakeNamesTheEngineAndItsOptions) {
  const std::string& out = engine.out;
  for (const char* line :
       {"id name Velmora 1.0.0\n", "id author ", "option name OwnBook type check default true\n",
        "option name Learning type check default true\n",
        "option name Search type combo default classic var classic var strong\n",
        "option name Hash type spin default 25 min 25 max "}) {
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
  EXPECT_LT(out.find("option name"), out.find("uciok"));
  EXPECT_TRUE(send_and_wait("isready\n", "readyok\n"));
  EXPECT_EQ(engine.err, "");
}

// Every kind of "go" ends in a legal best move for the position sent.
TEST_F(UciSession, EachKindOfGoGivesALegalBestMove) {
  const std::vector<std::string> game = {"e2e4", "c7c5", "g1f3"};
  const char* const gos[] = {"go depth 4", "go movetime 200", "go nodes 20000",
                             "go wtime 3000 btime 3000 winc 100 binc 100",
                             "go wtime 60000 btime 60000 movestogo 20"};
  for (const char* go : gos) {
    SCOPED_TRACE(go);
    const Clock::time_point start = Clock::now();
    std::string best = best_move_after(
        std::string("ucinewgame\nposition startpos moves e2e4 c7c5 g1f3\n") + go + "\n");
    EXPECT_TRUE(legal_after(game, best)) << best;
    EXPECT_LT(ms_since(start), 20000);
  }
  // A set-up position, with moves after it.
  std::string best = best_move_after(std::string("position fen ") + MIDDLEGAME +
                                     " moves h2h3\ngo depth 3\n");
  EXPECT_EQ(best.size(), 4u);
  EXPECT_TRUE(best[1] == '7' || best[1] == '8' || best[1] == '6' || best[1] == '5') << best;
  EXPECT_EQ(engine.err, "");
}

// "isready" is answered during a search, "stop" ends it with a best move at once, and an
// infinite search gives its best move only after "stop".
TEST_F(UciSession, IsreadyAndStopDuringASearch) {
  ASSERT_TRUE(
      send_and_wait(std::string("position fen ") + MIDDLEGAME + "\ngo infinite\n", "info depth 3"));
  size_t mark = engine.out.size();
  ASSERT_TRUE(send_and_wait("isready\n", "readyok\n", 10000));
  EXPECT_EQ(engine.out.find("bestmove", mark), std::string::npos) << "the search ended by itself";
  const Clock::time_point sent = Clock::now();
  std::string best = best_move_after("stop\n");
  EXPECT_LT(ms_since(sent), 10000);
  EXPECT_EQ(best.size(), 4u) << best;
  // A long movetime is cut short the same way.
  ASSERT_TRUE(send_and_wait(std::string("position fen ") + MIDDLEGAME + "\ngo movetime 60000\n",
                            "info depth 3"));
  const Clock::time_point stopped = Clock::now();
  best = best_move_after("stop\n");
  EXPECT_LT(ms_since(stopped), 10000);
  EXPECT_EQ(engine.err, "");
}

TEST_F(UciSession, QuitDuringASearchEndsTheEngine) {
  ASSERT_TRUE(
      send_and_wait(std::string("position fen ") + MIDDLEGAME + "\ngo infinite\n", "info depth 3"));
  const Clock::time_point sent = Clock::now();
  ASSERT_TRUE(engine.send("quit\n"));
  EXPECT_EQ(engine.finish(30000), 0);
  EXPECT_LT(ms_since(sent), 10000);
  EXPECT_TRUE(file_exists(dir + "/learnch_p_100.dat"));
}

// A long game comes as one long "position" line: it is read whole, not in pieces.
TEST_F(UciSession, LongPositionLinesAreReadWhole) {
  std::string moves;
  std::vector<std::string> game;
  for (int i = 0; i < 100; i++) {
    for (const char* m : {"g1f3", "g8f6", "f3g1", "f6g8"}) {
      moves += std::string(" ") + m;
      game.push_back(m);
    }
  }
  moves += " e2e4";  // then black to move
  game.push_back("e2e4");
  ASSERT_GT(moves.size(), 2000u);
  std::string best = best_move_after("position startpos moves" + moves + "\ngo depth 3\n");
  EXPECT_TRUE(legal_after(game, best)) << best;
  EXPECT_EQ(engine.out.find("info string"), std::string::npos) << engine.out;
  EXPECT_EQ(engine.err, "");
}

// A game that fills the whole record (MAX_GAME_MOVES plies, about 60 KB of position line): the
// engine cannot record its own move, but still answers with a legal one.
TEST_F(UciSession, AGameThatFillsTheRecordStillGetsABestMove) {
  std::string moves;
  std::vector<std::string> game;
  for (int i = 0; i < MAX_GAME_MOVES / 4; i++) {
    for (const char* m : {"g1f3", "g8f6", "f3g1", "f6g8"}) {
      moves += std::string(" ") + m;
      game.push_back(m);
    }
  }
  std::string best = best_move_after("position startpos moves" + moves + "\ngo depth 3\n");
  EXPECT_TRUE(legal_after(game, best)) << best;
  EXPECT_EQ(engine.out.find("info string"), std::string::npos) << engine.out.substr(0, 2000);
}

// Refused input gets an info string and leaves the game as it was.
TEST_F(UciSession, RefusedInputChangesNothing) {
  ASSERT_TRUE(send_and_wait("position startpos moves e2e4\nisready\n", "readyok\n"));
  const char* const refused[] = {
      "position startpos moves e2e4 e2e4",             // the second e2e4 is not legal
      "position fen 8/8/8/8/8/8/8/8 w - - 0 1",        // no kings
      "position fen 4k3/4q3/8/8/8/8/8/4K3 b - - 0 1",  // white, not to move, is in check
      "position fen rnbqkbnr/pppppppp/8/8",            // fields missing
      "position sideways",
      "setoption name NoSuchOption value 3",
      "setoption name OwnBook value maybe",
      "setoption name Search value fast",
      "setoption name Hash value lots",
      "frobnicate",
  };
  for (const char* line : refused) {
    SCOPED_TRACE(line);
    size_t mark = engine.out.size();
    ASSERT_TRUE(send_and_wait(std::string(line) + "\nisready\n", "readyok\n"));
    std::vector<std::string> lines = lines_from(mark);
    ASSERT_EQ(lines.size(), 2u) << engine.out.substr(mark);
    EXPECT_EQ(lines[0].rfind("info string ", 0), 0u) << lines[0];
  }
  // Still the game after 1.e4: black to move.
  std::string best = best_move_after("go depth 3\n");
  EXPECT_TRUE(legal_after({"e2e4"}, best)) << best;
  EXPECT_EQ(engine.err, "");
}

// "setoption name Search value strong" gives another search at the same depth (other node
// counts, a legal best move); "classic" gives the classic one back node for node.
TEST_F(UciSession, SearchOptionChoosesTheSearch) {
  ASSERT_TRUE(send_and_wait("setoption name Learning value false\nisready\n", "readyok\n"));
  auto depth_six = [&](const char* mode, std::string* best) {
    size_t mark = engine.out.size();
    *best = best_move_after(std::string("setoption name Search value ") + mode + "\nposition fen " +
                            MIDDLEGAME + "\ngo depth 6\n");
    std::vector<std::string> seen;
    for (const std::string& l : lines_from(mark)) {
      size_t n = l.find(" nodes ");
      if (l.rfind("info depth ", 0) == 0 && n != std::string::npos)
        seen.push_back(l.substr(11, l.find(' ', 11) - 11) + " " +
                       l.substr(n + 7, l.find(' ', n + 7) - n - 7));
    }
    return seen;
  };
  std::string best;
  const std::vector<std::string> classic = depth_six("classic", &best);
  const std::vector<std::string> strong = depth_six("STRONG", &best);
  ASSERT_FALSE(strong.empty());
  EXPECT_EQ(strong.back().rfind("6 ", 0), 0u) << strong.back();
  EXPECT_NE(strong, classic);
  ensure_engine_ready();
  ASSERT_EQ(read_fen(MIDDLEGAME), 1);
  Move m;
  EXPECT_EQ(parse_move(best.c_str(), &m), 1) << best;
  read_fen(START_FEN);
  EXPECT_EQ(depth_six("classic", &best), classic);
  // More memory is the strong search's: classic searches as before.
  ASSERT_TRUE(send_and_wait("setoption name Hash value 200\nisready\n", "readyok\n"));
  EXPECT_EQ(depth_six("classic", &best), classic);
  EXPECT_FALSE(depth_six("strong", &best).empty());
  EXPECT_EQ(engine.err, "");
}

// Both front ends run the same search: at a fixed depth the same lines with the same node
// counts, and the same move.
TEST(UciAndXboard, SameSearchAtAFixedDepth) {
  ASSERT_STRNE(VELMORA_EXE, "") << "the engine is not built";
  // Each in a directory of its own: a search leaves its result in the learned book.
  const std::string dir = make_engine_dir("both-xboard");
  const std::string dir2 = make_engine_dir("both-uci");
  ASSERT_FALSE(dir.empty());
  ASSERT_FALSE(dir2.empty());
  write_file(dir + "/readme_2_11", ABOUT_BANNER);
  write_file(dir2 + "/readme_2_11", ABOUT_BANNER);
  SessionResult xboard = run_session(
      dir, std::string("xboard\nprotover 2\npost\nst 1000\nsd 7\nsetboard ") + MIDDLEGAME +
               "\ngo\nping 1\n");
  SessionResult uci = run_session(
      dir2, std::string("uci\nposition fen ") + MIDDLEGAME + "\ngo depth 7\nisready\n");
  // depth, nodes and first move of every line, in order.
  std::vector<std::string> from_xboard, from_uci;
  std::string xboard_move, uci_move;
  for (const std::string& l : split_lines(xboard.out)) {
    int depth, score, time_cs;
    unsigned long long nodes;
    char first[8];
    if (sscanf(l.c_str(), "%d %d %d %llu %7s", &depth, &score, &time_cs, &nodes, first) == 5)
      from_xboard.push_back(std::to_string(depth) + " " + std::to_string(nodes) + " " + first);
    if (l.rfind("move ", 0) == 0) xboard_move = l.substr(5);
  }
  for (const std::string& l : split_lines(uci.out)) {
    size_t d = l.find("info depth "), n = l.find(" nodes "), p = l.find(" pv ");
    if (d == 0 && n != std::string::npos && p != std::string::npos) {
      int depth = atoi(l.c_str() + 11);
      unsigned long long nodes = strtoull(l.c_str() + n + 7, nullptr, 10);
      from_uci.push_back(std::to_string(depth) + " " + std::to_string(nodes) + " " +
                         l.substr(p + 4, l.find(' ', p + 4) - p - 4));
    }
    if (l.rfind("bestmove ", 0) == 0) uci_move = l.substr(9);
  }
  ASSERT_FALSE(from_xboard.empty()) << xboard.out;
  EXPECT_EQ(from_uci, from_xboard);
  EXPECT_EQ(uci_move, xboard_move);
  EXPECT_NE(from_xboard.back().rfind("7 ", 0), std::string::npos) << from_xboard.back();
  remove_tree(dir);
  remove_tree(dir2);
}

}  // namespace
