// The command loop: one input line at a time, dispatched on its first token through a table of
// rows in a fixed order. A row's handler either handles the line or falls through to the later
// rows; a line that no row handles gets the error line with its token on standard error.
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "position/fen.h"
#include "position/notation.h"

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
static int row_st(const char*, Tokenizer* tok) { return handle_st(next_token(tok, TOKEN_DELIMITERS)); }
static int row_time(const char*, Tokenizer* tok) { return handle_time(next_token(tok, TOKEN_DELIMITERS)); }
static int row_score(const char*, Tokenizer*) { return handle_score(); }
static int row_force(const char*, Tokenizer*) {
  force_mode = 1;
  return HANDLED;
}
static int row_undo(const char*, Tokenizer*) { return handle_undo(); }
static int row_redo(const char*, Tokenizer*) { return handle_redo(); }
static int row_new(const char*, Tokenizer*) {
  read_fen(START_FEN);  // the start position is always accepted
  st_budget_cs = 0;     // a new game brings its own time control
  move_hard_limit_ms = 0;
  return HANDLED;
}
static int row_protover(const char*, Tokenizer*) {
  printf("feature done=1\n");
  return HANDLED;
}
static int row_deb(const char*, Tokenizer*) { return handle_deb(); }
static int row_setboard(const char*, Tokenizer* tok) {
  // The position text is the rest of the line up to its newline.
  const char* text = next_token(tok, "\n");
  return text && read_fen(text) ? HANDLED : FALL_THROUGH;
}
static int row_move(const char* token, Tokenizer*) {
  // Finding the legal moves plays and takes back each candidate at the game's current ply, which
  // wipes the history entry there; after an "undo" that entry is the move "redo" replays, so it
  // is kept aside while the text is looked up.
  const Move redo_move = move_history[game_ply];
  Move move = NULL_MOVE;
  int outcome = parse_move(token, &move) ? handle_opponent_move(move) : FALL_THROUGH;
  if (outcome == FALL_THROUGH) move_history[game_ply] = redo_move;
  return outcome;
}
static int row_go(const char*, Tokenizer*) { return handle_go(); }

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
    {nullptr, row_move},         // any token that names a legal move: the opponent's move
    {"go", row_go},
};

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
  fprintf(stderr, "#error: %s\n", token);
  return 0;
}

void run_command_loop(FILE* input) {
  // A line longer than the reader's limit arrives in pieces, each handled as a line of its own.
  // A terminating signal ends the loop like the end of input: it breaks off a waiting read, and
  // one that came during a command is seen before the next read.
  while (!stop_requested && fgets(command_line, LINE_READ_LIMIT, input)) {
    if (execute_command(command_line)) return;
  }
}
