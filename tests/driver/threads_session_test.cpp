// The strong search's threads through the executable, as GUIs set them: UCI's Threads option and
// XBoard's "cores", the threads the process then has, and a threaded search that answers a legal
// move and ends every thread at once on "stop", "?", "quit", the end of input and SIGTERM.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "driver/driver.h"
#include "engine_process.h"
#include "engine_setup.h"
#include "position/fen.h"
#include "position/movegen.h"
#include "position/notation.h"
#include "search/threads.h"

namespace {

// How long an answer to "stop" may take here: far above what it takes (a few milliseconds, the
// next look at the input of the main thread and of each helper at its table of nodes), so that
// a loaded machine or a sanitizer build does not make the test fail; the figure is printed.
constexpr long STOP_BOUND_MS = 2000;

int machine_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n < 1 ? 1 : (int)n;
}

// The strong search's threads of the process now: the main thread and the helpers, which name
// themselves (a sanitizer's own thread is not counted).
int thread_count(int pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(path.c_str());
  if (!d) return -1;
  int n = 1;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (read_file(path + "/" + e->d_name + "/comm") == std::string(HELPER_THREAD_NAME) + "\n") n++;
  }
  closedir(d);
  return n;
}

// Whether text is a legal move in the position fen.
bool legal_in(const char* fen, const std::string& text) {
  ensure_engine_ready();
  if (!read_fen(fen)) return false;
  Move move;
  const bool legal = parse_move(text.c_str(), &move) == 1;
  read_fen(START_FEN);
  return legal;
}

class ThreadsSession : public testing::Test {
 protected:
  std::string dir;
  EngineProcess engine;
  int base_threads = 0;  // 1: the main thread alone

  void start(bool uci) {
    ASSERT_STRNE(VELMORA_EXE, "") << "the engine is not built";
    dir = make_engine_dir("threads");
    ASSERT_FALSE(dir.empty());
    write_file(dir + "/readme_2_11", ABOUT_BANNER);
    ASSERT_TRUE(engine.start(dir));
    if (uci) {
      ASSERT_TRUE(send_and_wait("uci\n", "uciok\n"));
      ASSERT_TRUE(send_and_wait("setoption name Search value strong\nisready\n", "readyok\n"));
    } else {
      ASSERT_TRUE(send_and_wait(XBOARD_HELLO, "feature done=1\n"));
      ASSERT_TRUE(send_and_wait("option Search=strong\nping 1\n", "pong 1\n"));
    }
    base_threads = thread_count(engine.pid);
    ASSERT_GE(base_threads, 1);
  }
  void TearDown() override {
    if (engine.pid > 0) engine.finish(30000);
    if (!dir.empty()) remove_tree(dir);
  }
  bool send_and_wait(const std::string& lines, const std::string& needle, int timeout_ms = 30000) {
    const size_t mark = engine.out.size();
    return engine.send(lines) && engine.wait_for_output(needle, mark, timeout_ms);
  }
  // Sends the line and returns the milliseconds until `needle` follows it, -1 if it does not.
  long answer_ms(const std::string& line, const std::string& needle) {
    const size_t mark = engine.out.size();
    const Clock::time_point sent = Clock::now();
    if (!engine.send(line) || !engine.wait_for_output(needle, mark, 30000)) return -1;
    return ms_since(sent);
  }
  // The word after `prefix` in the last line that starts with it.
  std::string word_after(const std::string& prefix) const {
    const size_t at = engine.out.rfind(prefix);
    if (at == std::string::npos) return "";
    const size_t from = at + prefix.size();
    return engine.out.substr(from, engine.out.find_first_of(" \n", from) - from);
  }
};

TEST_F(ThreadsSession, UciThreadsOptionSetsTheThreadsTheProcessHas) {
  start(true);
  const int most = machine_threads();
  EXPECT_NE(engine.out.find("option name Threads type spin default 1 min 1 max " +
                            std::to_string(most) + "\n"),
            std::string::npos);
  const int four = most < 4 ? most : 4;
  ASSERT_TRUE(send_and_wait("setoption name Threads value 4\nisready\n", "readyok\n"));
  EXPECT_EQ(thread_count(engine.pid), base_threads + four - 1);
  // 64: cut to the machine's processors, and said.
  const int many = most < 64 ? most : 64;
  const size_t mark = engine.out.size();
  ASSERT_TRUE(send_and_wait("setoption name Threads value 64\nisready\n", "readyok\n"));
  if (many < 64) {
    EXPECT_NE(engine.out.find("info string Threads 64: " + std::to_string(many) + " in use (1 to " +
                                  std::to_string(most) + " here)\n",
                              mark),
              std::string::npos)
        << engine.out.substr(mark);
  }
  EXPECT_EQ(thread_count(engine.pid), base_threads + many - 1);
  // Back to one: nothing is left running, and a search still answers.
  ASSERT_TRUE(send_and_wait("setoption name Threads value 1\nisready\n", "readyok\n"));
  EXPECT_EQ(thread_count(engine.pid), base_threads);
  ASSERT_TRUE(
      send_and_wait(std::string("position fen ") + MIDDLEGAME + "\ngo depth 6\n", "bestmove "));
  EXPECT_EQ(engine.err, "");
}

// "stop" during a threaded search: the best move of the position at once, every helper parked
// again (the process has the same threads), and the same after "go" with a clock; then "quit"
// during a search ends the process at once, and so does the end of input.
TEST_F(ThreadsSession, UciStopAndQuitEndEveryThreadAtOnce) {
  start(true);
  const int four = machine_threads() < 4 ? machine_threads() : 4;
  ASSERT_TRUE(send_and_wait("setoption name Threads value 4\nisready\n", "readyok\n"));
  for (const char* go : {"go infinite\n", "go wtime 600000 btime 600000\n"}) {
    SCOPED_TRACE(go);
    ASSERT_TRUE(send_and_wait(std::string("position fen ") + MIDDLEGAME + "\n" + go, "depth 7 "));
    const long ms = answer_ms("stop\n", "bestmove ");
    printf("[ threads ] %d threads, stop to bestmove: %ld ms\n", four, ms);
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, STOP_BOUND_MS);
    EXPECT_TRUE(legal_in(MIDDLEGAME, word_after("bestmove "))) << word_after("bestmove ");
    ASSERT_TRUE(send_and_wait("isready\n", "readyok\n"));
    EXPECT_EQ(thread_count(engine.pid), base_threads + four - 1);
  }
  ASSERT_TRUE(
      send_and_wait(std::string("position fen ") + MIDDLEGAME + "\ngo infinite\n", "depth 7 "));
  const Clock::time_point sent = Clock::now();
  ASSERT_TRUE(engine.send("quit\n"));
  EXPECT_EQ(engine.finish(30000), 0);
  const long quit_ms = ms_since(sent);
  printf("[ threads ] %d threads, quit to exit: %ld ms\n", four, quit_ms);
  EXPECT_LT(quit_ms, STOP_BOUND_MS);
  EXPECT_EQ(engine.err, "");
}

TEST_F(ThreadsSession, XboardCoresAndMoveNow) {
  start(false);
  EXPECT_NE(engine.out.find(" smp=1"), std::string::npos);
  const int most = machine_threads();
  const int three = most < 3 ? most : 3;
  ASSERT_TRUE(send_and_wait("cores 3\nping 2\n", "pong 2\n"));
  EXPECT_EQ(thread_count(engine.pid), base_threads + three - 1);
  // What is not a count is refused with a line that says so, and changes nothing.
  for (const char* bad : {"cores 0", "cores -1", "cores abc", "cores 2x", "cores"}) {
    SCOPED_TRACE(bad);
    const size_t mark = engine.out.size();
    ASSERT_TRUE(send_and_wait(std::string(bad) + "\nping 3\n", "pong 3\n"));
    EXPECT_NE(engine.out.find("Error (cores takes a number of threads from 1 to " +
                                  std::to_string(most) + "): " + bad + "\n",
                              mark),
              std::string::npos)
        << engine.out.substr(mark);
    EXPECT_EQ(thread_count(engine.pid), base_threads + three - 1);
  }
  // "?" during a threaded search: its move at once.
  ASSERT_TRUE(
      send_and_wait(std::string("post\nst 60\nsetboard ") + MIDDLEGAME + "\ngo\n", "\n 7 "));
  const long ms = answer_ms("?\n", "move ");
  printf("[ threads ] %d threads, ? to move: %ld ms\n", three, ms);
  EXPECT_GE(ms, 0);
  EXPECT_LT(ms, STOP_BOUND_MS);
  EXPECT_TRUE(legal_in(MIDDLEGAME, word_after("\nmove "))) << word_after("\nmove ");
  ASSERT_TRUE(send_and_wait("ping 4\n", "pong 4\n"));
  EXPECT_EQ(thread_count(engine.pid), base_threads + three - 1);
  ASSERT_TRUE(send_and_wait("cores 1\nping 5\n", "pong 5\n"));
  EXPECT_EQ(thread_count(engine.pid), base_threads);
  EXPECT_EQ(engine.err, "");
}

// SIGTERM and the end of input during a threaded search end the process at once, with the
// learned book written.
TEST_F(ThreadsSession, SigtermAndEndOfInputDuringAThreadedSearch) {
  for (int how = 0; how < 2; how++) {
    SCOPED_TRACE(how == 0 ? "SIGTERM" : "end of input");
    if (how == 1) {
      engine.~EngineProcess();
      new (&engine) EngineProcess();
      remove_tree(dir);
    }
    start(false);
    ASSERT_TRUE(send_and_wait("cores 4\nping 1\n", "pong 1\n"));
    ASSERT_TRUE(
        send_and_wait(std::string("post\nst 60\nsetboard ") + MIDDLEGAME + "\ngo\n", "\n 7 "));
    const Clock::time_point sent = Clock::now();
    int status;
    if (how == 0) {
      ASSERT_EQ(kill(engine.pid, SIGTERM), 0);
      status = engine.finish(30000);
    } else {
      status = engine.finish(30000);  // closes the input
    }
    const long ms = ms_since(sent);
    printf("[ threads ] %s to exit: %ld ms\n", how == 0 ? "SIGTERM" : "end of input", ms);
    EXPECT_EQ(status, 0);
    EXPECT_LT(ms, STOP_BOUND_MS);
    EXPECT_TRUE(file_exists(dir + "/learnch_p_100.dat"));
    EXPECT_EQ(engine.err, "");
  }
}

}  // namespace
