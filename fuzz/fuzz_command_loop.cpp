// Fuzzer: the command loop fed arbitrary bytes. The input is read line by line exactly as the
// engine reads standard input (same buffer, same byte limit, so long lines arrive in pieces) and
// every line goes through the command table: moves, "go", "undo"/"redo", "setboard", the time
// commands and everything else. Searches are held to a fixed depth of two plies so that "go" and
// replies cost little. After every line the position must be consistent and the search back at
// its root.
#include "fuzz_support.h"

static fuzz::BookSnapshot startup_book;
static FILE* quiet;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::prepare();
  // The shipped book, so that book replies and the learning update of book routes take part.
  char book[1024];
  snprintf(book, sizeof book, "%s", __FILE__);
  char* slash = strrchr(book, '/');
  if (slash) snprintf(slash, sizeof book - (size_t)(slash - book), "/../data/Lorvan.bk");
  if (!freopen("/dev/null", "w", stdout)) fuzz::die("no /dev/null");
  load_text_book(book);
  fuzz::take_snapshot(&startup_book);
  snprintf(log_path, sizeof log_path, "/dev/null");
  snprintf(learned_book_path, sizeof learned_book_path, "/dev/null");
  search_depth_limit = 2;
  quiet = fopen("/dev/null", "w");
  if (!quiet) fuzz::die("no /dev/null");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 8192) return 0;
  FILE* input = fmemopen((void*)data, size, "rb");
  if (!input) return 0;

  read_fen(START_FEN);
  search_ply = 0;
  force_mode = 0;
  bad_score_count = 0;
  last_score = 0;
  last_side = 0;
  last_ply = 0;

  // The engine's error lines would flood the fuzzer's own output.
  FILE* real_stderr = stderr;
  stderr = quiet;
  while (fgets(command_line, LINE_READ_LIMIT, input)) {
    const int quit = execute_command(command_line);
    if (search_ply != 0) fuzz::die("a command left the search away from its root");
    fuzz::check_position("after a command line");
    if (quit) break;
  }
  stderr = real_stderr;
  fclose(input);

  // The game record points at book nodes: clear it before the nodes of this input go.
  read_fen(START_FEN);
  fuzz::restore_snapshot(&startup_book, false);
  return 0;
}
