// The engine driven as a UCI GUI or match runner drives it: the handshake, "position" in its
// forms, each kind of "go", "stop", "isready" and "quit" during a search, and refused input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <set>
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

// A GUI may send "stop" (or "ponderhit") in the same write as the "go" it ends, before the
// search has begun (PyChess does when it moves its analysis on): that search ends by it, while a
// "quit" behind a "go" still waits for the best move.
TEST_F(UciSession, StopSentWithGoEndsThatSearch) {
  ASSERT_TRUE(send_and_wait("setoption name Ponder value true\nisready\n", "readyok\n"));
  struct Case {
    const char* go;
    const char* then;
  };
  for (const Case& c : {Case{"go infinite", "stop"}, Case{"go movetime 60000", "stop"},
                        Case{"go ponder wtime 60000 btime 60000", "stop"},
                        Case{"go ponder wtime 60000 btime 60000", "ponderhit"},
                        Case{"go infinite", "isready\nstop"}}) {
    SCOPED_TRACE(std::string(c.go) + " / " + c.then);
    const Clock::time_point sent = Clock::now();
    const std::string best = best_move_after(std::string("position fen ") + MIDDLEGAME + "\n" +
                                             c.go + "\n" + c.then + "\n");
    EXPECT_LT(ms_since(sent), 8000);
    EXPECT_EQ(best.size(), 4u) << best;
    ASSERT_TRUE(send_and_wait("isready\n", "readyok\n", 10000));
  }
  const size_t mark = engine.out.size();
  ASSERT_TRUE(engine.send(std::string("position fen ") + MIDDLEGAME + "\ngo depth 4\nquit\n"));
  EXPECT_EQ(engine.finish(30000), 0);
  EXPECT_NE(engine.out.find("bestmove ", mark), std::string::npos) << engine.out.substr(mark);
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

// ---- UCI to the letter ------------------------------------------------------------------------

// The fields of an info line: the number after `key`, or -1 when the line has none.
long long info_field(const std::string& line, const char* key) {
  const std::string k = std::string(" ") + key + " ";
  size_t at = line.find(k);
  return at == std::string::npos ? -1 : strtoll(line.c_str() + at + k.size(), nullptr, 10);
}
std::string first_pv_move(const std::string& line) {
  size_t at = line.find(" pv ");
  if (at == std::string::npos) return "";
  return line.substr(at + 4, line.find(' ', at + 4) - at - 4);
}

// The lines from mark up to the bestmove line, which must come.
std::vector<std::string> lines_until_bestmove(EngineProcess& engine, size_t mark) {
  EXPECT_TRUE(engine.wait_until(
      [&] {
        size_t at = engine.out.find("bestmove ", mark);
        return at != std::string::npos && engine.out.find('\n', at) != std::string::npos;
      },
      30000))
      << engine.out.substr(mark);
  std::vector<std::string> lines = split_lines(engine.out.substr(mark));
  while (!lines.empty() && lines.back().rfind("bestmove ", 0) != 0) lines.pop_back();
  return lines;
}

// Every kind of "go", in and out of the book: the line just before the best move is an info
// line with the final depth, nodes and time and the move played first in its line; only a
// search under a clock may answer from the book, and then says so with a line of depth 0.
TEST_F(UciSession, AnInfoLineComesJustBeforeEveryBestMove) {
  struct Case {
    const char* position;
    const char* go;
    bool book_allowed;
  } cases[] = {
      {"startpos", "go movetime 300", false},
      {"startpos", "go depth 3", false},
      {"startpos", "go nodes 5000", false},
      {"startpos moves e2e4", "go wtime 60000 btime 60000", true},
      {"startpos", "go wtime 60000 btime 60000 winc 1000 binc 1000", true},
      {"fen k7/8/8/8/8/8/1r6/K7 w - -", "go wtime 60000 btime 60000", true},  // one legal move
      {"fen k7/8/8/8/8/8/1r6/K7 w - -", "go depth 4", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.position) + " / " + c.go);
    size_t mark = engine.out.size();
    ASSERT_TRUE(engine.send(std::string("position ") + c.position + "\n" + c.go + "\n"));
    std::vector<std::string> lines = lines_until_bestmove(engine, mark);
    ASSERT_GE(lines.size(), 2u);
    const std::string& last = lines[lines.size() - 2];
    const std::string best = lines.back().substr(9, 4);
    ASSERT_EQ(last.rfind("info depth ", 0), 0u) << last;
    EXPECT_EQ(first_pv_move(last), best) << last;
    EXPECT_GE(info_field(last, "nodes"), 0) << last;
    EXPECT_GE(info_field(last, "time"), 0) << last;
    if (!c.book_allowed) {
      EXPECT_GT(info_field(last, "depth"), 0) << last;
      EXPECT_GT(info_field(last, "nodes"), 0) << last;
      EXPECT_GE(info_field(last, "seldepth"), info_field(last, "depth")) << last;
      EXPECT_GE(info_field(last, "hashfull"), 0) << last;
    }
  }
  EXPECT_EQ(engine.err, "");
}

// An analysis of a book position (the start) searches and shows its lines until "stop".
TEST_F(UciSession, InfiniteAnalysisOfABookPositionSearches) {
  ASSERT_TRUE(send_and_wait("position startpos\ngo infinite\n", "info depth 4"));
  size_t mark = engine.out.size();
  ASSERT_TRUE(send_and_wait("isready\n", "readyok\n"));
  EXPECT_EQ(engine.out.find("bestmove", mark), std::string::npos);
  std::string best = best_move_after("stop\n");
  EXPECT_TRUE(legal_after({}, best)) << best;
}

// The game searched is the game sent: two searches without a "position" between them answer
// for the same side, a move that is not legal ends the game before it (named in an info
// string), and lines that come after an infinite search has ended by itself wait their turn.
TEST_F(UciSession, TheGameSentIsTheGameSearched) {
  std::string first = best_move_after("position startpos moves e2e4\ngo depth 2\n");
  std::string second = best_move_after("go depth 2\n");
  EXPECT_TRUE(legal_after({"e2e4"}, first)) << first;
  EXPECT_TRUE(legal_after({"e2e4"}, second)) << second;

  size_t mark = engine.out.size();
  std::string best = best_move_after("position startpos moves e2e4 e7e5 e1e3 g1f3\ngo depth 2\n");
  EXPECT_NE(engine.out.find("info string illegal move in position", mark), std::string::npos);
  EXPECT_NE(engine.out.find("e1e3", mark), std::string::npos);
  EXPECT_TRUE(legal_after({"e2e4", "e7e5"}, best)) << best;

  // A mate in one found at depth 1 ends an infinite search by itself; the lines sent before
  // "stop" are handled after the best move, in order.
  mark = engine.out.size();
  ASSERT_TRUE(
      engine.send("position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - -\ngo infinite depth 2\n"
                  "position startpos moves d2d4\ngo depth 2\nstop\n"));
  ASSERT_TRUE(engine.wait_until(
      [&] {
        size_t one = engine.out.find("bestmove ", mark);
        size_t two = one == std::string::npos ? one : engine.out.find("bestmove ", one + 1);
        return two != std::string::npos && engine.out.find('\n', two) != std::string::npos;
      },
      30000))
      << engine.out.substr(mark);
  std::vector<std::string> bests;
  for (const std::string& l : lines_from(mark))
    if (l.rfind("bestmove ", 0) == 0) bests.push_back(l.substr(9, 4));
  ASSERT_EQ(bests.size(), 2u);
  EXPECT_EQ(bests[0], "a1a8");
  EXPECT_TRUE(legal_after({"d2d4"}, bests[1])) << bests[1];
}

// "go mate N" ends by itself once a mate in N is proven; "searchmoves" limits the root.
TEST_F(UciSession, GoMateAndSearchmoves) {
  size_t mark = engine.out.size();
  ASSERT_TRUE(engine.send(
      "position fen r1b2k1r/ppp1bppp/8/1B1Q4/5q2/2P5/PPP2PPP/R3R1K1 w - -\ngo mate 2\n"));
  std::vector<std::string> lines = lines_until_bestmove(engine, mark);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "bestmove d5d8 ponder e7d8");
  EXPECT_NE(lines[lines.size() - 2].find(" score mate 2 "), std::string::npos)
      << lines[lines.size() - 2];

  for (const char* search : {"classic", "strong"}) {
    SCOPED_TRACE(search);
    std::string best = best_move_after(std::string("setoption name Search value ") + search +
                                       "\nposition startpos\ngo searchmoves a2a3 h2h3 depth 5\n");
    EXPECT_TRUE(best == "a2a3" || best == "h2h3") << best;
  }
}

// After the first second the search names the root move it is on: "info ... currmove M
// currmovenumber N", M legal; a search of half a second names none.
TEST_F(UciSession, CurrmoveAfterTheFirstSecond) {
  auto currmove_lines = [&](const char* go) {
    size_t mark = engine.out.size();
    EXPECT_TRUE(engine.send(std::string("setoption name Search value strong\nposition fen ") +
                            MIDDLEGAME + "\n" + go + "\n"));
    std::vector<std::string> found;
    for (const std::string& l : lines_until_bestmove(engine, mark))
      if (l.find(" currmove ") != std::string::npos) found.push_back(l);
    return found;
  };
  EXPECT_EQ(currmove_lines("go movetime 500"), std::vector<std::string>());
  const std::vector<std::string> lines = currmove_lines("go movetime 3000");
  EXPECT_FALSE(lines.empty());
  ensure_engine_ready();
  ASSERT_EQ(read_fen(MIDDLEGAME), 1);
  for (const std::string& l : lines) {
    const size_t at = l.find(" currmove ") + 10;
    EXPECT_GE(info_field(l, "currmovenumber"), 1) << l;
    Move m;
    EXPECT_EQ(parse_move(l.substr(at, l.find(' ', at) - at).c_str(), &m), 1) << l;
  }
  read_fen(START_FEN);
}

// "go ponder" searches until "ponderhit" or "stop" and never answers before: with no
// "ponderhit" for three seconds it prints nothing but info lines; "ponderhit" makes it a search
// under the clock it was given, counted from its start, and "stop" ends it at once. A ponder
// search that has ended by itself answers only once told. The best move names the reply it
// expects.
TEST_F(UciSession, PonderSearchesUntilPonderhitOrStop) {
  EXPECT_NE(engine.out.find("option name Ponder type check default false\n"), std::string::npos);
  ASSERT_TRUE(send_and_wait("setoption name Ponder value true\nisready\n", "readyok\n"));
  for (const char* search : {"classic", "strong"}) {
    SCOPED_TRACE(search);
    size_t mark = engine.out.size();
    ASSERT_TRUE(engine.send(std::string("setoption name Search value ") + search +
                            "\nposition fen " + MIDDLEGAME +
                            "\ngo ponder wtime 10000 btime 10000\n"));
    engine.wait_until([] { return false; }, 3000);  // reads what comes meanwhile
    std::vector<std::string> lines = lines_from(mark);
    ASSERT_FALSE(lines.empty());
    for (const std::string& l : lines) EXPECT_EQ(l.rfind("info ", 0), 0u) << l;
    const Clock::time_point hit = Clock::now();
    mark = engine.out.size();
    ASSERT_TRUE(engine.send("ponderhit\n"));
    lines = lines_until_bestmove(engine, mark);
    EXPECT_LT(ms_since(hit), 2000);  // three seconds spent of a share of ten
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().find(" ponder "), 13u) << lines.back();

    mark = engine.out.size();
    ASSERT_TRUE(engine.send("go ponder wtime 10000 btime 10000\n"));
    usleep(300 * 1000);
    const Clock::time_point stopped = Clock::now();
    ASSERT_TRUE(engine.send("stop\n"));
    lines_until_bestmove(engine, mark);
    EXPECT_LT(ms_since(stopped), 2000);
  }
  // A "ponderhit" or "stop" that arrives before the search has begun is meant for it.
  for (const char* after : {"ponderhit", "stop"}) {
    SCOPED_TRACE(after);
    size_t mark = engine.out.size();
    ASSERT_TRUE(engine.send(std::string("position fen ") + MIDDLEGAME +
                            "\ngo ponder wtime 2000 btime 2000\n" + after + "\n"));
    EXPECT_FALSE(lines_until_bestmove(engine, mark).empty());
  }
  size_t infinite_mark = engine.out.size();
  ASSERT_TRUE(engine.send("go infinite\nstop\n"));
  EXPECT_FALSE(lines_until_bestmove(engine, infinite_mark).empty());
  // A mate in one found at depth 2: the ponder search is over, its answer waits.
  size_t mark = engine.out.size();
  ASSERT_TRUE(
      engine.send("position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - -\ngo ponder depth 2 wtime "
                  "10000 btime 10000\n"));
  engine.wait_until([] { return false; }, 500);
  EXPECT_EQ(engine.out.find("bestmove", mark), std::string::npos) << engine.out.substr(mark);
  ASSERT_TRUE(engine.send("ponderhit\n"));
  std::vector<std::string> lines = lines_until_bestmove(engine, mark);
  EXPECT_EQ(lines.back(), "bestmove a1a8");
  EXPECT_EQ(engine.err, "");
}

// MultiPV 3: at each depth three lines of distinct first moves, numbered 1 to 3, in both
// searches; the best move is the first move of line 1. Back at 1 the lines carry no number.
TEST_F(UciSession, MultipvGivesLinesOfDistinctFirstMovesAtEachDepth) {
  for (const char* search : {"classic", "strong"}) {
    SCOPED_TRACE(search);
    size_t mark = engine.out.size();
    ASSERT_TRUE(
        engine.send(std::string("setoption name MultiPV value 3\nsetoption name Search value ") +
                    search + "\nposition fen " + MIDDLEGAME + "\ngo depth 6\n"));
    std::vector<std::string> lines = lines_until_bestmove(engine, mark);
    std::map<long long, std::map<long long, std::string>> firsts;  // depth -> line -> move
    std::string line_one;
    for (const std::string& l : lines) {
      if (l.rfind("info depth ", 0) != 0 || l.find(" pv ") == std::string::npos) continue;
      const long long k = info_field(l, "multipv");
      ASSERT_GE(k, 1) << l;
      ASSERT_LE(k, 3) << l;
      firsts[info_field(l, "depth")][k] = first_pv_move(l);
      if (k == 1) line_one = first_pv_move(l);
    }
    ASSERT_EQ(firsts.rbegin()->first, 6);
    for (const auto& [depth, at_depth] : firsts) {
      SCOPED_TRACE(depth);
      ASSERT_EQ(at_depth.size(), 3u);
      std::set<std::string> distinct;
      for (const auto& [k, move] : at_depth) distinct.insert(move);
      EXPECT_EQ(distinct.size(), 3u);
    }
    EXPECT_EQ(lines.back().substr(9, 4), line_one);
  }
  size_t mark = engine.out.size();
  ASSERT_TRUE(engine.send("setoption name MultiPV value 1\ngo depth 4\n"));
  for (const std::string& l : lines_until_bestmove(engine, mark))
    EXPECT_EQ(l.find("multipv"), std::string::npos) << l;
}

// After "ucinewgame" the strong search starts afresh: the same search as in a new process, node
// for node, where the table it kept would have cut the second search short.
TEST_F(UciSession, UcinewgameMakesTheStrongSearchStartAfresh) {
  auto final_nodes = [&](const std::string& lines) {
    size_t mark = engine.out.size();
    EXPECT_TRUE(engine.send(lines));
    std::vector<std::string> seen = lines_until_bestmove(engine, mark);
    return seen.size() >= 2 ? info_field(seen[seen.size() - 2], "nodes") : -1;
  };
  const std::string search = std::string("position fen ") + MIDDLEGAME + "\ngo depth 8\n";
  const long long fresh = final_nodes(
      "setoption name Learning value false\nsetoption name Search value strong\n" + search);
  ASSERT_GT(fresh, 0);
  EXPECT_LT(final_nodes(search), fresh);  // the kept table
  EXPECT_EQ(final_nodes("ucinewgame\n" + search), fresh);
}

// Both front ends run the same search: at a fixed depth the same lines with the same node
// counts, and the same move. UCI adds one last line before its best move: the final depth with
// the final node count and the line played.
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
    if (l.rfind("bestmove ", 0) == 0) uci_move = l.substr(9, l.find(' ', 9) - 9);
  }
  ASSERT_FALSE(from_xboard.empty()) << xboard.out;
  ASSERT_EQ(from_uci.size(), from_xboard.size() + 1) << uci.out;
  const std::string final_line = from_uci.back();
  from_uci.pop_back();
  EXPECT_EQ(from_uci, from_xboard);
  EXPECT_EQ(final_line.rfind("7 ", 0), 0u) << final_line;
  EXPECT_GE(strtoull(final_line.c_str() + 2, nullptr, 10),
            strtoull(from_xboard.back().c_str() + 2, nullptr, 10));
  EXPECT_EQ(final_line.substr(final_line.rfind(' ') + 1), uci_move);
  EXPECT_EQ(uci_move, xboard_move);
  EXPECT_NE(from_xboard.back().rfind("7 ", 0), std::string::npos) << from_xboard.back();
  remove_tree(dir);
  remove_tree(dir2);
}

}  // namespace
