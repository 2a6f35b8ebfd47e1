// The UCI front end: chosen when the first command is "uci", it drives the session core (the
// same game record, options, clock rule, search, book, learning and score tracking as under
// XBoard) with UCI's commands, and prints UCI's lines. The GUI sends the whole game with every
// "position"; the core plays only what is new in it (set_game).
#include <strings.h>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "book/book.h"
#include "driver/driver.h"
#include "driver/input.h"
#include "nnue/nnue.h"
#include "position/attack.h"
#include "position/fen.h"
#include "position/movegen.h"
#include "position/notation.h"
#include "search/line_tree.h"
#include "search/strong.h"
#include "search/threads.h"
#include "search/tt.h"

static const char* const UCI_DELIMITERS = " \t\r\n";
constexpr int64_t CURRMOVE_AFTER_MS = 1000;  // the root move searched is shown after this

// What the running search listens for.
static bool quit_requested = false;
// A "go ponder" search runs until "ponderhit" or "stop"; pondering is on until "ponderhit",
// which gives it the limits of its clock (ponderhit_limits) counted from its start.
static bool pondering = false;
static bool ponderhit_seen = false;
static SearchLimits ponderhit_limits;

static void info_string(const char* text, const char* detail) {
  printf("info string %s%s%s\n", text, detail ? ": " : "", detail ? detail : "");
}

// ---- Output during a search -------------------------------------------------------------------

// "cp S" or "mate M" for a score.
static void format_score(int score, char* buf, size_t size) {
  int moves;
  const MateSide mate = mate_distance(score, &moves);
  if (mate != NO_MATE) {
    snprintf(buf, size, "mate %s%d", mate == MATE_AGAINST ? "-" : "", moves);
  } else {
    snprintf(buf, size, "cp %d", score);
  }
}

// The head of an info line: depth, seldepth, the line's number when there are more, score,
// time, nodes, speed and how full the tables are.
static int format_info_head(char* line, int size, int depth, int multipv, int score) {
  int64_t elapsed_ms = clock_ms() - search_start_ms;
  if (elapsed_ms < 0) elapsed_ms = 0;
  const uint64_t nodes = search_nodes();  // every thread's
  const uint64_t nps = nodes * 1000 / (uint64_t)(elapsed_ms > 0 ? elapsed_ms : 1);
  char score_text[32];
  format_score(score, score_text, sizeof score_text);
  char multipv_text[24] = "";
  if (multipv_lines > 1) snprintf(multipv_text, sizeof multipv_text, " multipv %d", multipv);
  return snprintf(line, (size_t)size,
                  "info depth %d seldepth %d%s score %s time %" PRId64 " nodes %" PRIu64
                  " nps %" PRIu64 " hashfull %d pv",
                  depth, search_seldepth > depth ? search_seldepth : depth, multipv_text,
                  score_text, elapsed_ms, nodes, nps, tt_hashfull(search_mode == SEARCH_STRONG));
}

// "info depth D seldepth S [multipv 1] score cp S | score mate M time T nodes N nps X
// hashfull H pv ...": for each new best line, and once more for the final depth just before the
// best move.
static void print_uci_info() {
  int front = tree_front();
  if (front == NO_NODE) return;
  const LineNode& f = line_tree.nodes[front];
  char line[1024];
  const int len = format_info_head(line, (int)sizeof line, f.depth, 1, f.score);
  append_principal_line(line, (int)sizeof line, len, ROOT_LINE_MAX, true);
  puts(line);
}

// The further lines of MultiPV, after the best line of each depth.
static void print_extra_line(int k, int score, int depth, const Move* moves) {
  char line[1024];
  const int len = format_info_head(line, (int)sizeof line, depth, k, score);
  append_moves(line, (int)sizeof line, len, moves, depth < ROOT_LINE_MAX ? depth : ROOT_LINE_MAX,
               true);
  puts(line);
}

// The last info line before a best move: that of the search, or, for a move given without one
// (from the book, or the only legal move), depth 0 with the score the root's book node holds.
static void print_final_info(Move best) {
  if (search_result[1] != 0 || node_count != 0) {
    print_uci_info();
    return;
  }
  const BookNode* b = find_book_node();
  char score[32];
  format_score(b ? b->score : 0, score, sizeof score);
  char text[8];
  printf("info depth 0 score %s time 0 nodes 0 pv %s\n", score, move_text(best, text));
}

// ---- Input during a search --------------------------------------------------------------------

// UCI's decision on a line during a search: "stop" ends the search with its best move,
// "isready" is answered at once, "ponderhit" turns a ponder search into one under the clock,
// "quit" ends the search and the engine; everything else waits for the best move. The end of
// input gives the best move so far.
static InputVerdict uci_input_verdict(const char* word) {
  if (!word || strcmp(word, "stop") == 0) return INPUT_MOVE_NOW;
  if (pondering && strcmp(word, "ponderhit") == 0) {
    // The move pondered on was played: the search goes on under the clock.
    pondering = false;
    ponderhit_seen = true;
    change_search_limits(ponderhit_limits);
    return INPUT_ANSWERED;
  }
  if (strcmp(word, "isready") == 0) {
    printf("readyok\n");
    return INPUT_ANSWERED;
  }
  return strcmp(word, "quit") == 0 ? INPUT_ENDS : INPUT_WAITS;
}
// After the first second of a search, the root move it is searching whenever that changes:
// "info currmove M currmovenumber N".
static void print_current_move() {
  static Move shown = 0;
  static int64_t shown_search_ms = -1;
  if (shown_search_ms != search_start_ms) {  // a new search
    shown_search_ms = search_start_ms;
    shown = 0;
  }
  if (root_move_searched == 0 || root_move_searched == shown) return;
  if (clock_ms() - search_start_ms < CURRMOVE_AFTER_MS) return;
  shown = root_move_searched;
  char text[8];
  printf("info depth %d currmove %s currmovenumber %d\n", root_depth, move_text(shown, text),
         root_moves_taken);
}
static const InputPolicy UCI_INPUT = {UCI_DELIMITERS, uci_input_verdict, print_current_move};

// ---- Commands ---------------------------------------------------------------------------------

// An option of the table as UCI's "option name ... type ..." line.
static void print_uci_option(const EngineOption& option) {
  printf("option name %s type ", option.name);
  if (option.kind == OPTION_CHECK) {
    printf("check default %s\n", option.default_value ? "true" : "false");
  } else if (option.kind == OPTION_SPIN) {
    printf("spin default %" PRId64 " min %" PRId64 " max %" PRId64 "\n", option.default_value,
           option.min_value, option_largest(&option));
  } else if (option.kind == OPTION_TEXT) {
    printf("string default <empty>\n");
  } else {
    printf("combo default %s", option.choices[option.default_value]);
    for (int i = 0; i < OPTION_CHOICES_MAX && option.choices[i]; i++)
      printf(" var %s", option.choices[i]);
    printf("\n");
  }
}

static void uci_hello() {
  printf("id name %s\n", ENGINE_NAME);
  printf("id author the Velmora developers\n");
  for (const EngineOption& option : ENGINE_OPTIONS) {
    if (option.protocols & PROTOCOL_UCI) print_uci_option(option);
  }
  printf("uciok\n");
}

// A new game: the start position, and the strong search forgets what it kept from the last
// game, so that the games of a match are independent.
static void uci_new_game() {
  read_fen(START_FEN);
  snprintf(game_base, sizeof game_base, "startpos");
  strong_forget();
}

// "setoption name NAME value VALUE": names and values are matched without regard to case.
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
  const EngineOption* option = find_option(name, PROTOCOL_UCI);
  if (!option) {
    info_string("no such option", name);
    return;
  }
  if (!set_option(option, value, PROTOCOL_UCI)) {
    char words[64];
    describe_option_values(option, PROTOCOL_UCI, words, sizeof words);
    char text[96];
    snprintf(text, sizeof text, "the value is %s", words);
    info_string(text, value);
  } else if (option_said[0] != '\0') {
    info_string(option_said, nullptr);
  }
}

// "position startpos | fen FEN [moves M...]": the game searched by the next "go". A position
// that is not legal leaves the game as it was, a move that is not legal ends the game before it,
// and a game longer than the record holds is played as far as it fits, each with an info string.
static void uci_position(Tokenizer* tok) {
  const char* kind = next_token(tok, UCI_DELIMITERS);
  char base[GAME_BASE_SIZE];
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
  while ((t = next_token(tok, UCI_DELIMITERS)) != nullptr && n <= MAX_GAME_MOVES) moves[n++] = t;
  int refused = 0;
  switch (set_game(base, moves, n, &refused)) {
    case SET_GAME_BAD_POSITION: info_string("position refused", base); break;
    case SET_GAME_ILLEGAL: info_string("position refused, not a legal position", base); break;
    case SET_GAME_BAD_MOVE: info_string("illegal move in position", moves[refused]); break;
    default: break;
  }
}

static int64_t number_after(Tokenizer* tok) {
  const char* t = next_token(tok, UCI_DELIMITERS);
  if (!t) return -1;
  int32_t v = parse_clamped_int32(t);
  return v < 0 ? 0 : v;
}

// Waits for "stop" after an infinite search that ended by itself, or for "stop" or
// "ponderhit" after a ponder search did: the best move may only come then. The input is looked
// at as during the search, every queued line included ("isready" answered, every other line left
// queued for after the best move); "quit" ends the wait and the engine (-1). The end of input
// gives the move. A reply after "ponderhit" is the engine's move in the game, and is tracked.
static int hold_answer(int flags) {
  if (search_stop == SEARCH_RAN && (pondering || !ponderhit_seen)) {
    look_at_queued_lines();
    for (;;) {
      if (input_ends_search()) {
        if (search_stop == SEARCH_ABANDONED) return -1;
        break;
      }
      if (!pondering && ponderhit_seen) break;  // the ponder search ended by itself: answer now
      if (input_ended() || stop_requested) break;
      input_wait();
    }
  }
  pondering = false;
  return ponderhit_seen ? flags | REPLY_TRACKED : flags;
}

// A "stop" or "ponderhit" already queued behind this "go" (a GUI that sends "go" and "stop"
// at once, or a ponder move played before the search began) is for the search that "go" starts,
// as are the lines after it; the lines before it, and everything when a later "position", "go",
// "ucinewgame" or "quit" comes first, are left for after the best move.
static void attend_queued_stop() {
  for (int i = 0; i < input_queued(); i++) {
    char word[16];
    first_word_of(input_peek(i), UCI_DELIMITERS, word, sizeof word);
    if (strcmp(word, "stop") == 0 || strcmp(word, "ponderhit") == 0) {
      look_at_queued_lines_from(i);
      return;
    }
    if (strcmp(word, "position") == 0 || strcmp(word, "go") == 0 ||
        strcmp(word, "ucinewgame") == 0 || strcmp(word, "quit") == 0)
      return;
  }
}

// "go [searchmoves M...] [wtime T] [btime T] [winc T] [binc T] [movestogo N] [depth D]
// [nodes N] [mate N] [movetime T] [infinite]". A search with no end of its own (infinite, or
// nothing given) gives its best move only after "stop". Every search but one under a clock
// looks at the position itself, even where the book knows a move.
static void uci_go(Tokenizer* tok) {
  int64_t wtime = -1, btime = -1, winc = 0, binc = 0, movestogo = 0, depth = 0, nodes = 0;
  int64_t movetime = -1, mate = 0;
  bool infinite = false, ponder = false;
  SearchLimits limits = NO_LIMITS;
  const char* t = next_token(tok, UCI_DELIMITERS);
  while (t != nullptr) {
    if (strcmp(t, "searchmoves") == 0) {
      // The moves up to the next keyword.
      Move m = NULL_MOVE;
      while ((t = next_token(tok, UCI_DELIMITERS)) != nullptr && parse_move(t, &m)) {
        if (limits.searchmoves_count < MAX_PLY_MOVES)
          limits.searchmoves[limits.searchmoves_count++] = m;
      }
      continue;
    }
    if (strcmp(t, "wtime") == 0) wtime = number_after(tok);
    else if (strcmp(t, "btime") == 0) btime = number_after(tok);
    else if (strcmp(t, "winc") == 0) winc = number_after(tok);
    else if (strcmp(t, "binc") == 0) binc = number_after(tok);
    else if (strcmp(t, "movestogo") == 0) movestogo = number_after(tok);
    else if (strcmp(t, "depth") == 0) depth = number_after(tok);
    else if (strcmp(t, "nodes") == 0) nodes = number_after(tok);
    else if (strcmp(t, "mate") == 0) mate = number_after(tok);
    else if (strcmp(t, "movetime") == 0) movetime = number_after(tok);
    else if (strcmp(t, "infinite") == 0) infinite = true;
    else if (strcmp(t, "ponder") == 0) ponder = true;
    t = next_token(tok, UCI_DELIMITERS);
  }
  const int64_t clock_ms_left = side_to_move == WHITE ? wtime : btime;
  const int64_t increment_ms = side_to_move == WHITE ? winc : binc;

  // The limits: the clock, a time per move, or none (a depth, a node count, a mate, or until
  // "stop").
  if (clock_ms_left >= 0) {
    limits = share_clock(clock_ms_left, (int32_t)(movestogo > 0 ? movestogo : 0), increment_ms,
                         search_mode);
  } else if (movetime >= 0) {
    limits = time_per_move(movetime, movetime > 0 ? movetime : 1);
  }
  if (clock_ms_left < 0 && movetime < 0 && depth == 0 && nodes == 0 && mate == 0) infinite = true;
  limits.infinite = infinite;
  limits.depth = depth > 0 ? (int32_t)(depth > MAX_DEPTH ? MAX_DEPTH : depth) : 0;
  limits.nodes = (uint64_t)nodes;
  limits.mate = (int32_t)(mate > MAX_DEPTH ? MAX_DEPTH : mate);
  limits.search_always = infinite || clock_ms_left < 0;
  limits.multipv = multipv_lines;

  // A ponder search runs without an end of its own until "ponderhit" gives it these limits.
  pondering = ponder;
  ponderhit_seen = false;
  if (ponder) {
    ponderhit_limits = limits;
    limits.time_ms = NO_TIME_LIMIT;
    limits.hard_stop_ms = 0;
    limits.clock_share = false;
    limits.infinite = true;
    limits.search_always = true;
  }
  attend_queued_stop();
  // A full game record takes no more moves; the answer is given all the same. A search with no
  // end of its own looks at every queued line: a "ponderhit" or "stop" sent before it began
  // (the GUI's answer can come that fast) is meant for it.
  const bool open_ended = infinite || ponder;
  if (open_ended) look_at_queued_lines();
  const ReplyOutcome outcome = engine_reply(limits, open_ended ? 0 : REPLY_TRACKED,
                                            open_ended ? hold_answer : nullptr);
  pondering = false;
  if (outcome == REPLY_ABANDONED) {  // "quit"
    quit_requested = true;
    return;
  }
  if (outcome == REPLY_NO_MOVE) {
    printf("bestmove 0000\n");
    return;
  }
  const Move best = search_result[12];
  print_final_info(best);
  char text[8];
  printf("bestmove %s", move_text(best, text));
  // The reply the engine expects, when its line has one.
  if (search_result[3] == best && search_result[4] != 0)
    printf(" ponder %s", move_text(search_result[4], text));
  printf("\n");
}

// Handles one line; returns 1 when the engine is to quit.
static int uci_command(char* line) {
  Tokenizer tok = {line};
  const char* word = next_token(&tok, UCI_DELIMITERS);
  if (!word) return 0;
  leave_queued_lines();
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
    uci_go(&tok);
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
  listen_during_searches(&UCI_INPUT);
  thinking_output = print_uci_info;
  extra_line_output = print_extra_line;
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
