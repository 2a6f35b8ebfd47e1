// The command loop of the XBoard protocol: one input line at a time, dispatched on its first
// token through a table of rows in a fixed order. A row's handler either handles the line or
// falls through to the later rows; a line that no row handles gets the error line with its token
// on standard error. Between lines the loop analyses while analysis mode is on; during every
// search the session core looks at what has come in meanwhile with this protocol's decision
// (xboard_input_verdict). The feature lines, the thinking lines and the status line are
// XBoard's formats and are made here.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "driver/input.h"
#include "nnue/nnue.h"
#include "position/fen.h"
#include "position/notation.h"
#include "search/line_tree.h"
#include "search/strong.h"
#include "search/threads.h"
#include "search/tt.h"

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "1.0.0"
#endif

#define VELMORA_STRINGIZE_TEXT(x) #x
#define VELMORA_STRINGIZE(x) VELMORA_STRINGIZE_TEXT(x)

const char* const ENGINE_NAME = "Velmora " VELMORA_VERSION;

// Every feature before the one "done=1": some clients stop reading at the first done=1.
static const char* const FEATURES =
    "feature myname=\"Velmora " VELMORA_VERSION
    "\" variants=\"normal\" ping=1 setboard=1"
    " playother=1 usermove=1 time=1 draw=0 sigint=0 sigterm=1 reuse=1 analyze=1 colors=0"
    " memory=1 smp=1\n";

// An option of the table as XBoard's feature: -check DEFAULT, -spin DEFAULT MIN MAX, -file (a
// path, none by default) or -combo with the choices between "///", the default first.
static void append_option_feature(const EngineOption& option, char* buf, size_t size) {
  size_t used = strlen(buf);
  used += snprintf(buf + used, size - used, "feature option=\"%s", option.name);
  if (option.kind == OPTION_CHECK) {
    used += snprintf(buf + used, size - used, " -check %d", option.default_value ? 1 : 0);
  } else if (option.kind == OPTION_SPIN) {
    used += snprintf(buf + used, size - used, " -spin %" PRId64 " %" PRId64 " %" PRId64,
                     option.default_value, option.min_value, option_largest(&option));
  } else if (option.kind == OPTION_TEXT) {
    used += snprintf(buf + used, size - used, " -file ");
  } else {
    used += snprintf(buf + used, size - used, " -combo %s", option.choices[option.default_value]);
    for (int i = 0; i < OPTION_CHOICES_MAX && option.choices[i]; i++) {
      if (i == option.default_value) continue;
      used += snprintf(buf + used, size - used, " /// %s", option.choices[i]);
    }
  }
  snprintf(buf + used, size - used, "\"\n");
}

const char* feature_lines() {
  static char lines[1024] = "";
  if (lines[0] != '\0') return lines;
  snprintf(lines, sizeof lines, "%s", FEATURES);
  for (const EngineOption& option : ENGINE_OPTIONS) {
    if (option.protocols & PROTOCOL_XBOARD) append_option_feature(option, lines, sizeof lines);
  }
  const size_t used = strlen(lines);
  snprintf(lines + used, sizeof lines - used, "feature done=1\n");
  return lines;
}

int32_t post_mode = 0;
int32_t analyzing = 0;
int32_t force_mode = 0;
int32_t depth_cap = 0;

char command_line[COMMAND_LINE_SIZE];

char* next_token(Tokenizer* tok, const char* delimiters) {
  char* p = tok->next;
  if (!p) return nullptr;
  p += strspn(p, delimiters);
  if (*p == '\0') {
    tok->next = nullptr;
    return nullptr;
  }
  char* end = p + strcspn(p, delimiters);
  if (*end == '\0') {
    tok->next = nullptr;
  } else {
    *end = '\0';
    tok->next = end + 1;
  }
  return p;
}

// Command and argument tokens are split at spaces and newlines only; tabs and carriage returns
// are ordinary characters.
static const char* const TOKEN_DELIMITERS = " \n";

enum { FALL_THROUGH = 0, HANDLED = 1, QUIT = 2 };

static int row_quit(const char*, Tokenizer*) { return QUIT; }
static int row_st(const char*, Tokenizer* tok) {
  return handle_st(next_token(tok, TOKEN_DELIMITERS));
}
static int row_time(const char*, Tokenizer* tok) {
  return handle_time(next_token(tok, TOKEN_DELIMITERS));
}
static int row_score(const char*, Tokenizer*) { return handle_score(); }
static int row_force(const char*, Tokenizer*) {
  force_mode = 1;
  return HANDLED;
}
static int row_undo(const char*, Tokenizer*) { return handle_undo(); }
static int row_redo(const char*, Tokenizer*) { return handle_redo(); }
static int row_new(const char*, Tokenizer*) {
  read_fen(START_FEN);  // the start position is always accepted
  // A new game leaves force mode and any depth limit; its clock starts again from the time
  // control in force ("st" and "level" stay until the GUI changes them).
  force_mode = 0;
  depth_cap = 0;
  engine_clock_cs = -1;
  apply_time_control();
  return HANDLED;
}
static int row_protover(const char*, Tokenizer*) {
  return HANDLED;  // the features went out at start-up, all of them before the one done=1
}
static int row_deb(const char*, Tokenizer*) {
  handle_deb();
  apply_time_control();
  return HANDLED;
}
// A position text the reader refuses falls through to the error line; a position the protocol
// calls illegal (setup_is_legal) is refused too, with the protocol's line for the user. Either
// way the game stays as it was.
static int row_setboard(const char*, Tokenizer* tok) {
  // The position text is the rest of the line up to its newline.
  const char* text = next_token(tok, "\n");
  static PositionState kept;
  kept = position_state;
  if (!text || !read_fen(text)) return FALL_THROUGH;
  if (!setup_is_legal()) {
    position_state = kept;
    printf("tellusererror Illegal position\n");
    return FALL_THROUGH;
  }
  apply_time_control();
  return HANDLED;
}
static int play_move_text(const char* token) {
  // Finding the legal moves plays and takes back each candidate at the game's current ply, which
  // wipes the history entry there; after an "undo" that entry is the move "redo" replays, so it
  // is kept aside while the text is looked up.
  const Move redo_move = move_history[game_ply];
  Move move = NULL_MOVE;
  int outcome = parse_move(token, &move) ? handle_opponent_move(move) : FALL_THROUGH;
  if (outcome == FALL_THROUGH) move_history[game_ply] = redo_move;
  return outcome;
}
static int row_move(const char* token, Tokenizer*) { return play_move_text(token); }
static int row_go(const char*, Tokenizer*) { return handle_go(); }

// ---- The protocol's other commands -----------------------------------------------------------

static void refuse_move(const char* text);

static int row_accept_silently(const char*, Tokenizer*) { return HANDLED; }
static int row_ping(const char*, Tokenizer* tok) {
  // Every earlier line is done by the time this one is read.
  const char* n = next_token(tok, TOKEN_DELIMITERS);
  if (n) {
    printf("pong %s\n", n);
  } else {
    printf("pong\n");
  }
  return HANDLED;
}
static int row_level(const char*, Tokenizer* tok) {
  const char* moves = next_token(tok, TOKEN_DELIMITERS);
  const char* base = next_token(tok, TOKEN_DELIMITERS);
  const char* increment = next_token(tok, TOKEN_DELIMITERS);
  return handle_level(moves, base, increment) ? HANDLED : FALL_THROUGH;
}
static int row_sd(const char*, Tokenizer* tok) {
  const char* depth = next_token(tok, TOKEN_DELIMITERS);
  if (!depth) return FALL_THROUGH;
  int32_t d = parse_clamped_int32(depth);
  depth_cap = d < 1 ? 0 : (d > MAX_DEPTH ? MAX_DEPTH : d);
  return HANDLED;
}
static int row_post(const char*, Tokenizer*) {
  post_mode = 1;
  return HANDLED;
}
static int row_nopost(const char*, Tokenizer*) {
  post_mode = 0;
  return HANDLED;
}
static int row_usermove(const char*, Tokenizer* tok) {
  const char* text = next_token(tok, TOKEN_DELIMITERS);
  if (text && play_move_text(text) == HANDLED) return HANDLED;
  refuse_move(text ? text : "usermove");
  return HANDLED;
}
static int row_playother(const char*, Tokenizer*) {
  force_mode = 0;  // the engine waits for the opponent's move on the side to move
  return HANDLED;
}
static int row_remove(const char*, Tokenizer*) {
  // The last two moves, one of each side; the same side stays on move.
  if (game_ply >= 2) {
    handle_undo();
    handle_undo();
  }
  return HANDLED;
}
static int row_analyze(const char*, Tokenizer*) {
  analyzing = 1;
  return HANDLED;
}
static int row_exit(const char*, Tokenizer*) {
  if (!analyzing) return FALL_THROUGH;
  analyzing = 0;
  force_mode = 1;  // as after analysis in every GUI: the engine does not move on its own
  return HANDLED;
}

// "stat01: time nodes ply mvleft mvtot mvname" of the running or last analysis.
static void print_status_line() {
  const int total = ply_list_start[1] - ply_list_start[0];
  int left = total - root_moves_taken;
  if (left < 0) left = 0;
  char text[8] = "";
  if (root_move_searched != 0) move_text(root_move_searched, text);
  const int64_t elapsed_cs = (clock_ms() - search_start_ms) / 10;
  printf("stat01: %" PRId64 " %" PRIu64 " %d %d %d %s\n", elapsed_cs, search_nodes(), root_depth,
         left, total, text);
}
// "option NAME=VALUE" for the options of the feature lines. Any other name or value falls
// through to the error line.
static int row_option(const char*, Tokenizer* tok) {
  const char* text = next_token(tok, "\n");
  if (!text) return FALL_THROUGH;
  const char* eq = strchr(text, '=');
  if (!eq) return FALL_THROUGH;
  char name[64];
  snprintf(name, sizeof name, "%.*s", (int)(eq - text), text);
  const EngineOption* option = find_option(name, PROTOCOL_XBOARD);
  if (!option || !set_option(option, eq + 1, PROTOCOL_XBOARD)) return FALL_THROUGH;
  if (option_said[0] != '\0') printf("# %s\n", option_said);
  return HANDLED;
}

// "memory N": the MiB the GUI allows the tables; the strong search uses what fits of them.
static int row_memory(const char*, Tokenizer* tok) {
  const char* megabytes = next_token(tok, TOKEN_DELIMITERS);
  if (!megabytes || megabytes[0] < '0' || megabytes[0] > '9') return FALL_THROUGH;
  tt_set_memory_mb(parse_clamped_int32(megabytes));
  return HANDLED;
}

// "cores N": the strong search's threads, as UCI's Threads option; more than the machine has are
// cut to that, and said. Anything but a whole number from 1 is refused with a line that says so,
// and the count stays.
static int row_cores(const char*, Tokenizer* tok) {
  const char* text = next_token(tok, TOKEN_DELIMITERS);
  bool number = text && text[0] >= '1' && text[0] <= '9';
  for (const char* c = text; number && *c; c++) number = *c >= '0' && *c <= '9';
  if (!number) {
    printf("Error (cores takes a number of threads from 1 to %d): cores%s%s\n", threads_most(),
           text ? " " : "", text ? text : "");
    return HANDLED;
  }
  const EngineOption* option = find_option("Threads", PROTOCOL_UCI);
  set_option(option, text, PROTOCOL_UCI);
  if (option_said[0] != '\0') printf("# %s\n", option_said);
  return HANDLED;
}

static int row_hard(const char*, Tokenizer*) {
  ponder_enabled = 1;
  return HANDLED;
}
static int row_easy(const char*, Tokenizer*) {
  ponder_enabled = 0;
  return HANDLED;
}

static int row_status(const char*, Tokenizer*) {
  if (!analyzing) return FALL_THROUGH;
  print_status_line();
  return HANDLED;
}

struct CommandRow {
  const char* word;  // the whole token to match; nullptr matches every token
  int (*handler)(const char* token, Tokenizer* tok);
};

// In dispatch order: the first row whose word matches and whose handler does not fall through
// decides.
static const CommandRow COMMAND_TABLE[] = {
    {"quit", row_quit},
    {"st", row_st},
    {"time", row_time},
    {"score", row_score},
    {"force", row_force},
    {"undo", row_undo},
    {"redo", row_redo},
    {"new", row_new},
    {"protover", row_protover},
    {"deb", row_deb},
    {"setboard", row_setboard},  // a refused position falls through to the error line
    {"ping", row_ping},
    {"level", row_level},
    {"sd", row_sd},
    {"post", row_post},
    {"nopost", row_nopost},
    {"usermove", row_usermove},
    {"playother", row_playother},
    {"remove", row_remove},
    {"analyze", row_analyze},
    {"exit", row_exit},
    {".", row_status},
    // Taken without effect: the GUI's greeting and its replies to the features, the opponent's
    // clock, the end of a game (a search it ends is broken off before this row is reached), a
    // draw offer (declined by saying nothing), facts about the opponent and
    // the machine, the obsolete colour commands, a move-now outside a search, hints and book.
    {"xboard", row_accept_silently},
    {"accepted", row_accept_silently},
    {"rejected", row_accept_silently},
    {"otim", row_accept_silently},
    {"result", row_accept_silently},
    {"draw", row_accept_silently},
    {"hard", row_hard},
    {"easy", row_easy},
    {"computer", row_accept_silently},
    {"name", row_accept_silently},
    {"rating", row_accept_silently},
    {"random", row_accept_silently},
    {"ics", row_accept_silently},
    {"memory", row_memory},
    {"cores", row_cores},
    {"egtpath", row_accept_silently},
    {"option", row_option},
    {"white", row_accept_silently},
    {"black", row_accept_silently},
    {"?", row_accept_silently},
    {"hint", row_accept_silently},
    {"bk", row_accept_silently},
    {nullptr, row_move},  // any token that names a legal move: the opponent's move
    {"go", row_go},
};

// Whether a token has the shape of a coordinate move (e2e4, e7e8q) or of castling (o-o, O-O-O):
// a GUI that sent it as a move is told when it is not legal, and takes it back.
static bool looks_like_move(const char* token) {
  if (strcmp(token, "o-o") == 0 || strcmp(token, "o-o-o") == 0 || strcmp(token, "O-O") == 0 ||
      strcmp(token, "O-O-O") == 0)
    return true;
  for (int k = 0; k < 4; k += 2) {
    if (token[k] < 'a' || token[k] > 'h' || token[k + 1] < '1' || token[k + 1] > '8') return false;
  }
  return token[4] == '\0' || (strchr("qrbnk", token[4]) && token[5] == '\0');
}

// A refused move text: the protocol's line for the GUI, and the engine's error line.
static void refuse_move(const char* text) {
  if (looks_like_move(text)) printf("Illegal move: %s\n", text);
  fprintf(stderr, "#error: %s\n", text);
}

int execute_command(char* line) {
  Tokenizer tok = {line};
  const char* token = next_token(&tok, TOKEN_DELIMITERS);
  if (!token) return 0;  // an empty line, or spaces only
  for (const CommandRow& row : COMMAND_TABLE) {
    if (row.word && strcmp(row.word, token) != 0) continue;
    int outcome = row.handler(token, &tok);
    if (outcome == QUIT) return 1;
    if (outcome == HANDLED) return 0;
  }
  refuse_move(token);
  return 0;
}

// ---- Input during a search ------------------------------------------------------------------

static void first_word(const char* line, char* word, size_t size) {
  first_word_of(line, TOKEN_DELIMITERS, word, size);
}

// Lines that end a game's search without a move: the GUI is done with the position.
static bool ends_search_without_move(const char* word) {
  static const char* const WORDS[] = {"quit",   "force",    "new",     "result", "undo",
                                      "remove", "setboard", "analyze", "exit"};
  for (const char* w : WORDS)
    if (strcmp(word, w) == 0) return true;
  return false;
}

// XBoard's decision on a line during a search. In analysis "." asks for the status and is
// answered at once; every other line is handled after the analysis search, which then starts
// again on the position as it is by then. In a game "?" asks for the move, the lines above end
// the search without one, and the rest ("ping" among them) wait for the move. The end of input
// ends an analysis, and a game's search with the best move so far (a script that pipes in its
// commands still gets an answer).
static InputVerdict xboard_input_verdict(const char* word) {
  if (ponder_waiting()) return ponder_input_verdict(word);
  if (!word) return analyzing ? INPUT_ENDS : INPUT_MOVE_NOW;
  if (analyzing) {
    if (strcmp(word, ".") != 0) return INPUT_ENDS;
    print_status_line();
    return INPUT_ANSWERED;
  }
  if (strcmp(word, "?") == 0) return INPUT_MOVE_NOW;
  return ends_search_without_move(word) ? INPUT_ENDS : INPUT_WAITS;
}
static const InputPolicy XBOARD_INPUT = {TOKEN_DELIMITERS, xboard_input_verdict, nullptr};

// ---- Thinking lines -------------------------------------------------------------------------

void format_thinking(char* buf, int score, int32_t time_cs) {
  buf[0] = '\0';
  int front = tree_front();
  if (front == NO_NODE) return;
  const LineNode& f = line_tree.nodes[front];
  char nodes_text[24];
  snprintf(nodes_text, sizeof nodes_text, "%" PRIu64, search_nodes());
  int len = snprintf(buf, THINKING_LINE_SIZE, "%2d %4d %4d %10s ", f.depth, score, time_cs,
                     nodes_text);
  append_principal_line(buf, THINKING_LINE_SIZE, len, THINKING_MOVES_MAX, false);
}

// Thinking lines, while "post" is on and always in analysis: depth, score (mates as the
// protocol counts them), time in centiseconds, nodes and the line.
static void print_xboard_thinking() {
  if (!post_mode && !analyzing) return;
  int front = tree_front();
  if (front == NO_NODE) return;
  char buf[THINKING_LINE_SIZE];
  const int64_t elapsed_cs = (clock_ms() - search_start_ms) / 10;
  format_thinking(buf, protocol_score(line_tree.nodes[front].score), (int32_t)elapsed_cs);
  puts(buf);
}

// One analysis search of the current position: no book, no end but the input, no result kept.
static void analyse() {
  analysis_search = 1;
  SearchResult ignored;
  search_stop = SEARCH_RAN;
  SearchLimits limits = NO_LIMITS;
  limits.infinite = true;
  leave_queued_lines();
  think(limits, ignored);
  analysis_search = 0;
}

// What goes out once the first line has told the protocol: the about file's check (its line on
// standard error in a UCI session, which has no such line), and under XBoard the feature lines.
// XBoard GUIs send "xboard" and "protover 2" first; a UCI GUI sees no XBoard line at all.
static void greet(bool uci) {
  about_notice = uci ? stderr : stdout;
  check_about_file();
  about_notice = stdout;
  if (!uci) fputs(feature_lines(), stdout);
}

void run_command_loop(int fd) {
  input_attach(fd);
  listen_during_searches(&XBOARD_INPUT);
  thinking_output = print_xboard_thinking;
  // A line longer than the reader's limit arrives in pieces, each handled as a line of its own.
  // A terminating signal ends the loop like the end of input: it breaks off a waiting read, and
  // one that came during a command is seen before the next read.
  bool analysis_due = false;
  bool first_line = true;
  for (;;) {
    if (analyzing && analysis_due && input_poll() == 0 && !input_ended() && !stop_requested) {
      analysis_due = false;
      analyse();
    }
    if (stop_requested || !input_next_line(command_line, COMMAND_LINE_SIZE)) {
      if (first_line) check_about_file();  // the session ended before it began
      return;
    }
    char word[16];
    first_word(command_line, word, sizeof word);
    if (first_line && word[0] != '\0') {
      first_line = false;
      // A UCI GUI opens with "uci": its protocol for the rest of the session, whose "position"
      // lines grow with the game.
      const bool uci = strcmp(word, "uci") == 0;
      input_allow_long_lines(uci);
      greet(uci);
      if (uci) {
        run_uci_loop(command_line);
        return;
      }
    }
    leave_queued_lines();
    if (execute_command(command_line)) return;
    // Whatever the line did, an analysis starts again on the position as it now is, except
    // after a status request.
    if (strcmp(word, ".") != 0 && word[0] != '\0') analysis_due = true;
  }
}
