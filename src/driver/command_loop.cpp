// The command loop of the XBoard protocol: one input line at a time, dispatched on its first
// token through a table of rows in a fixed order. A row's handler either handles the line or
// falls through to the later rows; a line that no row handles gets the error line with its token
// on standard error. Between lines the loop analyses while analysis mode is on, and during every
// search it looks at what has come in meanwhile (input_ends_search).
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
#include "search/tt.h"

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "1.0.0"
#endif

#define VELMORA_STRINGIZE_TEXT(x) #x
#define VELMORA_STRINGIZE(x) VELMORA_STRINGIZE_TEXT(x)

const char* const ENGINE_NAME = "Velmora " VELMORA_VERSION;

// Every feature before the one "done=1": some clients stop reading at the first done=1.
// clang-format off
const char* const FEATURE_LINES =
    "feature myname=\"Velmora " VELMORA_VERSION "\" variants=\"normal\" ping=1 setboard=1"
    " playother=1 usermove=1 time=1 draw=0 sigint=0 sigterm=1 reuse=1 analyze=1 colors=0 memory=1\n"
    "feature option=\"Search -combo classic /// strong\"\n"
    "feature option=\"Learning -check 1\"\n"
    "feature option=\"UseNetwork -check " VELMORA_STRINGIZE(STRONG_EVAL_DEFAULT_IS_NETWORK) "\"\n"
    "feature option=\"EvalFile -file \"\n"
    "feature done=1\n";
// clang-format on

int32_t post_mode = 0;
int32_t analyzing = 0;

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
  search_max_depth = 0;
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
static int row_setboard(const char*, Tokenizer* tok) {
  // The position text is the rest of the line up to its newline.
  const char* text = next_token(tok, "\n");
  if (!text || !read_fen(text)) return FALL_THROUGH;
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
  search_max_depth = d < 1 ? 0 : (d > MAX_DEPTH ? MAX_DEPTH : d);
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
  printf("stat01: %" PRId64 " %" PRIu64 " %d %d %d %s\n", elapsed_cs, node_count, root_depth, left,
         total, text);
}
// "option NAME=VALUE" for the options of the feature lines: Search (classic or strong),
// UseNetwork (1 or 0), EvalFile (a path) and Learning (1 or 0). Any other name or value falls
// through to the error line.
static int row_option(const char*, Tokenizer* tok) {
  const char* text = next_token(tok, "\n");
  if (!text) return FALL_THROUGH;
  const char* eq = strchr(text, '=');
  if (!eq) return FALL_THROUGH;
  const size_t name_length = (size_t)(eq - text);
  const char* value = eq + 1;
  if (name_length == 6 && strncmp(text, "Search", 6) == 0) {
    if (strcmp(value, "classic") == 0) {
      search_mode = SEARCH_CLASSIC;
    } else if (strcmp(value, "strong") == 0) {
      search_mode = SEARCH_STRONG;
    } else {
      return FALL_THROUGH;
    }
    return HANDLED;
  }
  if (name_length == 10 && strncmp(text, "UseNetwork", 10) == 0) {
    if (strcmp(value, "1") != 0 && strcmp(value, "0") != 0) return FALL_THROUGH;
    strong_eval = value[0] == '1' ? STRONG_EVAL_NETWORK : STRONG_EVAL_DESIGN;
    return HANDLED;
  }
  // The strong search's network from a file; no file is the built-in network. A file that cannot
  // be used gets one comment line, and the network in use stays.
  if (name_length == 8 && strncmp(text, "EvalFile", 8) == 0) {
    if (value[0] == 0) {
      nnue_use_builtin();
      printf("# network: %s\n", nnue_network_source);
    } else if (const char* refused = nnue_load_file(value)) {
      printf("# %s\n", refused);
    } else {
      printf("# network loaded: %s\n", nnue_network_source);
    }
    return HANDLED;
  }
  if (name_length == 8 && strncmp(text, "Learning", 8) == 0) {
    if (strcmp(value, "1") != 0 && strcmp(value, "0") != 0) return FALL_THROUGH;
    set_learning(value[0] == '1');
    return HANDLED;
  }
  return FALL_THROUGH;
}

// "memory N": the MiB the GUI allows the tables; the strong search uses what fits of them.
static int row_memory(const char*, Tokenizer* tok) {
  const char* megabytes = next_token(tok, TOKEN_DELIMITERS);
  if (!megabytes || megabytes[0] < '0' || megabytes[0] > '9') return FALL_THROUGH;
  tt_set_memory_mb(parse_clamped_int32(megabytes));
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
    // draw offer (declined by saying nothing), pondering on and off, facts about the opponent and
    // the machine, the obsolete colour commands, a move-now outside a search, hints and book.
    {"xboard", row_accept_silently},
    {"accepted", row_accept_silently},
    {"rejected", row_accept_silently},
    {"otim", row_accept_silently},
    {"result", row_accept_silently},
    {"draw", row_accept_silently},
    {"hard", row_accept_silently},
    {"easy", row_accept_silently},
    {"computer", row_accept_silently},
    {"name", row_accept_silently},
    {"rating", row_accept_silently},
    {"random", row_accept_silently},
    {"ics", row_accept_silently},
    {"memory", row_memory},
    {"cores", row_accept_silently},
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

void first_word_of(const char* line, const char* delimiters, char* word, size_t size) {
  size_t i = strspn(line, delimiters);
  size_t n = strcspn(line + i, delimiters);
  if (n >= size) n = size - 1;
  memcpy(word, line + i, n);
  word[n] = '\0';
}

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

// How many queued lines the running search leaves for later: those that were queued before the
// command that searches began (a script that pipes in its commands means them to follow the
// move), then those it has looked at.
static int lines_seen = 0;

bool input_ends_search() {
  input_poll();
  while (lines_seen < input_queued()) {
    char word[16];
    first_word(input_peek(lines_seen), word, sizeof word);
    if (word[0] == '\0') {
      lines_seen++;
    } else if (analyzing) {
      // "." asks for the status and is answered at once; every other line is handled after the
      // analysis search, which then starts again on the position as it is by then.
      if (strcmp(word, ".") == 0) {
        print_status_line();
        input_remove(lines_seen);
      } else {
        search_stop = SEARCH_ABANDONED;
        return true;
      }
    } else if (strcmp(word, "?") == 0) {
      input_remove(lines_seen);  // taken: the move it asks for is the answer
      search_stop = SEARCH_MOVE_NOW;
      return true;
    } else if (ends_search_without_move(word)) {
      search_stop = SEARCH_ABANDONED;
      return true;
    } else {
      lines_seen++;  // waits for the move ("ping" among them)
    }
  }
  // The end of input, once no line is left to handle, means the GUI has gone: an analysis ends,
  // and a game's search ends with the best move so far (a script that pipes in its commands still
  // gets an answer). The engine then leaves as at "quit".
  if (input_ended() && input_queued() == 0) {
    search_stop = analyzing ? SEARCH_ABANDONED : SEARCH_MOVE_NOW;
    return true;
  }
  return false;
}

// Thinking lines, while "post" is on and always in analysis: depth, score (mates as the
// protocol counts them), time in centiseconds, nodes and the line.
static void print_xboard_thinking() {
  if (!post_mode && !analyzing) return;
  int front = tree_front();
  if (front == NO_NODE) return;
  char buf[THINKING_LINE_SIZE];
  const int64_t elapsed_cs = (clock_ms() - search_start_ms) / 10;
  format_thinking_with(buf, protocol_score(line_tree.nodes[front].score), (int32_t)elapsed_cs);
  puts(buf);
}

// One analysis search of the current position: no book, no end but the input, no result kept.
static void analyse() {
  const int64_t saved_budget_cs = move_time_cs;
  const int64_t saved_limit_ms = move_hard_limit_ms;
  const int saved_max_depth = search_max_depth;
  const int64_t saved_clock_ms = clock_left_ms;
  move_time_cs = INT64_MAX / 4;
  move_hard_limit_ms = 0;
  clock_left_ms = -1;
  search_max_depth = 0;
  analysis_search = 1;
  SearchResult ignored;
  search_stop = SEARCH_RAN;
  lines_seen = 0;
  think(ignored);
  analysis_search = 0;
  move_time_cs = saved_budget_cs;
  move_hard_limit_ms = saved_limit_ms;
  clock_left_ms = saved_clock_ms;
  search_max_depth = saved_max_depth;
}

void run_command_loop(int fd) {
  input_attach(fd);
  search_interrupted = input_ends_search;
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
    if (stop_requested || !input_next_line(command_line, COMMAND_LINE_SIZE)) return;
    char word[16];
    first_word(command_line, word, sizeof word);
    if (first_line && word[0] != '\0') {
      first_line = false;
      // A UCI GUI opens with "uci": its protocol for the rest of the session, whose "position"
      // lines grow with the game.
      const bool uci = strcmp(word, "uci") == 0;
      input_allow_long_lines(uci);
      if (uci) {
        run_uci_loop(command_line);
        return;
      }
    }
    lines_seen = input_queued();
    if (execute_command(command_line)) return;
    // Whatever the line did, an analysis starts again on the position as it now is, except
    // after a status request.
    if (strcmp(word, ".") != 0 && word[0] != '\0') analysis_due = true;
  }
}
