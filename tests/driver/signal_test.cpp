// Signals as a GUI sends them: XBoard interrupts its engines with SIGINT before moves and results,
// and ends a match with "quit" followed at once by SIGTERM. The engine runs as a child process in
// a scratch directory holding the executable and the shipped text book.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#endif

#include <cerrno>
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

  std::string learned_path() const { return dir + "/learnch_p_100.dat"; }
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
  ASSERT_TRUE(engine.send(XBOARD_HELLO) && engine.wait_for_output("feature done=1\n", 0, 30000));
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
  const std::string quit_book = read_file(learned_path());
  ASSERT_GT(quit_book.size(), 1000u) << "the text book gives a learned book";
  ASSERT_EQ(unlink(learned_path().c_str()), 0);

  for (int sig : {SIGTERM, SIGHUP}) {
    EngineProcess engine;
    ASSERT_TRUE(engine.start(dir));
    ASSERT_TRUE(engine.send(XBOARD_HELLO) && engine.wait_for_output("feature done=1\n", 0, 30000));
    usleep(100 * 1000);  // the engine is now waiting for its next line
    ASSERT_EQ(kill(engine.pid, sig), 0);
    bool exited = false;
    EXPECT_EQ(wait_for_exit(engine, 20000, &exited), 0) << "signal " << sig;
    EXPECT_TRUE(exited) << "signal " << sig << ": still running with its input open";
    EXPECT_EQ(read_file(learned_path()), quit_book) << "signal " << sig;
    ASSERT_EQ(unlink(learned_path().c_str()), 0);
  }
}

// The engine as a child with its three standard streams on pipes whose other ends the test holds.
// Unlike EngineProcess nothing reads its output unless asked, and the test keeps the write end of
// its standard output too, to fill that pipe as a GUI that has stopped reading leaves it.
struct RawEngine {
  pid_t pid = -1;
  int in_fd = -1;         // engine's standard input, never closed while it runs
  int out_fd = -1;        // read end of its standard output
  int out_write_fd = -1;  // the test's copy of the write end
  int err_fd = -1;

  bool start(const std::string& dir, bool traced) {
    int pipes[3][2];
    if (pipe(pipes[0]) || pipe(pipes[1]) || pipe(pipes[2])) return false;
    ChildSetup setup;
    setup.program = dir + "/velmora";
    setup.arg0 = setup.program;
    setup.cwd = dir;
    setup.traced = traced;
    pid = spawn_engine_child(setup, pipes);
    if (pid < 0) return false;
    close(pipes[0][0]);
    close(pipes[2][1]);
    in_fd = pipes[0][1];
    out_fd = pipes[1][0];
    out_write_fd = pipes[1][1];
    err_fd = pipes[2][0];
    for (int fd : {out_fd, err_fd}) fcntl(fd, F_SETFL, O_NONBLOCK);
    return true;
  }

  // Reads what is there on fd into text.
  static void drain(int fd, std::string* text) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text->append(buf, (size_t)n);
  }

  // Waits for the exit, reading standard error meanwhile (and standard output when asked).
  // Returns the exit status, or -1 after a kill at the deadline or a death by signal.
  int wait_exit(int timeout_ms, bool read_output, std::string* out, std::string* err) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    while (true) {
      pid_t done = waitpid(pid, &status, WNOHANG);
      drain(err_fd, err);
      if (read_output) drain(out_fd, out);
      if (done == pid) break;
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
        return -1;
      }
      usleep(20 * 1000);
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  ~RawEngine() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    for (int fd : {in_fd, out_fd, out_write_fd, err_fd})
      if (fd >= 0) close(fd);
  }
};

#if defined(__x86_64__)
// The signal comes after the command loop has looked at its flag and before the read has started.
// The test makes that moment happen: it stops the engine as it enters its first read of standard
// input, turns that system call into nothing, sends SIGTERM, and sets the engine back to make the
// same read again, so the handler runs just before the read. The engine must still end, with its
// book written, although its input stays open and silent.
TEST_F(Signals, TerminateJustBeforeTheReadOfTheNextLineEndsTheEngine) {
  RawEngine engine;
  ASSERT_TRUE(engine.start(dir, true));
  int status = 0;
  ASSERT_EQ(waitpid(engine.pid, &status, 0), engine.pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 125) {
    engine.pid = -1;
    GTEST_SKIP() << "ptrace is not permitted here";
  }
  ASSERT_TRUE(WIFSTOPPED(status)) << "stopped at its exec";
  ASSERT_EQ(ptrace(PTRACE_SETOPTIONS, engine.pid, nullptr,
                   (void*)(long)(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)),
            0);
  bool in_call = false;
  int pass_signal = 0;
  while (true) {
    ASSERT_EQ(ptrace(PTRACE_SYSCALL, engine.pid, nullptr, (void*)(long)pass_signal), 0);
    pass_signal = 0;
    ASSERT_EQ(waitpid(engine.pid, &status, 0), engine.pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the engine ended before it read its input";
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_signal = WSTOPSIG(status);  // an ordinary signal: hand it on
      continue;
    }
    in_call = !in_call;
    if (!in_call) continue;
    struct user_regs_struct regs;
    ASSERT_EQ(ptrace(PTRACE_GETREGS, engine.pid, nullptr, &regs), 0);
    if (regs.orig_rax != SYS_read || regs.rdi != 0) continue;
    regs.orig_rax = (unsigned long long)-1;  // no system call at all
    ASSERT_EQ(ptrace(PTRACE_SETREGS, engine.pid, nullptr, &regs), 0);
    ASSERT_EQ(ptrace(PTRACE_SYSCALL, engine.pid, nullptr, nullptr), 0);
    ASSERT_EQ(waitpid(engine.pid, &status, 0), engine.pid);
    ASSERT_EQ(ptrace(PTRACE_GETREGS, engine.pid, nullptr, &regs), 0);
    regs.rax = SYS_read;  // back onto the two-byte syscall instruction, to read again
    regs.rip -= 2;
    ASSERT_EQ(ptrace(PTRACE_SETREGS, engine.pid, nullptr, &regs), 0);
    ASSERT_EQ(kill(engine.pid, SIGTERM), 0);
    ASSERT_EQ(ptrace(PTRACE_DETACH, engine.pid, nullptr, nullptr), 0);
    break;
  }
  std::string out, err;
  EXPECT_EQ(engine.wait_exit(20000, true, &out, &err), 0) << "still waiting for input";
  EXPECT_EQ(out.find("feature"), std::string::npos) << "no line named a protocol: " << out;
  EXPECT_GT(read_file(learned_path()).size(), 1000u) << "no learned book";
  EXPECT_EQ(err, "");
}
#endif

// A GUI that has stopped reading the engine's output, and then ends it with SIGTERM during a
// search: the output pipe is full, so every further line would block. The engine must still end
// promptly and write its book.
TEST_F(Signals, TerminateWhileTheGuiHasStoppedReadingStillWritesTheBook) {
  RawEngine engine;
  ASSERT_TRUE(engine.start(dir, false));
  std::string out, err;
  auto read_until = [&](const std::string& needle, size_t from) {
    for (int waited = 0; waited < 30000; waited += 10) {
      RawEngine::drain(engine.out_fd, &out);
      if (out.find(needle, from) != std::string::npos) return true;
      usleep(10 * 1000);
    }
    return false;
  };
  const std::string hello = XBOARD_HELLO;
  ASSERT_EQ(write(engine.in_fd, hello.data(), hello.size()), (ssize_t)hello.size());
  ASSERT_TRUE(read_until("feature done=1\n", 0));
  const size_t mark = out.size();
  const std::string input = std::string("post\nsetboard ") + SEARCH_FEN + "\nst 600\ngo\n";
  ASSERT_EQ(write(engine.in_fd, input.data(), input.size()), (ssize_t)input.size());
  ASSERT_TRUE(read_until(" 2 ", mark)) << "the search does not run";
  // From here on nothing is read, and the pipe is filled to the brim. The filling goes through a
  // descriptor of its own, so that the engine's end of the pipe stays as blocking as it was.
  const int filler_fd = open(("/proc/self/fd/" + std::to_string(engine.out_write_fd)).c_str(),
                             O_WRONLY | O_NONBLOCK);
  ASSERT_GE(filler_fd, 0);
  const std::string filler(4096, '.');
  while (write(filler_fd, filler.data(), filler.size()) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN);
  close(filler_fd);
  usleep(300 * 1000);
  ASSERT_EQ(kill(engine.pid, SIGTERM), 0);
  EXPECT_EQ(engine.wait_exit(30000, false, &out, &err), 0) << "blocked on its output";

  ensure_engine_ready();
  EXPECT_FALSE(load_learned_book(learned_path().c_str())) << "damaged or missing learned book";
  ASSERT_EQ(read_fen(SEARCH_FEN), 1);
  EXPECT_NE(find_book_node(), nullptr) << "the searched position is not in the learned book";
  ASSERT_EQ(read_fen(START_FEN), 1);
}

TEST_F(Signals, TerminateDuringASearchStopsItAndKeepsItsResult) {
  EngineProcess engine;
  ASSERT_TRUE(engine.start(dir));
  ASSERT_TRUE(engine.send(XBOARD_HELLO) && engine.wait_for_output("feature done=1\n", 0, 30000));
  size_t mark = engine.out.size();
  // A budget far beyond the wait below: only the signal can end this search in time.
  ASSERT_TRUE(engine.send(std::string("post\nsetboard ") + SEARCH_FEN + "\nst 600\ngo\n"));
  // The first thinking line shows that the search is running.
  ASSERT_TRUE(engine.wait_for_output(" 2 ", mark, 30000));
  ASSERT_EQ(kill(engine.pid, SIGTERM), 0);
  bool exited = false;
  EXPECT_EQ(wait_for_exit(engine, 60000, &exited), 0);
  EXPECT_TRUE(exited) << "the search went on after SIGTERM";
  EXPECT_EQ(count_moves(engine.out.substr(mark)), 1) << "the stopped search still answers";

  // The learned book is whole and holds the stopped search's result for its root position.
  ensure_engine_ready();
  EXPECT_FALSE(load_learned_book(learned_path().c_str())) << "damaged or missing learned book";
  ASSERT_EQ(read_fen(SEARCH_FEN), 1);
  const BookNode* root = find_book_node();
  ASSERT_NE(root, nullptr) << "the searched position is not in the learned book";
  EXPECT_GE(root->depth, 2);
  ASSERT_EQ(read_fen(START_FEN), 1);
}

}  // namespace
