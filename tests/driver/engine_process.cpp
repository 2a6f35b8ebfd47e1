// Child-process plumbing for the protocol tests.
#include "engine_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Starts a program with pipes on its three standard streams and drives it from one thread. start()
// fills a ChildSetup, forks through spawn_engine_child() and keeps the parent's pipe ends. After
// that, send(), the two wait methods and finish() all loop on pump(), which moves bytes and
// updates out, err and the two open flags. finish() must come last because it closes the
// descriptors and clears pid; run_session() shows the whole order.
std::string make_engine_dir(const char* tag) {
  std::string dir = make_scratch_dir(tag);
  if (dir.empty()) return dir;
  if (symlink(VELMORA_EXE, (dir + "/velmora").c_str()) != 0) return "";
  return dir;
}

bool ordinary_user(unsigned* uid, unsigned* gid) {
  if (geteuid() != 0) {
    *uid = geteuid();
    *gid = getegid();
    return true;
  }
  // Root bypasses file permissions, so another account is needed; one with uid 0 would bypass them
  // too and is refused.
  const struct passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr || nobody->pw_uid == 0) return false;
  *uid = nobody->pw_uid;
  *gid = nobody->pw_gid;
  return true;
}

bool hand_to_ordinary_user(const std::string& path) {
  unsigned uid = 0, gid = 0;
  if (!ordinary_user(&uid, &gid)) return false;
  if (geteuid() != 0) return true;
  // The path stands between single quotes in a shell command, so it must not contain one itself.
  std::string cmd = "chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " '" + path +
                    "'";
  return system(cmd.c_str()) == 0;
}

int spawn_engine_child(const ChildSetup& setup, int pipes[3][2]) {
  int pid = fork();
  if (pid != 0) return pid;
  dup2(pipes[0][0], 0);
  dup2(pipes[1][1], 1);
  dup2(pipes[2][1], 2);
  for (int i = 0; i < 3; i++) {
    // The child must drop its copy of its own input's write end, or it would never see end of file
    // after the parent closes in_fd.
    close(pipes[i][0]);
    close(pipes[i][1]);
  }
  // Groups go first: once setuid() has given up root, the other two calls would no longer be
  // permitted.
  if (setup.change_user &&
      (setgroups(0, nullptr) != 0 || setgid(setup.gid) != 0 || setuid(setup.uid) != 0)) {
    _exit(125);
  }
  if (chdir(setup.cwd.c_str()) != 0) _exit(126);
  if (setup.memory_limit_bytes > 0) {
    struct rlimit limit = {(rlim_t)setup.memory_limit_bytes, (rlim_t)setup.memory_limit_bytes};
    setrlimit(RLIMIT_AS, &limit);
  }
#if defined(__x86_64__)
  if (setup.traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
#endif
  execl(setup.program.c_str(), setup.arg0.c_str(), (char*)nullptr);
  _exit(127);
}

bool EngineProcess::start(const std::string& dir, long memory_limit_bytes) {
  int pipes[3][2];
  if (pipe(pipes[0]) || pipe(pipes[1]) || pipe(pipes[2])) return false;
  ChildSetup setup;
  setup.program = exe.empty() ? dir + "/velmora" : exe;
  setup.arg0 = argv0.empty() ? setup.program : argv0;
  setup.cwd = work_dir.empty() ? dir : work_dir;
  setup.change_user = as_ordinary_user && geteuid() == 0;
  if (setup.change_user && !ordinary_user(&setup.uid, &setup.gid)) return false;
  setup.memory_limit_bytes = memory_limit_bytes;
  pid = spawn_engine_child(setup, pipes);
  if (pid < 0) return false;
  // While the parent held these write ends, reads of the child's output could never reach end of
  // file, and finish() would wait until its deadline.
  close(pipes[0][0]);
  close(pipes[1][1]);
  close(pipes[2][1]);
  in_fd = pipes[0][1];
  out_fd = pipes[1][0];
  err_fd = pipes[2][0];
  // POLLOUT promises only some room. A blocking write of a long text could stall here while the
  // engine stalls on its own full output pipe.
  fcntl(in_fd, F_SETFL, O_NONBLOCK);
  // Writing to an engine that has exited then fails with EPIPE, which pump() handles, instead of
  // killing the test program. The setting holds for the whole process.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

// One round of poll: reads whatever the engine wrote and, when asked, writes more input.
bool EngineProcess::pump(int timeout_ms, bool want_write, const char** data, size_t* left) {
  struct pollfd fds[3];
  int n = 0;
  int out_i = -1, err_i = -1, in_i = -1;
  if (out_open) {
    fds[n] = {out_fd, POLLIN, 0};
    out_i = n++;
  }
  if (err_open) {
    fds[n] = {err_fd, POLLIN, 0};
    err_i = n++;
  }
  if (want_write && in_fd >= 0) {
    fds[n] = {in_fd, POLLOUT, 0};
    in_i = n++;
  }
  if (n == 0) return false;
  int r = poll(fds, n, timeout_ms);
  // An interrupted poll counts as a round, so the callers just loop and work out the remaining
  // time again.
  if (r < 0) return errno == EINTR;
  if (r == 0) return false;
  char buf[65536];
  // A closed pipe may report POLLHUP without POLLIN; the read then returns 0 and clears the open
  // flag.
  if (out_i >= 0 && (fds[out_i].revents & (POLLIN | POLLHUP | POLLERR))) {
    ssize_t k = read(out_fd, buf, sizeof buf);
    if (k > 0) out.append(buf, (size_t)k);
    else out_open = false;
  }
  if (err_i >= 0 && (fds[err_i].revents & (POLLIN | POLLHUP | POLLERR))) {
    ssize_t k = read(err_fd, buf, sizeof buf);
    if (k > 0) err.append(buf, (size_t)k);
    else err_open = false;
  }
  if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
    ssize_t k = write(in_fd, *data, *left);
    if (k > 0) {
      *data += k;
      *left -= (size_t)k;
    } else if (k < 0 && errno != EAGAIN) {
      *left = 0;  // the engine has closed its input: the rest is dropped
    }
  }
  return true;
}

static long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// True means nothing is left to send, which includes a rest that pump() dropped because the engine
// closed its input.
bool EngineProcess::send(const std::string& text, int timeout_ms) {
  const char* data = text.data();
  size_t left = text.size();
  long long deadline = now_ms() + timeout_ms;
  while (left > 0) {
    long long rest = deadline - now_ms();
    if (rest <= 0) return false;
    if (!pump((int)rest, true, &data, &left) && !out_open && !err_open) return false;
  }
  return true;
}

bool EngineProcess::wait_for_output(const std::string& needle, size_t from, int timeout_ms) {
  long long deadline = now_ms() + timeout_ms;
  // Each search starts again at from, so a needle split over two reads, "do" then "ne", is still
  // found.
  while (out.find(needle, from) == std::string::npos) {
    long long rest = deadline - now_ms();
    if (rest <= 0 || !out_open) return false;
    pump((int)rest, false, nullptr, nullptr);
  }
  return true;
}

bool EngineProcess::wait_until(const std::function<bool()>& done, int timeout_ms) {
  long long deadline = now_ms() + timeout_ms;
  while (!done()) {
    long long rest = deadline - now_ms();
    if (rest <= 0 || (!out_open && !err_open)) return false;
    pump((int)rest, false, nullptr, nullptr);
  }
  return true;
}

int EngineProcess::finish(int timeout_ms) {
  // A second call returns -1; the earlier status stays in exit_code.
  if (pid < 0) return -1;
  if (in_fd >= 0) {
    close(in_fd);
    in_fd = -1;
  }
  long long deadline = now_ms() + timeout_ms;
  bool killed = false;
  // Both pipes are drained before waitpid(), since a child blocked on a full pipe could not exit.
  while (out_open || err_open) {
    long long rest = deadline - now_ms();
    if (rest <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pump((int)rest, false, nullptr, nullptr);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  pid = -1;
  close(out_fd);
  close(err_fd);
  exit_code = (!killed && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return exit_code;
}

EngineProcess::~EngineProcess() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    finish(1000);
  }
}

SessionResult run_session(const std::string& dir, const std::string& input, int timeout_ms) {
  EngineProcess engine;
  SessionResult result{"", "", -1};
  if (!engine.start(dir)) return result;
  // The result is ignored because the engine may quit before reading everything. finish() gets a
  // fresh timeout_ms of its own.
  engine.send(input, timeout_ms);
  result.exit_code = engine.finish(timeout_ms);
  result.out = engine.out;
  result.err = engine.err;
  return result;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // Steps past the newline: "a\n\nb" gives "a", "" and "b", while "a\n" gives just "a" because
    // start then equals the size.
    start = end + 1;
  }
  return lines;
}
