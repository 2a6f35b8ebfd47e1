// XBoard's handlers that play, search or evaluate: the opponent's move and the engine's reply,
// "go", "undo", "redo", "score", "deb", and the time commands "st", "time" and "level" that set
// the limits of the next search. The reply itself is the session core's (engine_reply).
#include <cstdio>
#include <cstring>

#include "book/book.h"
#include "driver/driver.h"
#include "driver/input.h"
#include "eval/evaluate.h"
#include "eval/pst.h"
#include "position/attack.h"
#include "position/fen.h"
#include "position/makemove.h"
#include "position/movegen.h"
#include "position/notation.h"
#include "search/strong.h"

// Before any time command: the time of a search without a clock.
SearchLimits next_search_limits = time_per_move(NO_CLOCK_BUDGET_CS * 10, 0);
int64_t st_budget_cs = 0;
int32_t level_known = 0;
int32_t level_moves = 0;
int64_t level_base_ms = 0;
int64_t level_inc_ms = 0;
int64_t engine_clock_cs = -1;

const char* const DEB_FEN = "r1bq1r1k/ppp2pp1/2nbp2p/6NQ/3P4/2PB4/P1P2PPP/R1B2RK1 b - - 0 12";

// Budgets in centiseconds.
constexpr int64_t DEFAULT_BUDGET_CS = NO_CLOCK_BUDGET_CS;
constexpr int64_t MIN_BUDGET_CS = 100;
constexpr int64_t MAX_CLOCK_BUDGET_CS = 3000;  // most that "time" gives one move
constexpr int64_t BLACK_SECOND_MOVE_CS = 300;  // "time" on black's move 39 moves before the control
constexpr int32_t MOVES_PER_PERIOD = 40;       // the clock is taken as repeated 40-move periods
constexpr int64_t LAST_MOVE_RESERVE_CS = 200;  // kept back on the last move of a period
constexpr int64_t ST_CLOCK_RESERVE_CS = 100;   // kept back from XBoard's per-move clock under st
// Largest "st" seconds whose budget in centiseconds still fits 32 bits.
constexpr int32_t MAX_ST_SECONDS = INT32_MAX / 100;

int32_t parse_clamped_int32(const char* text) {
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > (int64_t)INT32_MAX + 1) value = (int64_t)INT32_MAX + 1;  // saturate, keep reading
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return (int32_t)value;
}

void format_move_line(Move move, char* buf) {
  char text[8];
  move_text(move, text);
  snprintf(buf, 256, "move %s\n", text);
}

static void print_move_line(Move move) {
  char line[256];
  format_move_line(move, line);
  fputs(line, stdout);
}

const char* game_end_line() {
  ply_list_start[0] = 0;
  generate_legal_moves();
  if (ply_list_start[1] > 0) return "";
  if (!square_attacked_by(king_square[side_to_move], side_waiting)) return "1/2-1/2 {Stalemate}\n";
  return side_to_move == BLACK ? "1-0 {White mates}\n" : "0-1 {Black mates}\n";
}

int protocol_score(int score) {
  int moves;
  const MateSide mate = mate_distance(score, &moves);
  if (mate == MATE_FOR) return 100000 + moves;
  if (mate == MATE_AGAINST) return -100000 - moves;
  return score;
}

// The engine's move, and the result line when it ends the game.
static void announce_move(Move move) {
  print_move_line(move);
  fputs(game_end_line(), stdout);
}

// The next search's limits: a time per move in centiseconds, with a hard stop (0: none).
static void set_budget(int64_t budget_cs, int64_t hard_stop_ms = 0) {
  next_search_limits = time_per_move(budget_cs * 10, hard_stop_ms);
}

// The hard stop of the search that follows a "time": at the latest FLAG_MARGIN_MS before that
// clock runs out (at once when it has run out): XBoard calls the flag the moment it does, and
// the whole-second budget can run a search up to a second past its start. A tighter limit
// (`within_ms`, 0 for none) can only bring that end forward.
static int64_t limit_to_clock(int64_t clock_cs, int64_t within_ms = 0) {
  int64_t limit_ms = clock_cs * 10 - FLAG_MARGIN_MS;
  if (within_ms > 0 && within_ms < limit_ms) limit_ms = within_ms;
  return limit_ms > 1 ? limit_ms : 1;
}

int handle_st(const char* argument) {
  set_budget(DEFAULT_BUDGET_CS);
  st_budget_cs = 0;
  if (!argument) return 1;
  level_known = 0;  // a time per move replaces the time control
  int32_t seconds = parse_clamped_int32(argument);
  if (seconds > MAX_ST_SECONDS) seconds = MAX_ST_SECONDS;
  int64_t budget_cs = (int64_t)seconds * 100;
  if (budget_cs < MIN_BUDGET_CS) budget_cs = MIN_BUDGET_CS;
  st_budget_cs = budget_cs;
  set_budget(budget_cs);
  return 1;
}

int handle_time(const char* argument) {
  // Under a fixed time per move XBoard still sends "time" (the per-move clock) before every
  // move; sharing that over 40 moves would play a 5-second game at one second a move, and
  // three seconds on move 43. The time per move stands until the next "new". XBoard calls the
  // flag the moment the per-move clock runs out, and a search stops only at the first
  // whole-second tick past its budget, so one clock step is kept back (at least one second).
  engine_clock_cs = argument ? parse_clamped_int32(argument) : -1;
  if (st_budget_cs > 0) {
    int64_t budget_cs = st_budget_cs - ST_CLOCK_RESERVE_CS;
    if (budget_cs < MIN_BUDGET_CS) budget_cs = MIN_BUDGET_CS;
    set_budget(budget_cs, limit_to_clock(argument ? engine_clock_cs : st_budget_cs));
    return 1;
  }
  if (level_known && argument) {
    share_level_clock(engine_clock_cs);
    return 1;
  }
  set_budget(DEFAULT_BUDGET_CS);
  if (!argument) return 1;
  int32_t clock_cs = parse_clamped_int32(argument);
  int32_t moves_done = game_ply / 2;
  int32_t moves_to_go = MOVES_PER_PERIOD - moves_done % MOVES_PER_PERIOD;  // 1..40
  // On the last move of a period the share is the whole clock, but a search stops only at the
  // first whole-second tick past its budget, and the move still has to reach the GUI: keep two
  // clock steps back there, or the flag falls before the move arrives.
  int64_t usable_cs = clock_cs;
  if (moves_to_go == 1) usable_cs -= LAST_MOVE_RESERVE_CS;
  int64_t budget_cs = usable_cs / moves_to_go;
  if (moves_to_go == MOVES_PER_PERIOD - 1 && side_to_move == BLACK) {
    budget_cs = BLACK_SECOND_MOVE_CS;
  } else if (budget_cs < MIN_BUDGET_CS) {
    budget_cs = MIN_BUDGET_CS;
  } else if (budget_cs > MAX_CLOCK_BUDGET_CS) {
    budget_cs = MAX_CLOCK_BUDGET_CS;
  }
  // The 40-move periods are a guess: under sudden death or an increment no new period comes,
  // and the whole clock on "move 40", or a second a move on a clock of a few seconds, drains it
  // until the flag falls. So no search takes more than a tenth of the clock sent: a budget above
  // that gives way to the share of the clock over the moves to go (no fixed three seconds), at
  // least a second and at most the tenth. Where the tenth is under a second no refill can be
  // counted on, and a move gets a fortieth of the clock, as at the start of a period.
  // The whole-second clock cannot time a budget under a second, nor stop a search before the
  // second tick after its start: the hard limit does, at the budget when it is under a second
  // and at the tenth of the clock otherwise.
  int64_t tenth_cs = clock_cs / CLOCK_SHARE_DIVISOR;
  if (budget_cs > tenth_cs) {
    if (tenth_cs < MIN_BUDGET_CS) {
      budget_cs = clock_cs / MOVES_PER_PERIOD;
      if (budget_cs < 1) budget_cs = 1;
    } else {
      budget_cs = clock_cs / moves_to_go;
      if (budget_cs < MIN_BUDGET_CS) budget_cs = MIN_BUDGET_CS;
      if (budget_cs > tenth_cs) budget_cs = tenth_cs;
    }
  }
  set_budget(budget_cs,
             limit_to_clock(clock_cs, 10 * (budget_cs < MIN_BUDGET_CS ? budget_cs : tenth_cs)));
  return 1;
}

int handle_score() {
  build_piece_square_tables();
  printf("# %d\n", evaluate(-SCORE_INFINITE, SCORE_INFINITE));
  return 1;
}

int handle_deb() {
  read_fen(DEB_FEN);
  build_piece_square_tables();
  printf("score:  %d\n", evaluate(-SCORE_INFINITE, SCORE_INFINITE));
  return 1;
}

int handle_undo() {
  undo_game_move();
  return 1;
}

int handle_redo() {
  redo_game_move();
  return 1;
}

// Reads a time of "level": minutes, or minutes:seconds; anything after them is ignored.
static int64_t parse_level_base_ms(const char* text) {
  int64_t minutes = parse_clamped_int32(text);
  if (minutes < 0) minutes = 0;
  int64_t seconds = 0;
  const char* colon = strchr(text, ':');
  if (colon) {
    seconds = parse_clamped_int32(colon + 1);
    if (seconds < 0) seconds = 0;
  }
  return minutes * 60000 + seconds * 1000;
}

// Reads seconds with an optional decimal fraction ("12", "0.1") as milliseconds.
static int64_t parse_seconds_ms(const char* text) {
  int64_t ms = (int64_t)parse_clamped_int32(text) * 1000;
  const char* point = strchr(text, '.');
  if (point) {
    int64_t scale = 100;
    for (const char* p = point + 1; *p >= '0' && *p <= '9' && scale > 0; ++p, scale /= 10) {
      ms += (*p - '0') * scale;
    }
  }
  return ms < 0 ? 0 : ms;
}

int handle_level(const char* moves, const char* base, const char* increment) {
  if (!moves || !base) return 0;
  int32_t mps = parse_clamped_int32(moves);
  level_moves = mps > 0 ? mps : 0;
  level_base_ms = parse_level_base_ms(base);
  level_inc_ms = increment ? parse_seconds_ms(increment) : 0;
  level_known = 1;
  st_budget_cs = 0;  // a time control replaces the time per move
  engine_clock_cs = -1;
  apply_time_control();
  return 1;
}

void share_level_clock(int64_t clock_cs) {
  int32_t moves_to_go = 0;  // sudden death
  if (level_moves > 0) moves_to_go = level_moves - (game_ply / 2) % level_moves;
  next_search_limits = share_clock(clock_cs * 10, moves_to_go, level_inc_ms, search_mode);
}

void apply_time_control() {
  if (st_budget_cs > 0) {
    set_budget(st_budget_cs);
  } else if (level_known) {
    share_level_clock(engine_clock_cs >= 0 ? engine_clock_cs : level_base_ms / 10);
  } else {
    set_budget(DEFAULT_BUDGET_CS);
  }
}

// Under "level" the moves to go are counted when the search starts: XBoard sends "time" before
// the opponent's move, when the count is still one move short for white.
void share_level_clock_now() {
  if (level_known && st_budget_cs == 0 && engine_clock_cs >= 0) share_level_clock(engine_clock_cs);
}

static int claim_game_too_long() {
  printf("1/2-1/2 {game too long}\n");
  return 1;
}

// The limits of a game's search: those of the time commands with the depth of "sd". The hard
// stop and the clock share came with the clock reading of the last "time": the search takes
// them, and a later search without a new reading keeps only the time.
static SearchLimits take_search_limits() {
  share_level_clock_now();
  SearchLimits limits = next_search_limits;
  limits.depth = depth_cap;
  next_search_limits.hard_stop_ms = 0;
  next_search_limits.clock_share = false;
  return limits;
}

// ---- Pondering ------------------------------------------------------------------------------

int32_t ponder_enabled = 0;

enum { PONDER_OFF = 0, PONDER_WAITING = 1, PONDER_HIT = 2 };
static int ponder_state = PONDER_OFF;
static Move ponder_move = NULL_MOVE;

bool ponder_waiting() { return ponder_state == PONDER_WAITING; }

static SearchLimits take_search_limits();

InputVerdict ponder_input_verdict(const char* word) {
  if (!word) return INPUT_ENDS;  // the GUI has gone
  char line[LINE_READ_LIMIT + 1];
  snprintf(line, sizeof line, "%s", input_line_deciding());
  Tokenizer tok = {line};
  next_token(&tok, " \n");
  const char* argument = next_token(&tok, " \n");
  if (strcmp(word, "time") == 0) {
    handle_time(argument);
    return INPUT_ANSWERED;
  }
  if (strcmp(word, "otim") == 0 || strcmp(word, "hard") == 0) return INPUT_ANSWERED;
  if (strcmp(word, "ping") == 0) {
    // Pondering is no work the GUI waits for.
    if (argument) {
      printf("pong %s\n", argument);
    } else {
      printf("pong\n");
    }
    return INPUT_ANSWERED;
  }
  const char* played = strcmp(word, "usermove") == 0 ? argument : word;
  char expected[8];
  move_text(ponder_move, expected);
  if (played && strcmp(played, expected) == 0) {
    // The move pondered on: the search goes on under the clock, counted from its start.
    ponder_state = PONDER_HIT;
    change_search_limits(take_search_limits());
    return INPUT_ANSWERED;
  }
  // Another move ends it, as every line does that a game's search does not wait for.
  static const char* const WAITING[] = {"post",     "nopost",   "computer", "name",    "rating",
                                        "accepted", "rejected", "xboard",   "protover"};
  for (const char* w : WAITING)
    if (strcmp(word, w) == 0) return INPUT_WAITS;
  return INPUT_ENDS;
}

// Until the opponent's move when the ponder search ended by itself (a mate, the deepest
// iteration): the lines are decided as during the search. -1 unless the move was the one
// pondered on.
static int hold_ponder(int flags) {
  if (ponder_state == PONDER_WAITING) {
    look_at_queued_lines();
    for (;;) {
      const bool ended = input_ends_search();
      if (ponder_state == PONDER_HIT) break;
      if (ended || input_ended() || stop_requested) return -1;
      input_wait();
    }
  }
  return ponder_state == PONDER_HIT ? flags : -1;
}

// Whether m is a legal move of the position on the board.
static bool legal_now(Move m) {
  search_ply = 0;
  ply_list_start[0] = 0;
  generate_legal_moves();
  for (int i = 0; i < ply_list_start[1]; i++)
    if (move_list[i] == m) return true;
  return false;
}

// After a move of the engine's own in a game: ponder, as long as the opponent plays the reply
// pondered on.
static void ponder_after_reply() {
  for (;;) {
    if (!ponder_enabled || force_mode || analyzing || record_full() || stop_requested ||
        input_ended())
      return;
    const Move best = search_result[12];
    const Move expected = search_result[3] == best ? search_result[4] : NULL_MOVE;
    if (expected == NULL_MOVE || !legal_now(expected)) return;
    play_game_move(expected);
    ponder_move = expected;
    ponder_state = PONDER_WAITING;
    SearchLimits limits = NO_LIMITS;
    limits.infinite = true;
    limits.search_always = true;
    limits.depth = depth_cap;
    // Every line queued by now is the opponent's: the ponder search looks at them all.
    look_at_queued_lines();
    const ReplyOutcome outcome = engine_reply(limits, REPLY_TRACKED | REPLY_KEPT, hold_ponder);
    const bool hit = ponder_state == PONDER_HIT;
    ponder_state = PONDER_OFF;
    if (!hit) {
      // The expected reply goes, with nothing left for a redo; the line that ended the ponder
      // search is still queued, and is handled next.
      undo_game_move();
      game_ply_max = game_ply;
      return;
    }
    if (outcome != REPLY_PLAYED) return;
    printf("# %d\n", (int32_t)search_result[0]);
    announce_move(search_result[12]);
  }
}

int handle_opponent_move(Move move) {
  if (record_full()) return force_mode || analyzing ? 0 : claim_game_too_long();
  play_game_move(move);
  if (force_mode || analyzing) return 1;
  if (record_full()) return claim_game_too_long();  // no room for the reply
  // Mate or stalemate: nothing to answer; abandoned: the GUI has moved on; resigned: over.
  if (engine_reply(take_search_limits(), REPLY_TRACKED | REPLY_KEPT, nullptr) != REPLY_PLAYED)
    return 1;
  printf("# %d\n", (int32_t)search_result[0]);
  announce_move(search_result[12]);
  ponder_after_reply();
  return 1;
}

int handle_go() {
  if (record_full()) {
    force_mode = 0;
    return claim_game_too_long();
  }
  const ReplyOutcome outcome = engine_reply(take_search_limits(), REPLY_KEPT, nullptr);
  if (outcome == REPLY_NO_MOVE) {
    // A finished game: its result, never silence. A set-up the search cannot take (the side to
    // move could take the king) has none and is refused.
    const char* result = game_end_line();
    if (result[0] == '\0') return 0;
    fputs(result, stdout);
    force_mode = 0;
    return 1;
  }
  force_mode = 0;
  if (outcome == REPLY_PLAYED) {
    announce_move(search_result[12]);
    ponder_after_reply();
  }
  return 1;
}
