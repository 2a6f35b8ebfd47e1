// The UCI front end: chosen when the first command is "uci", it drives the same game record,
// time rule, search, book and learning as the XBoard command loop, with UCI's commands and
// lines. The GUI sends the whole game with every "position"; when that game extends the one the
// engine holds (its own best move included), only the new moves are played, so that the game's
// learning and score tracking go on as under XBoard.
#include <strings.h>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "driver/input.h"
#include "nnue/nnue.h"
#include "position/attack.h"
#include "position/fen.h"
#include "position/movegen.h"
#include "position/notation.h"
#include "search/line_tree.h"
#include "search/strong.h"
#include "search/tt.h"

static const char* const UCI_DELIMITERS = " \t\r\n";

// Options.
static int32_t own_book = 1;   // "OwnBook": book moves at the root
int32_t learning_enabled = 1;  // "Learning": the learned book changes with the games

int32_t uci_learning_enabled() { return learning_enabled; }

void set_learning(int on) {
  learning_enabled = on ? 1 : 0;
  search_results_stored = learning_enabled;
}

// The set-up of the game the engine holds: "startpos" or the position text of the last
// "position fen". The moves are those of the game record.
static char game_base[256] = "startpos";

// What the running search listens for.
static uint64_t node_limit = 0;  // "go nodes": the search ends at this count (0: none)
static int lines_seen = 0;       // queued lines the search leaves for later
static bool quit_requested = false;

static void info_string(const char* text, const char* detail) {
  printf("info string %s%s%s\n", text, detail ? ": " : "", detail ? detail : "");
}

// ---- Output during a search -------------------------------------------------------------------

// "info depth D score cp S | score mate M time T nodes N nps X pv ...", for each new best line.
static void print_uci_info() {
  int front = tree_front();
  if (front == NO_NODE) return;
  const LineNode& f = line_tree.nodes[front];
  int64_t elapsed_ms = clock_ms() - search_start_ms;
  if (elapsed_ms < 0) elapsed_ms = 0;
  const uint64_t nps = node_count * 1000 / (uint64_t)(elapsed_ms > 0 ? elapsed_ms : 1);
  char score[32];
  if (f.score > SCORE_MATE_BOUND) {
    snprintf(score, sizeof score, "mate %d", (SCORE_MATED - f.score + 1) / 2);
  } else if (f.score < -SCORE_MATE_BOUND) {
    snprintf(score, sizeof score, "mate -%d", (SCORE_MATED + f.score) / 2);
  } else {
    snprintf(score, sizeof score, "cp %d", f.score);
  }
  char line[1024];
  int len = snprintf(line, sizeof line,
                     "info depth %d score %s time %" PRId64 " nodes %" PRIu64 " nps %" PRIu64 " pv",
                     f.depth, score, elapsed_ms, node_count, nps);
  Move pv[ROOT_LINE_MAX];
  int max = root_depth < ROOT_LINE_MAX ? root_depth : ROOT_LINE_MAX;
  int count = tree_chain(pv, max);
  for (int i = 0; i < count && len > 0 && len < (int)sizeof line - 8; i++) {
    char text[8];
    len += snprintf(line + len, sizeof line - (size_t)len, " %s", move_text(pv[i], text));
  }
  puts(line);
}

// ---- Input during a search --------------------------------------------------------------------

static void first_word(const char* line, char* word, size_t size) {
  first_word_of(line, UCI_DELIMITERS, word, size);
}

// "stop" ends the search with its best move, "isready" is answered at once, "quit" ends the
// search and the engine; everything else waits for the best move.
static bool uci_input_ends_search() {
  if (node_limit > 0 && node_count >= node_limit) {
    search_stop = SEARCH_MOVE_NOW;
    return true;
  }
  input_poll();
  while (lines_seen < input_queued()) {
    char word[16];
    first_word(input_peek(lines_seen), word, sizeof word);
    if (strcmp(word, "isready") == 0) {
      printf("readyok\n");
      input_remove(lines_seen);
    } else if (strcmp(word, "stop") == 0) {
      input_remove(lines_seen);
      search_stop = SEARCH_MOVE_NOW;
      return true;
    } else if (strcmp(word, "quit") == 0) {
      search_stop = SEARCH_ABANDONED;
      return true;
    } else {
      lines_seen++;
    }
  }
  if (input_ended() && input_queued() == 0) {
    search_stop = SEARCH_MOVE_NOW;
    return true;
  }
  return false;
}

// ---- Commands ---------------------------------------------------------------------------------

static void uci_hello() {
  printf("id name %s\n", ENGINE_NAME);
  printf("id author the Velmora developers\n");
  printf("option name OwnBook type check default true\n");
  printf("option name Learning type check default true\n");
  printf("option name Search type combo default classic var classic var strong\n");
  // The strong search's evaluation: the network (EvalFile, or the built-in one) or the design's.
  printf("option name UseNetwork type check default %s\n",
         STRONG_EVAL_DEFAULT_IS_NETWORK ? "true" : "false");
  printf("option name EvalFile type string default <empty>\n");
  // MiB for the tables: the classic search keeps its part of them whatever the size.
  printf("option name Hash type spin default %" PRId64 " min %" PRId64 " max %" PRId64 "\n",
         TT_LEAST_MB, TT_LEAST_MB, 2 * TT_ENTRY_BYTES * (int64_t)tt_reserved_entries >> 20);
  printf("uciok\n");
}

static void uci_new_game() {
  read_fen(START_FEN);
  snprintf(game_base, sizeof game_base, "startpos");
}

// "setoption name NAME value VALUE": names are matched without regard to case.
static void uci_setoption(Tokenizer* tok) {
  char name[64] = "";
  char value[1024] = "";  // a path, for EvalFile
  const char* t = next_token(tok, UCI_DELIMITERS);
  if (!t || strcasecmp(t, "name") != 0) {
    info_string("setoption needs a name", nullptr);
    return;
  }
  bool in_value = false;
  while ((t = next_token(tok, UCI_DELIMITERS)) != nullptr) {
    if (!in_value && strcasecmp(t, "value") == 0) {
      in_value = true;
      continue;
    }
    char* into = in_value ? value : name;
    size_t size = in_value ? sizeof value : sizeof name;
    size_t used = strlen(into);
    snprintf(into + used, size - used, "%s%s", used ? " " : "", t);
  }
  if (strcasecmp(name, "Search") == 0) {
    if (strcasecmp(value, "classic") == 0) {
      search_mode = SEARCH_CLASSIC;
    } else if (strcasecmp(value, "strong") == 0) {
      search_mode = SEARCH_STRONG;
    } else {
      info_string("the value is classic or strong", value);
    }
    return;
  }
  if (strcasecmp(name, "EvalFile") == 0) {
    // No file (empty or <empty>) is the built-in network.
    if (value[0] == 0 || strcmp(value, "<empty>") == 0) {
      nnue_use_builtin();
      info_string("network", nnue_network_source);
    } else if (const char* refused = nnue_load_file(value)) {
      info_string(refused, nullptr);
    } else {
      info_string("network loaded", nnue_network_source);
    }
    return;
  }
  if (strcasecmp(name, "UseNetwork") == 0) {
    if (strcasecmp(value, "true") == 0 || strcasecmp(value, "false") == 0) {
      strong_eval = strcasecmp(value, "true") == 0 ? STRONG_EVAL_NETWORK : STRONG_EVAL_DESIGN;
    } else {
      info_string("the value is true or false", value);
    }
    return;
  }
  if (strcasecmp(name, "Hash") == 0) {
    if (value[0] < '0' || value[0] > '9') {
      info_string("the value is a number of MiB", value);
      return;
    }
    tt_set_memory_mb(parse_clamped_int32(value));
    return;
  }
  int32_t* option = nullptr;
  if (strcasecmp(name, "OwnBook") == 0) option = &own_book;
  if (strcasecmp(name, "Learning") == 0) option = &learning_enabled;
  if (!option) {
    info_string("no such option", name);
    return;
  }
  if (strcasecmp(value, "true") == 0) {
    *option = 1;
  } else if (strcasecmp(value, "false") == 0) {
    *option = 0;
  } else {
    info_string("the value is true or false", value);
    return;
  }
  book_moves_allowed = own_book;
  set_learning(learning_enabled);
}

// A copy of the game taken before a "position" changes it, put back when the command fails.
static PositionState saved_game;
static char saved_base[sizeof game_base];

// "position startpos | fen FEN [moves M...]". A position that is not legal, or a move that is
// not, leaves the game as it was, with an info string.
static void uci_position(Tokenizer* tok) {
  const char* kind = next_token(tok, UCI_DELIMITERS);
  char base[sizeof game_base];
  const char* t = nullptr;
  if (kind && strcmp(kind, "startpos") == 0) {
    snprintf(base, sizeof base, "startpos");
    t = next_token(tok, UCI_DELIMITERS);
  } else if (kind && strcmp(kind, "fen") == 0) {
    base[0] = '\0';
    while ((t = next_token(tok, UCI_DELIMITERS)) != nullptr && strcmp(t, "moves") != 0) {
      size_t used = strlen(base);
      snprintf(base + used, sizeof base - used, "%s%s", used ? " " : "", t);
    }
  } else {
    info_string("position needs startpos or fen", kind);
    return;
  }
  if (t && strcmp(t, "moves") != 0) {
    info_string("position: expected moves", t);
    return;
  }

  // The moves, in order.
  static const char* moves[MAX_GAME_MOVES + 1];
  int n = 0;
  while ((t = next_token(tok, UCI_DELIMITERS)) != nullptr) {
    if (n > MAX_GAME_MOVES) {
      info_string("position: more moves than a game record holds", nullptr);
      return;
    }
    moves[n++] = t;
  }

  saved_game = position_state;
  memcpy(saved_base, game_base, sizeof game_base);
  // The same set-up, and the game held so far is the start of the one sent: play the rest.
  bool extends = strcmp(base, game_base) == 0 && game_ply <= n;
  for (int i = 0; extends && i < game_ply; i++) {
    char text[8];
    extends = strcmp(move_text(move_history[i], text), moves[i]) == 0;
  }
  int first = extends ? game_ply : 0;
  if (!extends) {
    if (!read_fen(strcmp(base, "startpos") == 0 ? START_FEN : base)) {
      info_string("position refused", base);
      return;
    }
    // The side that has just moved cannot be in check.
    if (square_attacked_by(king_square[side_waiting], side_to_move)) {
      position_state = saved_game;
      info_string("position refused, the side not to move is in check", base);
      return;
    }
    memcpy(game_base, base, sizeof game_base);
  }
  for (int i = first; i < n; i++) {
    Move m = NULL_MOVE;
    if (game_ply > MAX_GAME_MOVES - 1 || !parse_move(moves[i], &m)) {
      position_state = saved_game;
      memcpy(game_base, saved_base, sizeof game_base);
      info_string("illegal move in position", moves[i]);
      return;
    }
    play_game_move(m);
  }
}

static int64_t number_after(Tokenizer* tok) {
  const char* t = next_token(tok, UCI_DELIMITERS);
  if (!t) return -1;
  int32_t v = parse_clamped_int32(t);
  return v < 0 ? 0 : v;
}

// Waits for "stop" after an infinite search that ended by itself: the best move may only come
// then. "isready" is answered meanwhile; "quit" ends the wait and the engine.
static void wait_for_stop(char* line) {
  for (;;) {
    if (!input_next_line(line, INPUT_LONG_LINE_SIZE)) {
      quit_requested = true;
      return;
    }
    char word[16];
    first_word(line, word, sizeof word);
    if (strcmp(word, "stop") == 0) return;
    if (strcmp(word, "isready") == 0) printf("readyok\n");
    if (strcmp(word, "quit") == 0) {
      quit_requested = true;
      return;
    }
  }
}

static void uci_go(Tokenizer* tok, char* line) {
  int64_t wtime = -1, btime = -1, winc = 0, binc = 0, movestogo = 0, depth = 0, nodes = 0;
  int64_t movetime = -1;
  bool infinite = false;
  const char* t;
  while ((t = next_token(tok, UCI_DELIMITERS)) != nullptr) {
    if (strcmp(t, "wtime") == 0) wtime = number_after(tok);
    else if (strcmp(t, "btime") == 0) btime = number_after(tok);
    else if (strcmp(t, "winc") == 0) winc = number_after(tok);
    else if (strcmp(t, "binc") == 0) binc = number_after(tok);
    else if (strcmp(t, "movestogo") == 0) movestogo = number_after(tok);
    else if (strcmp(t, "depth") == 0) depth = number_after(tok);
    else if (strcmp(t, "nodes") == 0) nodes = number_after(tok);
    else if (strcmp(t, "movetime") == 0) movetime = number_after(tok);
    else if (strcmp(t, "infinite") == 0) infinite = true;
  }
  const int64_t clock_ms_left = side_to_move == WHITE ? wtime : btime;
  const int64_t increment_ms = side_to_move == WHITE ? winc : binc;

  // The budget: the clock, a time per move, or none (a depth, a node count, or until "stop").
  move_hard_limit_ms = 0;
  clock_left_ms = -1;
  move_time_cs = INT64_MAX / 4;
  if (clock_ms_left >= 0) {
    share_clock_ms(clock_ms_left, (int32_t)(movestogo > 0 ? movestogo : 0), increment_ms);
  } else if (movetime >= 0) {
    move_time_cs = movetime / 10 > 0 ? movetime / 10 : 1;
    move_hard_limit_ms = movetime > 0 ? movetime : 1;
  }
  const bool unbounded = clock_ms_left < 0 && movetime < 0 && depth == 0 && nodes == 0;
  if (unbounded) infinite = true;
  search_max_depth = depth > 0 ? (int)(depth > MAX_DEPTH ? MAX_DEPTH : depth) : 0;
  node_limit = (uint64_t)nodes;

  search_stop = SEARCH_RAN;
  const int engine_side = side_to_move;
  const int found = think(search_result);
  node_limit = 0;
  search_max_depth = 0;
  if (search_stop == SEARCH_ABANDONED) {  // "quit"
    quit_requested = true;
    return;
  }
  if (infinite && search_stop == SEARCH_RAN) {
    wait_for_stop(line);
    if (quit_requested) return;
  }
  if (!found) {
    printf("bestmove 0000\n");
    return;
  }
  const Move best = search_result[12];
  // A full game record takes no more moves; the answer is given all the same, as the GUI sends
  // the whole game again with its next position.
  if (game_ply <= MAX_GAME_MOVES - 1) {
    play_game_move(best);
    if (learning_enabled && !infinite) track_reply_score(engine_side, (int32_t)search_result[0]);
  }
  char text[8];
  printf("bestmove %s\n", move_text(best, text));
}

// Handles one line; returns 1 when the engine is to quit.
static int uci_command(char* line) {
  Tokenizer tok = {line};
  const char* word = next_token(&tok, UCI_DELIMITERS);
  if (!word) return 0;
  lines_seen = input_queued();
  if (strcmp(word, "quit") == 0) return 1;
  if (strcmp(word, "uci") == 0) {
    uci_hello();
  } else if (strcmp(word, "isready") == 0) {
    printf("readyok\n");
  } else if (strcmp(word, "ucinewgame") == 0) {
    uci_new_game();
  } else if (strcmp(word, "position") == 0) {
    uci_position(&tok);
  } else if (strcmp(word, "go") == 0) {
    uci_go(&tok, line);
  } else if (strcmp(word, "setoption") == 0) {
    uci_setoption(&tok);
  } else if (strcmp(word, "stop") == 0 || strcmp(word, "ponderhit") == 0 ||
             strcmp(word, "debug") == 0 || strcmp(word, "register") == 0) {
    // Nothing to stop; no pondering, debugging or registration.
  } else {
    info_string("unknown command", word);
  }
  return quit_requested ? 1 : 0;
}

void run_uci_loop(char* first_line) {
  search_interrupted = uci_input_ends_search;
  thinking_output = print_uci_info;
  resignation_lines = 0;  // the GUI adjudicates
  analyzing = 0;
  force_mode = 0;
  uci_new_game();
  if (uci_command(first_line)) return;
  static char line[INPUT_LONG_LINE_SIZE];
  while (!stop_requested && input_next_line(line, (int)sizeof line)) {
    if (uci_command(line)) return;
  }
}
