// Signals as a GUI sends them: XBoard interrupts its engines with SIGINT before moves and results,
// and ends a match with "quit" followed at once by SIGTERM. The engine runs as a child process in
// a scratch directory holding the executable and the shipped text book.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "book/book.h"
#include "driver/driver.h"
#include "engine_process.h"
#include "engine_setup.h"
#include "position/fen.h"

namespace {

// A middle-game position the opening book does not know, so that "go" really searches.
const char* const SEARCH_FEN = "r2q1rk1/pb1nbppp/1p2pn2/2pp4/3P4/1PNBPN2/PBQ2PPP/R4RK1 w - - 0 10";

class Signals : public testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    ASSERT_STRNE(VELMORA_EXE, "") << "the engine is not built";
    dir = make_engine_dir("signals");
    ASSERT_FALSE(dir.empty());
    write_file(dir + "/readme_2_11", ABOUT_BANNER);
    ASSERT_EQ(symlink(VELMORA_SOURCE_DIR "/data/Lorvan.bk", (dir + "/Lorvan.bk").c_str()), 0);
  }
  void TearDown() override { remove_tree(dir); }

  std::string book_path() const { return dir + "/learnch_p_100.dat"; }
};

// Waits, with the engine's input still open, until it closes its outputs (it has exited) or the
// time runs out; then collects the exit status (-1 when it had to be killed or died of a signal).
int wait_for_exit(EngineProcess& engine, int timeout_ms, bool* exited_by_itself) {
  // wait_until gives up at once when both outputs close, and only at the deadline otherwise.
  auto start = std::chrono::steady_clock::now();
  engine.wait_until([] { return false; }, timeout_ms);
  auto waited = std::chrono::steady_clock::now() - start;
  *exited_by_itself = waited < std::chrono::milliseconds(timeout_ms);
  return engine.finish(1000);
}

int count_moves(const std::string& out) {
  int n = 0;
  for (const std::string& line : split_lines(out))
    if (line.rfind("move ", 0) == 0) n++;
  return n;
}

TEST_F(Signals, InterruptDuringAGameChangesNothing) {
  EngineProcess engine;
  ASSERT_TRUE(engine.start(dir));
  ASSERT_TRUE(engine.wait_for_output("feature done=1\n", 0, 30000));
  ASSERT_EQ(kill(engine.pid, SIGINT), 0);  // idle, as before the opponent's first move
  ASSERT_TRUE(engine.send("st 1\ne2e4\n"));
  ASSERT_TRUE(engine.wait_for_output("move ", 0, 30000));
  // While a search runs, as before the opponent's move arrives.
  size_t mark = engine.out.size();
  ASSERT_TRUE(engine.send(std::string("setboard ") + SEARCH_FEN + "\nst 2\ngo\n"));
  usleep(300 * 1000);
  ASSERT_EQ(kill(engine.pid, SIGINT), 0);
  ASSERT_TRUE(engine.wait_for_output("move ", mark, 30000));
  ASSERT_EQ(kill(engine.pid, SIGINT), 0);  // as before "result"
  ASSERT_TRUE(engine.send("score\nquit\n"));
  EXPECT_EQ(engine.finish(30000), 0);
  EXPECT_EQ(count_moves(engine.out), 2) << engine.out;
  EXPECT_NE(engine.out.find("\n# "), std::string::npos) << "the score after the signals";
  EXPECT_EQ(engine.err, "");
}

TEST_F(Signals, TerminateWhileIdleWritesTheSameBookAsQuit) {
  // The book written on "quit" is the reference.
  SessionResult quit_session = run_session(dir, "quit\n");
  ASSERT_EQ(quit_session.exit_code, 0);
  const std::string quit_book = read_file(book_path());
  ASSERT_GT(quit_book.size(), 1000u) << "the text book gives a learned book";
  ASSERT_EQ(unlink(book_path().c_str()), 0);

  for (int sig : {SIGTERM, SIGHUP}) {
    EngineProcess engine;
    ASSERT_TRUE(engine.start(dir));
    ASSERT_TRUE(engine.wait_for_output("feature done=1\n", 0, 30000));
    usleep(100 * 1000);  // the engine is now waiting for its next line
    ASSERT_EQ(kill(engine.pid, sig), 0);
    bool exited = false;
    EXPECT_EQ(wait_for_exit(engine, 20000, &exited), 0) << "signal " << sig;
    EXPECT_TRUE(exited) << "signal " << sig << ": still running with its input open";
    EXPECT_EQ(read_file(book_path()), quit_book) << "signal " << sig;
    ASSERT_EQ(unlink(book_path().c_str()), 0);
  }
}

TEST_F(Signals, TerminateDuringASearchStopsItAndKeepsItsResult) {
  EngineProcess engine;
  ASSERT_TRUE(engine.start(dir));
  ASSERT_TRUE(engine.wait_for_output("feature done=1\n", 0, 30000));
  size_t mark = engine.out.size();
  // A budget far beyond the wait below: only the signal can end this search in time.
  ASSERT_TRUE(engine.send(std::string("setboard ") + SEARCH_FEN + "\nst 600\ngo\n"));
  // The first thinking line shows that the search is running.
  ASSERT_TRUE(engine.wait_for_output(" 2 ", mark, 30000));
  ASSERT_EQ(kill(engine.pid, SIGTERM), 0);
  bool exited = false;
  EXPECT_EQ(wait_for_exit(engine, 60000, &exited), 0);
  EXPECT_TRUE(exited) << "the search went on after SIGTERM";
  EXPECT_EQ(count_moves(engine.out.substr(mark)), 1) << "the stopped search still answers";

  // The learned book is whole and holds the stopped search's result for its root position.
  ensure_engine_ready();
  EXPECT_FALSE(load_learned_book(book_path().c_str())) << "damaged or missing learned book";
  ASSERT_EQ(read_fen(SEARCH_FEN), 1);
  const BookNode* root = find_book_node();
  ASSERT_NE(root, nullptr) << "the searched position is not in the learned book";
  EXPECT_GE(root->depth, 2);
  ASSERT_EQ(read_fen(START_FEN), 1);
}

}  // namespace
