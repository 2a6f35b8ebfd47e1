// Start-up: the about file, the executable's directory and the file paths beside it, the order
// in which the engine's tables, hash keys, position and books are prepared, and the whole process
// through the command loop to the learned book written on the way out.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "book/regular_file.h"
#include "driver/driver.h"
#include "eval/pst.h"
#include "position/fen.h"
#include "position/tables.h"
#include "search/tt.h"

char exe_dir[EXE_DIR_SIZE];
char text_book_path[FILE_PATH_SIZE];
char learned_book_path[FILE_PATH_SIZE];
char log_path[FILE_PATH_SIZE];

const char* const ABOUT_FILE_NAME = "readme_2_11";
FILE* about_notice = stdout;

// The about file, five lines. Its byte sum is checked at every start.
static constexpr char BANNER_TEXT[] =
    "                 *** Velmora ***\n"
    "chess-engine for WinBoard(XBoard), Arena, ...\n"
    "written by the Velmora developers\n"
    "home: https://velmora-chess.example.org\n"
    "Last modified:  22.12.26\n";
const char* const ABOUT_BANNER = BANNER_TEXT;

// The sum the check yields for the banner file: every byte, plus the final end-of-file -1.
const int32_t ABOUT_FILE_SUM = 14236;

static constexpr int32_t banner_file_sum(const char* text) {
  int32_t sum = -1;
  for (; *text; ++text) sum += (unsigned char)*text;
  return sum;
}
static_assert(banner_file_sum(BANNER_TEXT) == 14236, "ABOUT_FILE_SUM must match the banner");

int about_file_sum(const char* path, int32_t* sum) {
  // A FIFO or a device never ends: only a regular file is summed, anything else counts as missing,
  // and so does a link of another user.
  FILE* f = open_regular_file_for_reading(path, "rb");
  if (!f) return 0;
  // The end-of-file test comes before each read, so the last read adds the -1 of end-of-file.
  // The sum wraps like a 32-bit register. A read error (the name is a directory, say) ends the
  // loop too, instead of spinning forever without reaching end-of-file.
  uint32_t total = 0;
  while (!feof(f)) {
    total += (uint32_t)fgetc(f);
    if (ferror(f)) break;
  }
  fclose(f);
  *sum = (int32_t)total;
  return 1;
}

void check_about_file() {
  int32_t sum = 0;
  if (about_file_sum(ABOUT_FILE_NAME, &sum) && sum == ABOUT_FILE_SUM) return;
  fputs("write new about-info\n", about_notice);
  bool foreign_link = false;
  FILE* f = open_regular_file_for_writing(ABOUT_FILE_NAME, false, &foreign_link);
  if (foreign_link || (!f && errno == ELOOP)) {
    fprintf(stderr, "# about file %s not written: %s\n", ABOUT_FILE_NAME,
            foreign_link ? "it is a link that belongs to another user"
                         : "a link was put under its name");
  }
  if (!f) return;  // the engine starts all the same
  fputs(ABOUT_BANNER, f);
  fclose(f);
}

// A directory beyond the longest path the system opens is said once; its files are then looked
// for by their bare names.
static void say_path_too_long() {
  static bool said = false;
  if (said) return;
  said = true;
  fprintf(stderr, "# the engine's directory is longer than %d bytes: using the bare file names\n",
          PATH_MAX - 1);
}

void set_exe_dir(const char* program_path) {
  exe_dir[0] = '\0';
  if (!program_path) return;
  // A backslash wins over any slash, even one that comes after it.
  const char* cut = strrchr(program_path, '\\');
  if (!cut) cut = strrchr(program_path, '/');
  if (!cut) return;
  size_t length = (size_t)(cut - program_path) + 1;
  if (length >= (size_t)EXE_DIR_SIZE) {
    say_path_too_long();
    return;
  }
  memcpy(exe_dir, program_path, length);
  exe_dir[length] = '\0';
}

// exe_dir followed by name, or the bare name when the whole does not fit.
static void form_path(char* path, const char* name) {
  int length = snprintf(path, FILE_PATH_SIZE, "%s%s", exe_dir, name);
  if (length < 0 || length >= FILE_PATH_SIZE) {
    say_path_too_long();
    snprintf(path, FILE_PATH_SIZE, "%s", name);
  }
}

void form_file_paths() {
  form_path(text_book_path, "Lorvan.bk");
  form_path(learned_book_path, "learnch_p_100.dat");
  form_path(log_path, "velmora.log");
}

int prepare_engine() {
  prepare_position_tables();
  for (int side = 0; side < 2; side++) {
    if (!tt_allocate(side)) {
      fprintf(stderr, "velmora: cannot allocate the transposition table of %s, giving up\n",
              side == 0 ? "white" : "black");
      return 0;
    }
  }
  build_piece_square_tables();
  read_fen(START_FEN);
  return 1;
}

// Standard input read as end of input once a terminating signal came: /dev/null, opened ahead.
static int null_input_fd = -1;
// The file status flags of standard output and standard error before any signal changed them.
static int output_flags[3] = {-1, -1, -1};

// SIGTERM and SIGHUP raise the flag, so a running search stops at its next clock poll, and make
// standard input read as end of input from now on: a read that is waiting returns, and so does one
// that was about to start when the signal came, and the engine leaves the command loop and writes
// its learned book as at the end of input. Output that would block from now on is dropped rather
// than waited for, so a GUI that has stopped reading cannot keep the book from being written.
// Only async-signal-safe calls here.
static void on_terminating_signal(int) {
  const int saved_errno = errno;
  stop_requested = 1;
  if (null_input_fd >= 0) dup2(null_input_fd, STDIN_FILENO);
  for (int fd = STDOUT_FILENO; fd <= STDERR_FILENO; fd++) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  }
  errno = saved_errno;
}

static void install_signal_handlers() {
  // A GUI interrupts its engines with SIGINT before moves and results; this engine has no use for
  // it. A GUI that has gone away must not kill us with SIGPIPE before the book is written.
  signal(SIGINT, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  // A limit on file sizes must not kill the engine mid-game: a write beyond it fails instead, so
  // the learned book is not saved (the old one stays, and a "#" line says so) and a log line is
  // dropped.
  signal(SIGXFSZ, SIG_IGN);
  null_input_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  for (int fd = STDOUT_FILENO; fd <= STDERR_FILENO; fd++) output_flags[fd] = fcntl(fd, F_GETFL);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_terminating_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the read or write that is waiting must return
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

// The output descriptors may be shared with the GUI or a shell: they get their flags back.
static void restore_output_flags() {
  for (int fd = STDOUT_FILENO; fd <= STDERR_FILENO; fd++) {
    if (output_flags[fd] >= 0) fcntl(fd, F_SETFL, output_flags[fd]);
  }
}

// Loads the books at start-up. Returns whether the learned book may be written at the end: not
// when it is there but could not be read (it would be replaced by less than it holds), nor when
// the text book was read only in part (the saved book would pass for complete, and the text book
// would never be read again).
static bool load_books() {
  remove_stale_save_files(learned_book_path);
  // The learned book holds everything the text book would give; a missing or damaged one sends
  // us to the text book, which adds only the positions still missing.
  if (!load_learned_book(learned_book_path)) return true;
  bool may_save = true;
  if (learned_book_status == LEARNED_BOOK_UNREADABLE) {
    fprintf(stderr, "# cannot read the learned book %s (%s): it will be left as it is\n",
            learned_book_path, strerror(learned_book_error));
    may_save = false;
  }
  if (!load_text_book(text_book_path)) {
    fprintf(stderr,
            "# the text book %s was read only in part: the learned book will not be saved\n",
            text_book_path);
    may_save = false;
  }
  return may_save;
}

// The stack the engine needs: the search's frames down to its deepest ply (about 0.7 KiB each
// over 100 plies), the quiescence search, evaluation and output below them, with room to spare.
constexpr rlim_t STACK_NEED_BYTES = 256 * 1024;

// A stack limit below the need is raised to it where the hard limit allows; otherwise the engine
// says so and does not start, rather than crash in the middle of a game. Returns whether the
// stack is enough.
static bool stack_is_enough() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) != 0) return true;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= STACK_NEED_BYTES) return true;
  if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= STACK_NEED_BYTES) {
    limit.rlim_cur = STACK_NEED_BYTES;
    if (setrlimit(RLIMIT_STACK, &limit) == 0) return true;
  }
  fprintf(stderr,
          "velmora: the stack limit of %lu KiB is below the %lu KiB the search needs, "
          "giving up (raise it with ulimit -s)\n",
          (unsigned long)(limit.rlim_cur / 1024), (unsigned long)(STACK_NEED_BYTES / 1024));
  return false;
}

int engine_main(int argc, char** argv) {
  if (!stack_is_enough()) return 1;
  // "velmora bench [depth] [classic|strong|strong-handwritten]", as engine-testing frameworks run it: the
  // benchmark, nothing else.
  if (argc > 1 && strcmp(argv[1], "bench") == 0) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    return bench_command(argc - 2, argv + 2);
  }
  install_signal_handlers();
  set_exe_dir(argc > 0 ? argv[0] : nullptr);

  // Every line must reach the GUI at once. Standard input is read by the driver's own reader.
  fflush(stdout);
  setvbuf(stdout, nullptr, _IONBF, 0);

  if (!prepare_engine()) return 1;
  apply_time_control();

  form_file_paths();
  const bool may_save = load_books();

  run_command_loop(STDIN_FILENO);

  // A damaged book goes aside before it is replaced by the records it still gave.
  if (may_save && learning_enabled)
    save_learned_book(learned_book_path, learned_book_status == LEARNED_BOOK_DAMAGED);
  if (stop_requested) restore_output_flags();
  return 0;
}
