// The session core: see session.h.
#include "driver/session.h"

#include <strings.h>
#include <cstdio>
#include <cstring>

#include "book/book.h"
#include "driver/driver.h"
#include "driver/input.h"
#include "nnue/nnue.h"
#include "position/attack.h"
#include "position/fen.h"
#include "position/makemove.h"
#include "position/notation.h"
#include "search/line_tree.h"
#include "search/strong.h"
#include "search/threads.h"
#include "search/tt.h"

// ---- Options ------------------------------------------------------------------------------

int32_t learning_enabled = 1;

void set_learning(int on) {
  learning_enabled = on ? 1 : 0;
  search_results_stored = learning_enabled;
}

static void apply_search(int64_t value) {
  search_mode = value == 1 ? SEARCH_STRONG : SEARCH_CLASSIC;
}
static void apply_learning(int64_t value) { set_learning(value != 0); }
static void apply_own_book(int64_t value) { book_moves_allowed = value != 0 ? 1 : 0; }
static void apply_hash(int64_t value) { tt_set_memory_mb(value); }
int32_t multipv_lines = 1;
static void apply_multipv(int64_t value) {
  multipv_lines = (int32_t)(value < 1 ? 1 : (value > MULTIPV_MOST ? MULTIPV_MOST : value));
}
// The GUI says whether it will ponder; the engine ponders whenever it is sent "go ponder".
int32_t ponder_announced = 0;
static void apply_ponder(int64_t value) { ponder_announced = value != 0 ? 1 : 0; }
static void apply_use_network(int64_t value) {
  strong_eval = value != 0 ? STRONG_EVAL_NETWORK : STRONG_EVAL_HANDWRITTEN;
}
// The strong search's network from a file; no file (empty, or UCI's <empty>) is the built-in
// network. A file that cannot be used is refused with its fault, and the network in use stays.
static void apply_eval_file(const char* value, char* said, size_t size) {
  if (value[0] == '\0' || strcmp(value, "<empty>") == 0) {
    nnue_use_builtin();
    snprintf(said, size, "network: %s", nnue_network_source);
  } else if (const char* refused = nnue_load_file(value)) {
    snprintf(said, size, "%s", refused);
  } else {
    snprintf(said, size, "network loaded: %s", nnue_network_source);
  }
}
char option_said[1100] = "";
// The strong search's threads, 1 to the machine's processors: a larger count is cut to that,
// and the user is told.
static int64_t largest_threads() { return threads_most(); }
static void apply_threads(int64_t value) {
  const int asked = value < 1 ? 1 : value > MAX_SEARCH_THREADS ? MAX_SEARCH_THREADS : (int)value;
  const int in_use = threads_set_count(asked);
  if (in_use != value) {
    snprintf(option_said, sizeof option_said, "Threads %lld: %d in use (1 to %d here)",
             (long long)value, in_use, threads_most());
  }
}
// The most MiB the tables can use: every reserved entry of both sides.
static int64_t largest_hash_mb() { return 2 * TT_ENTRY_BYTES * (int64_t)tt_reserved_entries >> 20; }

// XBoard's "memory" command gives the tables' size there; the book switch is UCI's own.
const EngineOption ENGINE_OPTIONS[ENGINE_OPTION_COUNT] = {
    {"Search",
     OPTION_COMBO,
     PROTOCOL_XBOARD | PROTOCOL_UCI,
     SEARCH_CLASSIC,
     0,
     0,
     nullptr,
     {"classic", "strong", nullptr},
     nullptr,
     apply_search,
     nullptr},
    {"Learning",
     OPTION_CHECK,
     PROTOCOL_XBOARD | PROTOCOL_UCI,
     1,
     0,
     1,
     nullptr,
     {nullptr},
     nullptr,
     apply_learning,
     nullptr},
    {"OwnBook",
     OPTION_CHECK,
     PROTOCOL_UCI,
     1,
     0,
     1,
     nullptr,
     {nullptr},
     nullptr,
     apply_own_book,
     nullptr},
    {"MultiPV",
     OPTION_SPIN,
     PROTOCOL_UCI,
     1,
     1,
     MULTIPV_MOST,
     nullptr,
     {nullptr},
     "a number of lines",
     apply_multipv,
     nullptr},
    {"Ponder",
     OPTION_CHECK,
     PROTOCOL_UCI,
     0,
     0,
     1,
     nullptr,
     {nullptr},
     nullptr,
     apply_ponder,
     nullptr},
    {"Hash",
     OPTION_SPIN,
     PROTOCOL_UCI,
     TT_LEAST_MB,
     TT_LEAST_MB,
     TT_LEAST_MB,
     largest_hash_mb,
     {nullptr},
     "a number of MiB",
     apply_hash,
     nullptr},
    // The strong search's evaluation: the network (EvalFile, or the built-in one) or the
    // hand-written one.
    {"UseNetwork",
     OPTION_CHECK,
     PROTOCOL_XBOARD | PROTOCOL_UCI,
     STRONG_EVAL_DEFAULT_IS_NETWORK,
     0,
     1,
     nullptr,
     {nullptr},
     nullptr,
     apply_use_network,
     nullptr},
    // The strong search's threads; XBoard sets them with "cores".
    {"Threads",
     OPTION_SPIN,
     PROTOCOL_UCI,
     1,
     1,
     1,
     largest_threads,
     {nullptr},
     "a number of threads",
     apply_threads,
     nullptr},
    {"EvalFile",
     OPTION_TEXT,
     PROTOCOL_XBOARD | PROTOCOL_UCI,
     0,
     0,
     0,
     nullptr,
     {nullptr},
     nullptr,
     nullptr,
     apply_eval_file},
};

// UCI matches names and words in any case, XBoard as they are written.
static bool same_word(const char* a, const char* b, int protocol) {
  return protocol == PROTOCOL_UCI ? strcasecmp(a, b) == 0 : strcmp(a, b) == 0;
}

const EngineOption* find_option(const char* name, int protocol) {
  for (const EngineOption& option : ENGINE_OPTIONS) {
    if ((option.protocols & protocol) && same_word(option.name, name, protocol)) return &option;
  }
  return nullptr;
}

int64_t option_largest(const EngineOption* option) {
  return option->largest_value ? option->largest_value() : option->max_value;
}

int set_option(const EngineOption* option, const char* value, int protocol) {
  option_said[0] = '\0';
  switch (option->kind) {
    case OPTION_TEXT: option->apply_text(value, option_said, sizeof option_said); return 1;
    case OPTION_CHECK: {
      const char* on = protocol == PROTOCOL_UCI ? "true" : "1";
      const char* off = protocol == PROTOCOL_UCI ? "false" : "0";
      if (same_word(value, on, protocol)) {
        option->apply(1);
      } else if (same_word(value, off, protocol)) {
        option->apply(0);
      } else {
        return 0;
      }
      return 1;
    }
    case OPTION_SPIN:
      if (value[0] < '0' || value[0] > '9') return 0;
      option->apply(parse_clamped_int32(value));
      return 1;
    case OPTION_COMBO:
      for (int i = 0; i < OPTION_CHOICES_MAX && option->choices[i]; i++) {
        if (same_word(value, option->choices[i], protocol)) {
          option->apply(i);
          return 1;
        }
      }
      return 0;
  }
  return 0;
}

void describe_option_values(const EngineOption* option, int protocol, char* buf, size_t size) {
  buf[0] = '\0';
  switch (option->kind) {
    case OPTION_CHECK:
      snprintf(buf, size, "%s", protocol == PROTOCOL_UCI ? "true or false" : "1 or 0");
      return;
    case OPTION_SPIN:
      snprintf(buf, size, "%s", option->value_words ? option->value_words : "a number");
      return;
    case OPTION_TEXT: snprintf(buf, size, "a file's path"); return;
    case OPTION_COMBO:
      for (int i = 0; i < OPTION_CHOICES_MAX && option->choices[i]; i++) {
        const size_t used = strlen(buf);
        const bool last = i + 1 == OPTION_CHOICES_MAX || !option->choices[i + 1];
        snprintf(buf + used, size - used, "%s%s", i == 0 ? "" : (last ? " or " : ", "),
                 option->choices[i]);
      }
      return;
  }
}

// ---- The game record ----------------------------------------------------------------------

char game_base[GAME_BASE_SIZE] = "startpos";

void play_game_move(Move move) {
  make_move(move);
  search_ply = 0;
  game_ply += 1;
  game_ply_max = game_ply;
  book_path[game_ply] = find_book_node();
}

void undo_game_move() {
  if (game_ply < 1) return;
  Move move = move_history[game_ply - 1];
  unmake_move(move);  // clears the history entry
  search_ply = 0;
  game_ply -= 1;
  move_history[game_ply] = move;  // kept for redo
}

void redo_game_move() {
  if (game_ply >= game_ply_max) return;
  make_move(move_history[game_ply]);
  game_ply += 1;
  search_ply = 0;
}

bool record_full() { return game_ply > MAX_GAME_MOVES - 1; }

bool setup_is_legal() {
  if (square_attacked_by(king_square[side_waiting], side_to_move)) return false;
  for (int file = 0; file < 8; file++) {
    const int back_rank_squares[2] = {file, 56 + file};
    for (int sq : back_rank_squares) {
      if (board_piece[sq] == PAWN && board_color[sq] != EMPTY) return false;
    }
  }
  return true;
}

// A copy of the game taken before set_game changes it, put back when it refuses.
static PositionState saved_game;

int set_game(const char* base, const char* const* texts, int n, int* refused_move) {
  saved_game = position_state;
  // The same set-up, and the game held so far is the start of the one sent: play the rest.
  bool extends = strcmp(base, game_base) == 0 && game_ply <= n;
  for (int i = 0; extends && i < game_ply; i++) {
    char text[8];
    extends = strcmp(move_text(move_history[i], text), texts[i]) == 0;
  }
  const int first = extends ? game_ply : 0;
  if (!extends) {
    if (!read_fen(strcmp(base, "startpos") == 0 ? START_FEN : base)) return SET_GAME_BAD_POSITION;
    // The side that has just moved cannot be in check.
    if (!setup_is_legal()) {
      position_state = saved_game;
      return SET_GAME_ILLEGAL;
    }
  }
  snprintf(game_base, sizeof game_base, "%s", base);
  for (int i = first; i < n; i++) {
    if (record_full()) return SET_GAME_RECORD_FULL;
    Move m = NULL_MOVE;
    if (!parse_move(texts[i], &m)) {
      *refused_move = i;
      return SET_GAME_BAD_MOVE;
    }
    play_game_move(m);
  }
  return SET_GAME_OK;
}

// ---- The engine's reply -------------------------------------------------------------------

int search_stop = SEARCH_RAN;
SearchResult search_result;

// Takes the engine's reply back out of the record (after a resignation it is not played), with
// nothing left for a redo.
static void take_back_reply() {
  undo_game_move();
  game_ply_max = game_ply;
}

ReplyOutcome engine_reply(const SearchLimits& limits, int flags, int (*hold)(int flags)) {
  const int engine_side = side_to_move;
  search_stop = SEARCH_RAN;
  const int found = think(limits, search_result);
  if (search_stop == SEARCH_ABANDONED) return REPLY_ABANDONED;
  if (hold) flags = hold(flags);
  if (flags < 0) return REPLY_ABANDONED;
  if (!found) return REPLY_NO_MOVE;
  if (record_full()) return REPLY_UNRECORDED;
  play_game_move(search_result[12]);
  const bool resigned = (flags & REPLY_TRACKED) &&
                        track_reply_score(engine_side, (int32_t)search_result[0]);
  if (resigned || !(flags & REPLY_KEPT)) take_back_reply();  // resigned: the game is over
  return resigned ? REPLY_RESIGNED : REPLY_PLAYED;
}

// ---- Scores -------------------------------------------------------------------------------

MateSide mate_distance(int score, int* moves) {
  *moves = 0;
  if (score > SCORE_MATE_BOUND) {
    *moves = (SCORE_MATED - score + 1) / 2;
    return MATE_FOR;
  }
  if (score < -SCORE_MATE_BOUND) {
    *moves = (SCORE_MATED + score) / 2;
    return MATE_AGAINST;
  }
  return NO_MATE;
}

int append_moves(char* buf, int size, int len, const Move* moves, int max_moves,
                 bool space_before) {
  for (int i = 0; i < max_moves && moves[i] != 0 && len >= 0 && len < size; i++) {
    char text[8];
    len += snprintf(buf + len, (size_t)(size - len), space_before ? " %s" : "%s ",
                    move_text(moves[i], text));
  }
  return len;
}

int append_principal_line(char* buf, int size, int len, int max_moves, bool space_before) {
  Move line[ROOT_LINE_MAX + 1];
  if (max_moves > ROOT_LINE_MAX) max_moves = ROOT_LINE_MAX;
  const int count = tree_chain(line, root_depth < max_moves ? root_depth : max_moves);
  line[count] = 0;
  return append_moves(buf, size, len, line, count, space_before);
}

// ---- Input during a search ----------------------------------------------------------------

void first_word_of(const char* line, const char* delimiters, char* word, size_t size) {
  size_t i = strspn(line, delimiters);
  size_t n = strcspn(line + i, delimiters);
  if (n >= size) n = size - 1;
  memcpy(word, line + i, n);
  word[n] = '\0';
}

static const InputPolicy* input_policy = nullptr;
// How many queued lines the running search leaves for later: those that were queued before the
// command that searches began, then those it has looked at.
static int lines_seen = 0;

void listen_during_searches(const InputPolicy* policy) {
  input_policy = policy;
  search_interrupted = input_ends_search;
}

void leave_queued_lines() { lines_seen = input_queued(); }

void look_at_queued_lines() { lines_seen = 0; }

void look_at_queued_lines_from(int first) { lines_seen = first; }

const char* input_line_deciding() { return input_peek(lines_seen); }

// The verdict that ends a search, as search_stop.
static bool end_search(InputVerdict verdict) {
  search_stop = verdict == INPUT_MOVE_NOW ? SEARCH_MOVE_NOW : SEARCH_ABANDONED;
  return true;
}

bool input_ends_search() {
  if (!input_policy) return false;
  if (input_policy->each_look) input_policy->each_look();
  input_poll();
  while (lines_seen < input_queued()) {
    char word[16];
    first_word_of(input_peek(lines_seen), input_policy->delimiters, word, sizeof word);
    if (word[0] == '\0') {
      lines_seen++;
      continue;
    }
    const InputVerdict verdict = input_policy->decide(word);
    if (verdict == INPUT_WAITS) {
      lines_seen++;
    } else if (verdict == INPUT_ANSWERED) {
      input_remove(lines_seen);
    } else {
      if (verdict == INPUT_MOVE_NOW) input_remove(lines_seen);
      return end_search(verdict);
    }
  }
  // The end of input, once no line is left to handle, means the GUI has gone; the engine then
  // leaves as at "quit", after the answer the policy gives for it.
  if (input_ended() && input_queued() == 0) return end_search(input_policy->decide(nullptr));
  return false;
}
