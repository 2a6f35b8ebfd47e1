// The engine driven as XBoard-protocol GUIs drive it, through pipes and with pauses: lines that
// arrive while it searches, analysis, move now, thinking output on request, and the clocks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "engine_process.h"
#include "engine_setup.h"
#include "position/fen.h"
#include "position/notation.h"

namespace {

class XboardSession : public testing::Test {
 protected:
  std::string dir;
  EngineProcess engine;

  void SetUp() override {
    ASSERT_STRNE(VELMORA_EXE, "") << "the engine is not built";
    dir = make_engine_dir("xboard");
    ASSERT_FALSE(dir.empty());
    write_file(dir + "/readme_2_11", ABOUT_BANNER);
    ASSERT_TRUE(engine.start(dir));
    ASSERT_TRUE(engine.send(XBOARD_HELLO) && engine.wait_for_output("feature done=1\n", 0, 30000));
  }
  void TearDown() override {
    if (engine.pid > 0) engine.finish(30000);
    remove_tree(dir);
  }

  // A new engine process in the same directory, once the first has ended.
  void restart_engine() {
    engine.~EngineProcess();
    new (&engine) EngineProcess();
    ASSERT_TRUE(engine.start(dir));
    ASSERT_TRUE(engine.send(XBOARD_HELLO) && engine.wait_for_output("feature done=1\n", 0, 30000));
  }

  // Sends lines and waits for `needle` in the output written after them.
  bool send_and_wait(const std::string& lines, const std::string& needle, int timeout_ms = 30000) {
    size_t mark = engine.out.size();
    return engine.send(lines) && engine.wait_for_output(needle, mark, timeout_ms);
  }

  // Starts a long search on the middlegame with thinking shown, and waits until it is under way.
  void start_long_search() {
    ASSERT_TRUE(
        send_and_wait(std::string("post\nst 60\nsetboard ") + MIDDLEGAME + "\ngo\n", " 2 "));
  }

  std::vector<std::string> lines_from(size_t mark) { return split_lines(engine.out.substr(mark)); }
};

bool is_move_line(const std::string& line) { return line.rfind("move ", 0) == 0; }

// The records of a learned book file, sorted: a book that is written back unchanged may come out
// in another order of its chains.
std::vector<std::string> book_records(const std::string& bytes) {
  std::vector<std::string> records;
  size_t at = 0;
  while (at + 20 <= bytes.size()) {
    uint32_t size = 0;
    for (int k = 3; k >= 0; k--) size = size * 256 + (unsigned char)bytes[at + 16 + k];
    if (size < 20 || at + size > bytes.size()) break;
    records.push_back(bytes.substr(at, size));
    at += size;
  }
  EXPECT_EQ(at, bytes.size()) << "a learned book that does not split into records";
  std::sort(records.begin(), records.end());
  return records;
}

// "?" ends the search with the best move so far; a "ping" sent during the search is answered
// after the move, never before it.
TEST_F(XboardSession, MoveNowAndPingDuringASearch) {
  start_long_search();
  const size_t mark = engine.out.size();
  const Clock::time_point sent = Clock::now();
  ASSERT_TRUE(engine.send("ping 41\n?\n"));
  ASSERT_TRUE(engine.wait_for_output("pong 41\n", mark, 30000));
  EXPECT_LT(ms_since(sent), 20000) << "the 60-second search was not cut short";
  std::vector<std::string> lines = lines_from(mark);
  size_t move_at = lines.size(), pong_at = lines.size();
  for (size_t i = 0; i < lines.size(); i++) {
    if (is_move_line(lines[i]) && move_at == lines.size()) move_at = i;
    if (lines[i] == "pong 41") pong_at = i;
  }
  ASSERT_LT(move_at, lines.size()) << engine.out.substr(mark);
  EXPECT_LT(move_at, pong_at);
  EXPECT_EQ(engine.err, "");
}

// Lines by which the GUI leaves the game's position end the search at once without a move, and
// are then handled; a "ping" behind them is answered without a move before it.
TEST_F(XboardSession, LinesThatEndASearchWithoutAMove) {
  const char* const lines[] = {"force", "new",    "result 1-0 {White mates}",
                               "undo",  "remove", "setboard 4k3/8/8/8/8/8/8/4K3 w - -"};
  int n = 0;
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    start_long_search();
    const size_t mark = engine.out.size();
    const std::string pong = "pong " + std::to_string(++n) + "\n";
    const Clock::time_point sent = Clock::now();
    ASSERT_TRUE(engine.send(std::string(line) + "\nping " + std::to_string(n) + "\n"));
    ASSERT_TRUE(engine.wait_for_output(pong, mark, 30000));
    EXPECT_LT(ms_since(sent), 20000);
    for (const std::string& l : lines_from(mark)) EXPECT_FALSE(is_move_line(l)) << l;
  }
  // The last one was handled: the bare kings are on the board, and "go" answers at once.
  EXPECT_TRUE(send_and_wait("force\nst 1\ngo\n", "move e1"));
  EXPECT_EQ(engine.err, "");
}

// "quit" during a search ends it without a move; the learned book is still written.
TEST_F(XboardSession, QuitDuringASearchExitsAndSaves) {
  start_long_search();
  const size_t mark = engine.out.size();
  const Clock::time_point sent = Clock::now();
  ASSERT_TRUE(engine.send("quit\n"));
  EXPECT_EQ(engine.finish(30000), 0);
  EXPECT_LT(ms_since(sent), 20000);
  for (const std::string& l : lines_from(mark)) EXPECT_FALSE(is_move_line(l)) << l;
  EXPECT_TRUE(file_exists(dir + "/learnch_p_100.dat"));
}

// Thinking lines only after "post", none after "nopost"; a mate shows as 100000 + moves.
TEST_F(XboardSession, ThinkingOnlyAfterPost) {
  size_t mark = engine.out.size();
  ASSERT_TRUE(send_and_wait(std::string("st 1\nsetboard ") + MIDDLEGAME + "\ngo\n", "move "));
  ASSERT_TRUE(send_and_wait("ping 1\n", "pong 1\n"));
  std::vector<std::string> silent = lines_from(mark);
  ASSERT_EQ(silent.size(), 2u) << engine.out.substr(mark);
  EXPECT_TRUE(is_move_line(silent[0]));

  mark = engine.out.size();
  ASSERT_TRUE(send_and_wait("post\nsetboard 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - -\ngo\n",
                            "1-0 {White mates}\n"));
  std::vector<std::string> shown = lines_from(mark);
  size_t move_at = 0;
  while (move_at < shown.size() && !is_move_line(shown[move_at])) move_at++;
  ASSERT_GE(move_at, 1u) << engine.out.substr(mark);
  ASSERT_LT(move_at, shown.size());
  // "ply score time nodes line", the mate in one as 100001.
  const std::string& last = shown[move_at - 1];
  int ply = 0, score = 0, time_cs = -1;
  long long nodes = 0;
  ASSERT_EQ(sscanf(last.c_str(), "%d %d %d %lld", &ply, &score, &time_cs, &nodes), 4) << last;
  EXPECT_EQ(score, 100001) << last;
  EXPECT_GE(time_cs, 0);
  EXPECT_NE(last.find("a1a8"), std::string::npos) << last;

  mark = engine.out.size();
  ASSERT_TRUE(
      send_and_wait(std::string("nopost\nsetboard ") + MIDDLEGAME + "\ngo\nping 2\n", "pong 2\n"));
  EXPECT_EQ(lines_from(mark).size(), 2u) << engine.out.substr(mark);
  EXPECT_EQ(engine.err, "");
}

// Analysis: thinking on the position as it changes, the status line on ".", and after "exit"
// no more thinking and no move. It never plays, and it leaves the learned book as it was.
TEST_F(XboardSession, AnalysisFollowsThePositionAndChangesNothing) {
  // The learned book as a session without analysis writes it, from the shipped text book.
  ASSERT_TRUE(engine.send("quit\n"));
  ASSERT_EQ(engine.finish(30000), 0);
  remove_tree(dir + "/learnch_p_100.dat");
  write_file(dir + "/Lorvan.bk", read_file(VELMORA_SOURCE_DIR "/data/Lorvan.bk"));
  ASSERT_EQ(run_session(dir, "quit\n").exit_code, 0);  // written from the text book
  ASSERT_EQ(run_session(dir, "quit\n").exit_code, 0);  // read and written again as it is
  const std::string book_before = read_file(dir + "/learnch_p_100.dat");
  ASSERT_FALSE(book_before.empty());
  restart_engine();

  ASSERT_TRUE(send_and_wait("post\nanalyze\n", " 3 "));
  // After e2e4 the lines begin with a black move, one from the seventh or eighth rank.
  size_t mark = engine.out.size();
  ASSERT_TRUE(engine.send("e2e4\n"));
  ASSERT_TRUE(engine.wait_until(
      [&] {
        for (const std::string& l : lines_from(mark)) {
          char first[8] = "";
          int ply = 0, score = 0, time_cs = 0;
          long long nodes = 0;
          if (sscanf(l.c_str(), "%d %d %d %lld %7s", &ply, &score, &time_cs, &nodes, first) == 5 &&
              (first[1] == '7' || first[1] == '8'))
            return true;
        }
        return false;
      },
      30000))
      << engine.out.substr(mark);
  ASSERT_TRUE(send_and_wait(".\n", "stat01: "));
  ASSERT_TRUE(send_and_wait("undo\nnew\n", " 3 "));
  ASSERT_TRUE(send_and_wait("exit\nping 5\n", "pong 5\n"));
  // Nothing after the pong: the analysis is over.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  engine.wait_until([] { return false; }, 100);
  EXPECT_EQ(engine.out.substr(engine.out.find("pong 5\n")), "pong 5\n");
  for (const std::string& l : split_lines(engine.out)) EXPECT_FALSE(is_move_line(l)) << l;
  EXPECT_EQ(engine.finish(30000), 0);
  EXPECT_EQ(engine.err, "");
  const std::vector<std::string> before = book_records(book_before);
  const std::vector<std::string> after = book_records(read_file(dir + "/learnch_p_100.dat"));
  EXPECT_EQ(after.size(), before.size());
  EXPECT_TRUE(after == before) << "the analysis changed the learned book";
}

// End of input, the GUI gone, ends a game's search with its best move so far; the engine then
// writes its book and exits rather than search on for its budget.
TEST_F(XboardSession, EndOfInputEndsAGameSearchWithItsMove) {
  start_long_search();
  const size_t mark = engine.out.size();
  const Clock::time_point closed = Clock::now();
  EXPECT_EQ(engine.finish(30000), 0);
  EXPECT_LT(ms_since(closed), 20000);
  EXPECT_NE(engine.out.find("move ", mark), std::string::npos) << engine.out.substr(mark);
  EXPECT_TRUE(file_exists(dir + "/learnch_p_100.dat"));
}

// A GUI that closes the engine's output (it died, or stopped reading) while keeping its input
// open: the search ends at once, and the engine saves its book and exits as at "quit".
TEST_F(XboardSession, ClosedOutputEndsTheSearchAndTheEngine) {
  start_long_search();
  close(engine.out_fd);
  engine.out_fd = -1;
  const Clock::time_point closed = Clock::now();
  int status = -1;
  pid_t done = 0;
  while (done == 0 && ms_since(closed) < 10000) {
    done = waitpid(engine.pid, &status, WNOHANG);
    if (done == 0) usleep(10 * 1000);
  }
  if (done == 0) {
    kill(engine.pid, SIGKILL);
    waitpid(engine.pid, &status, 0);
  }
  engine.pid = -1;
  ASSERT_NE(done, 0) << "still searching 10 s after its output was closed";
  EXPECT_LT(ms_since(closed), 2000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(file_exists(dir + "/learnch_p_100.dat"));
  close(engine.in_fd);
  close(engine.err_fd);
  engine.in_fd = engine.err_fd = -1;
}

// A script that pipes in its commands means each to follow the answer before it: lines already
// waiting when a search begins do not end it.
TEST_F(XboardSession, LinesQueuedBeforeASearchWaitForIt) {
  ASSERT_TRUE(send_and_wait(
      std::string("new\nst 2\nsetboard ") + MIDDLEGAME + "\ngo\nforce\nundo\nping 3\n",
      "pong 3\n"));
  EXPECT_NE(engine.out.find("move "), std::string::npos) << engine.out;
  EXPECT_EQ(engine.err, "");
}

// A position with one legal move is analysed too: its line is shown, not nothing.
TEST_F(XboardSession, AnalysisShowsTheLineOfALoneLegalMove) {
  ASSERT_TRUE(send_and_wait("setboard 8/8/8/3Q4/8/4k3/8/4K3 b - - 5 3\npost\nanalyze\n", " e3f4 "));
  ASSERT_TRUE(send_and_wait("exit\nping 1\n", "pong 1\n"));
  EXPECT_EQ(engine.out.find("move "), std::string::npos) << engine.out;
  EXPECT_EQ(engine.err, "");
}

// End of input ends an analysis: the engine exits rather than search on.
TEST_F(XboardSession, EndOfInputEndsAnAnalysis) {
  ASSERT_TRUE(send_and_wait(std::string("setboard ") + MIDDLEGAME + "\nanalyze\n", " 3 "));
  const Clock::time_point closed = Clock::now();
  EXPECT_EQ(engine.finish(30000), 0);
  EXPECT_LT(ms_since(closed), 20000);
}

// "level" replaces "st"; "sd" caps the depth under any clock and "new" lifts the cap.
TEST_F(XboardSession, LevelAndDepthLimits) {
  const std::string setup = std::string("setboard ") + MIDDLEGAME + "\n";
  Clock::time_point start = Clock::now();
  ASSERT_TRUE(
      send_and_wait("st 60\nlevel 0 0:02 0\ntime 200\notim 200\n" + setup + "go\n", "move "));
  EXPECT_LT(ms_since(start), 20000) << "a two-second game took the 60 seconds of st";

  start = Clock::now();
  size_t mark = engine.out.size();
  ASSERT_TRUE(send_and_wait("post\nst 60\nsd 3\n" + setup + "go\n", "move "));
  EXPECT_LT(ms_since(start), 20000);
  int deepest = 0;
  for (const std::string& l : lines_from(mark)) {
    int ply = 0;
    if (sscanf(l.c_str(), "%d", &ply) == 1 && ply > deepest) deepest = ply;
  }
  EXPECT_EQ(deepest, 3) << engine.out.substr(mark);

  // After "new" the depth is free again: the same search goes past three plies.
  mark = engine.out.size();
  ASSERT_TRUE(send_and_wait("new\nst 2\n" + setup + "go\n", "move "));
  deepest = 0;
  for (const std::string& l : lines_from(mark)) {
    int ply = 0;
    if (sscanf(l.c_str(), "%d", &ply) == 1 && ply > deepest) deepest = ply;
  }
  EXPECT_GT(deepest, 3) << engine.out.substr(mark);
  EXPECT_EQ(engine.err, "");
}

// "usermove" and "playother" as a GUI that declared them sends them; "remove" takes back a
// move of each side.
TEST_F(XboardSession, UsermovePlayotherAndRemove) {
  ASSERT_TRUE(send_and_wait("new\nst 1\nforce\nusermove e2e4\nplayother\nping 1\n", "pong 1\n"));
  EXPECT_EQ(engine.out.find("move ", engine.out.find("feature done=1")), std::string::npos);
  size_t mark = engine.out.size();
  ASSERT_TRUE(send_and_wait("force\nusermove e7e5\nplayother\nusermove g1f3\n", "move "));
  ASSERT_TRUE(send_and_wait("force\nremove\nremove\nscore\n", "# 0\n")) << engine.out.substr(mark);
  EXPECT_EQ(engine.err, "");
}

}  // namespace

namespace {

// One XBoard session that sets options, then searches the middlegame to depth 6 with thinking
// shown: "depth nodes" of every thinking line, the move played and the error output.
struct DepthSixSearch {
  std::vector<std::string> lines;
  std::string move;
  std::string err;
};
DepthSixSearch search_to_depth_six(const std::string& dir, const std::string& options) {
  SessionResult r = run_session(dir, "xboard\nprotover 2\n" + options +
                                         "option Learning=0\npost\n" + "st 1000\nsd 6\nsetboard " +
                                         MIDDLEGAME + "\ngo\nping 1\n");
  DepthSixSearch s;
  s.err = r.err;
  for (const std::string& l : split_lines(r.out)) {
    int depth, score, time_cs;
    unsigned long long nodes;
    if (sscanf(l.c_str(), "%d %d %d %llu", &depth, &score, &time_cs, &nodes) == 4)
      s.lines.push_back(std::to_string(depth) + " " + std::to_string(nodes));
    if (is_move_line(l)) s.move = l.substr(5);
  }
  return s;
}

// "option Search=strong" gives another search (other node counts at the same depth, still a
// legal move) and "option Search=classic" the classic one back, node for node. A name or value
// that the features did not offer gets the error line and changes nothing. With Learning=0 no
// learned book is written at the end.
TEST(XboardOptions, SearchOptionChoosesTheSearch) {
  ASSERT_STRNE(VELMORA_EXE, "") << "the engine is not built";
  const std::string dir = make_engine_dir("xboard-options");
  ASSERT_FALSE(dir.empty());
  write_file(dir + "/readme_2_11", ABOUT_BANNER);

  const DepthSixSearch classic = search_to_depth_six(dir, "");
  const DepthSixSearch strong = search_to_depth_six(dir, "option Search=strong\n");
  const DepthSixSearch back = search_to_depth_six(dir,
                                                  "option Search=strong\noption Search=classic\n");
  const DepthSixSearch refused = search_to_depth_six(
      dir,
      "option Search=fast\noption Search=Strong\noption Search\noption Learning=2\n"
      "option Speed=1\noption\n");

  ASSERT_FALSE(classic.lines.empty());
  ASSERT_FALSE(strong.lines.empty());
  EXPECT_EQ(classic.lines.back().rfind("6 ", 0), 0u) << classic.lines.back();
  EXPECT_EQ(strong.lines.back().rfind("6 ", 0), 0u) << strong.lines.back();
  EXPECT_NE(strong.lines, classic.lines);
  EXPECT_EQ(back.lines, classic.lines);
  EXPECT_EQ(refused.lines, classic.lines);
  EXPECT_EQ(classic.err, "");
  EXPECT_EQ(strong.err, "");
  std::string six_errors;
  for (int i = 0; i < 6; i++) six_errors += "#error: option\n";
  EXPECT_EQ(refused.err, six_errors);

  ensure_engine_ready();
  ASSERT_EQ(read_fen(MIDDLEGAME), 1);
  Move m;
  EXPECT_EQ(parse_move(strong.move.c_str(), &m), 1) << strong.move;
  read_fen(START_FEN);
  EXPECT_FALSE(file_exists(dir + "/learnch_p_100.dat"));
  remove_tree(dir);
}

}  // namespace
