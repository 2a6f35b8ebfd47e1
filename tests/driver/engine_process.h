// Runs the built engine as a child process through pipes, as a GUI does, in a scratch working
// directory that holds a symbolic link to the executable. The engine takes its directory from the
// path it was started by, so its about file, learned book and log all land in the scratch
// directory and never in the build or source tree.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/test_common.h"

// Creates a scratch directory with "velmora" linked to the built engine and returns its path.
std::string make_engine_dir(const char* tag);

// The user the tests start the engine as when it must run as an ordinary user (file permissions
// bind it): the current user, or "nobody" when the tests run as root. False when there is none.
bool ordinary_user(unsigned* uid, unsigned* gid);
// Gives the whole tree at path to that user (a no-op for an ordinary user); false on failure.
bool hand_to_ordinary_user(const std::string& path);

// How a child engine is set up between fork and exec: the program, its argument 0, its working
// directory, the user it becomes (exit 125 when it cannot), a cap on its address space (> 0) and
// whether it asks to be traced by its parent (x86-64 only).
struct ChildSetup {
  std::string program;
  std::string arg0;
  std::string cwd;
  bool change_user = false;
  unsigned uid = 0;
  unsigned gid = 0;
  long memory_limit_bytes = 0;
  bool traced = false;
};
// Forks a child whose standard input, output and error are pipes[0][0], pipes[1][1] and
// pipes[2][1] (the child closes all six ends after taking them) and execs the program in it.
// Returns the child's pid to the parent, or -1 when the fork failed; the parent keeps its ends.
int spawn_engine_child(const ChildSetup& setup, int pipes[3][2]);

struct EngineProcess {
  // Set before start() to depart from the defaults: the program to start (dir/velmora), its
  // argument 0 (the program's path), its working directory (dir), and whether it runs as the
  // ordinary user above rather than as the tests' own user.
  std::string exe;
  std::string argv0;
  std::string work_dir;
  bool as_ordinary_user = false;

  int pid = -1;
  int in_fd = -1;
  int out_fd = -1;
  int err_fd = -1;
  std::string out;  // everything read from standard output so far
  std::string err;  // everything read from standard error so far
  int exit_code = -1;

  // Starts dir/velmora (or exe) with dir (or work_dir) as working directory. memory_limit_bytes
  // > 0 caps the child's address space before it starts. The child exits with 125 when it cannot
  // become the ordinary user.
  bool start(const std::string& dir, long memory_limit_bytes = 0);
  // Writes text to the engine's input, reading its output meanwhile so neither side blocks.
  bool send(const std::string& text, int timeout_ms = 60000);
  // Reads output until standard output holds needle at or after position from; false on timeout
  // or when the engine closes its output first.
  bool wait_for_output(const std::string& needle, size_t from, int timeout_ms);
  // Reads output until done() holds; false on timeout or when the engine closes both outputs.
  bool wait_until(const std::function<bool()>& done, int timeout_ms);
  // Closes the input, reads both outputs to their end and waits for the exit. Returns the exit
  // status, or -1 when the engine had to be killed after timeout_ms or died from a signal.
  int finish(int timeout_ms);
  ~EngineProcess();

 private:
  bool pump(int timeout_ms, bool want_write, const char** data, size_t* left);
  bool out_open = true;
  bool err_open = true;
};

// One whole session: start, send input, close input, collect everything.
struct SessionResult {
  std::string out;
  std::string err;
  int exit_code;
};
SessionResult run_session(const std::string& dir, const std::string& input,
                          int timeout_ms = 120000);

// Lines of a text, without their newlines (a last line without newline counts too).
std::vector<std::string> split_lines(const std::string& text);

// What an XBoard GUI sends first; the engine answers with its feature lines.
inline const char* const XBOARD_HELLO = "xboard\nprotover 2\n";

// A quiet middlegame out of the opening book: every search there runs its full budget.
inline const char* const MIDDLEGAME =
    "r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2PP1N2/PP3PPP/RNBQ1RK1 w - - 0 7";

using Clock = std::chrono::steady_clock;

// Milliseconds since start.
inline long ms_since(Clock::time_point start) {
  return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}
