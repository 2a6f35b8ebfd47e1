// The handlers that play, search or evaluate: the opponent's move and the engine's reply, "go",
// "undo", "redo", "score", "deb", and the time commands "st" and "time" that set the budget of
// the next search.
#include <cstdio>
#include <cstring>

#include "book/book.h"
#include "driver/driver.h"
#include "eval/evaluate.h"
#include "eval/pst.h"
#include "position/attack.h"
#include "position/fen.h"
#include "position/makemove.h"
#include "position/movegen.h"
#include "position/notation.h"

int32_t force_mode = 0;
SearchResult search_result;
int64_t st_budget_cs = 0;
int32_t level_known = 0;
int32_t level_moves = 0;
int64_t level_base_ms = 0;
int64_t level_inc_ms = 0;
int64_t engine_clock_cs = -1;
int search_stop = SEARCH_RAN;

const char* const DEB_FEN = "r1bq1r1k/ppp2pp1/2nbp2p/6NQ/3P4/2PB4/P1P2PPP/R1B2RK1 b - - 0 12";

// Budgets in centiseconds.
constexpr int64_t DEFAULT_BUDGET_CS = NO_CLOCK_BUDGET_CS;
constexpr int64_t MIN_BUDGET_CS = 100;
constexpr int64_t MAX_CLOCK_BUDGET_CS = 3000;  // most that "time" gives one move
constexpr int64_t BLACK_SECOND_MOVE_CS = 300;  // "time" on black's move 39 moves before the control
constexpr int32_t MOVES_PER_PERIOD = 40;       // the clock is taken as repeated 40-move periods
constexpr int64_t LAST_MOVE_RESERVE_CS = 200;  // kept back on the last move of a period
constexpr int64_t ST_CLOCK_RESERVE_CS = 100;   // kept back from XBoard's per-move clock under st
constexpr int64_t FLAG_MARGIN_MS = 50;  // a search ends this long before the GUI's clock does
constexpr int64_t CLOCK_SHARE_DIVISOR =
    10;  // no search under "time" takes more than this part of it
// Largest "st" seconds whose budget in centiseconds still fits 32 bits.
constexpr int32_t MAX_ST_SECONDS = INT32_MAX / 100;
// Under "level" without moves per period (sudden death, or an increment), the clock is shared
// as if this many moves were to go, and this part of the increment is spent on top.
constexpr int64_t INCREMENT_SPENT_PER_MILLE = 750;
constexpr int64_t LEAST_SEARCH_MS = 10;  // a search under "level" gets at least this long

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

void play_game_move(Move move) {
  make_move(move);
  search_ply = 0;
  game_ply += 1;
  game_ply_max = game_ply;
  book_path[game_ply] = find_book_node();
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
  if (score > SCORE_MATE_BOUND) return 100000 + (SCORE_MATED - score + 1) / 2;
  if (score < -SCORE_MATE_BOUND) return -100000 - (SCORE_MATED + score) / 2;
  return score;
}

// The engine's move, and the result line when it ends the game.
static void announce_move(Move move) {
  print_move_line(move);
  fputs(game_end_line(), stdout);
}

// The search that follows a "time" ends at the latest FLAG_MARGIN_MS before that clock runs out
// (at once when it has run out): XBoard calls the flag the moment it does, and the whole-second
// budget can run a search up to a second past its start. A tighter limit (`within_ms`, 0 for
// none) can only bring that end forward.
static void limit_to_clock(int64_t clock_cs, int64_t within_ms = 0) {
  int64_t limit_ms = clock_cs * 10 - FLAG_MARGIN_MS;
  if (within_ms > 0 && within_ms < limit_ms) limit_ms = within_ms;
  move_hard_limit_ms = limit_ms > 1 ? limit_ms : 1;
}

int handle_st(const char* argument) {
  move_time_cs = DEFAULT_BUDGET_CS;
  st_budget_cs = 0;
  move_hard_limit_ms = 0;
  clock_left_ms = -1;
  if (!argument) return 1;
  level_known = 0;  // a time per move replaces the time control
  int32_t seconds = parse_clamped_int32(argument);
  if (seconds > MAX_ST_SECONDS) seconds = MAX_ST_SECONDS;
  move_time_cs = (int64_t)seconds * 100;
  if (move_time_cs < MIN_BUDGET_CS) move_time_cs = MIN_BUDGET_CS;
  st_budget_cs = move_time_cs;
  return 1;
}

int handle_time(const char* argument) {
  // Under a fixed time per move XBoard still sends "time" (the per-move clock) before every
  // move; sharing that over 40 moves would play a 5-second game at one second a move, and
  // three seconds on move 43. The time per move stands until the next "new". XBoard calls the
  // flag the moment the per-move clock runs out, and a search stops only at the first
  // whole-second tick past its budget, so one clock step is kept back (at least one second).
  move_hard_limit_ms = 0;
  clock_left_ms = -1;
  engine_clock_cs = argument ? parse_clamped_int32(argument) : -1;
  if (st_budget_cs > 0) {
    move_time_cs = st_budget_cs - ST_CLOCK_RESERVE_CS;
    if (move_time_cs < MIN_BUDGET_CS) move_time_cs = MIN_BUDGET_CS;
    limit_to_clock(argument ? engine_clock_cs : st_budget_cs);
    return 1;
  }
  if (level_known && argument) {
    share_level_clock(engine_clock_cs);
    return 1;
  }
  move_time_cs = DEFAULT_BUDGET_CS;
  if (!argument) return 1;
  int32_t clock_cs = parse_clamped_int32(argument);
  int32_t moves_done = game_ply / 2;
  int32_t moves_to_go = MOVES_PER_PERIOD - moves_done % MOVES_PER_PERIOD;  // 1..40
  // On the last move of a period the share is the whole clock, but a search stops only at the
  // first whole-second tick past its budget, and the move still has to reach the GUI: keep two
  // clock steps back there, or the flag falls before the move arrives.
  int64_t usable_cs = clock_cs;
  if (moves_to_go == 1) usable_cs -= LAST_MOVE_RESERVE_CS;
  move_time_cs = usable_cs / moves_to_go;
  if (moves_to_go == MOVES_PER_PERIOD - 1 && side_to_move == BLACK) {
    move_time_cs = BLACK_SECOND_MOVE_CS;
  } else if (move_time_cs < MIN_BUDGET_CS) {
    move_time_cs = MIN_BUDGET_CS;
  } else if (move_time_cs > MAX_CLOCK_BUDGET_CS) {
    move_time_cs = MAX_CLOCK_BUDGET_CS;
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
  if (move_time_cs > tenth_cs) {
    if (tenth_cs < MIN_BUDGET_CS) {
      move_time_cs = clock_cs / MOVES_PER_PERIOD;
      if (move_time_cs < 1) move_time_cs = 1;
    } else {
      move_time_cs = clock_cs / moves_to_go;
      if (move_time_cs < MIN_BUDGET_CS) move_time_cs = MIN_BUDGET_CS;
      if (move_time_cs > tenth_cs) move_time_cs = tenth_cs;
    }
  }
  limit_to_clock(clock_cs, 10 * (move_time_cs < MIN_BUDGET_CS ? move_time_cs : tenth_cs));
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
  if (game_ply < 1) return 1;
  Move move = move_history[game_ply - 1];
  unmake_move(move);  // clears the history entry
  search_ply = 0;
  game_ply -= 1;
  move_history[game_ply] = move;  // kept for "redo"
  return 1;
}

int handle_redo() {
  if (game_ply >= game_ply_max) return 1;
  make_move(move_history[game_ply]);
  game_ply += 1;
  search_ply = 0;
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
  share_clock_ms(clock_cs * 10, moves_to_go, level_inc_ms);
}

void share_clock_ms(int64_t clock_ms, int32_t moves_to_go, int64_t increment_ms) {
  clock_left_ms = clock_ms > 0 ? clock_ms : 0;
  clock_moves_to_go = moves_to_go > 0 ? moves_to_go : 0;
  clock_increment_ms = increment_ms > 0 ? increment_ms : 0;
  if (moves_to_go < 1) moves_to_go = SUDDEN_DEATH_MOVES;
  int64_t target_ms = clock_ms / moves_to_go + increment_ms * INCREMENT_SPENT_PER_MILLE / 1000;
  const int64_t tenth_ms = clock_ms / CLOCK_SHARE_DIVISOR;
  if (target_ms > tenth_ms) target_ms = tenth_ms;  // never more than a tenth of the clock
  if (target_ms < LEAST_SEARCH_MS) target_ms = LEAST_SEARCH_MS;
  // The whole-second clock ends the search at the first tick past the budget; the hard limit
  // ends it at the target itself, and in any case a margin before the clock runs out.
  move_time_cs = target_ms / 10 > 0 ? target_ms / 10 : 1;
  int64_t limit_ms = clock_ms - FLAG_MARGIN_MS;
  if (target_ms < limit_ms) limit_ms = target_ms;
  move_hard_limit_ms = limit_ms > 1 ? limit_ms : 1;
}

void apply_time_control() {
  move_hard_limit_ms = 0;
  clock_left_ms = -1;
  if (st_budget_cs > 0) {
    move_time_cs = st_budget_cs;
  } else if (level_known) {
    share_level_clock(engine_clock_cs >= 0 ? engine_clock_cs : level_base_ms / 10);
  } else {
    move_time_cs = DEFAULT_BUDGET_CS;
  }
}

// Takes the engine's reply back out of the record (after a resignation it is not played), with
// nothing left for "redo".
static void take_back_reply() {
  handle_undo();
  game_ply_max = game_ply;
}

// Under "level" the moves to go are counted when the search starts: XBoard sends "time" before
// the opponent's move, when the count is still one move short for white.
void share_level_clock_now() {
  if (level_known && st_budget_cs == 0 && engine_clock_cs >= 0) share_level_clock(engine_clock_cs);
}

// The game record holds MAX_GAME_MOVES plies, far more than a game under the fifty-move rule can
// last. A game that fills it all the same is over for the engine: a draw, claimed in a result
// line, rather than a move it could not record or a silence the GUI would wait on.
static bool record_full() { return game_ply > MAX_GAME_MOVES - 1; }

static int claim_game_too_long() {
  printf("1/2-1/2 {game too long}\n");
  return 1;
}

int handle_opponent_move(Move move) {
  if (record_full()) return force_mode || analyzing ? 0 : claim_game_too_long();
  play_game_move(move);
  int engine_side = side_to_move;
  if (force_mode || analyzing) return 1;
  if (record_full()) return claim_game_too_long();  // no room for the reply
  share_level_clock_now();
  search_stop = SEARCH_RAN;
  if (!think(search_result)) return 1;            // mate or stalemate: nothing to answer
  if (search_stop == SEARCH_ABANDONED) return 1;  // the GUI has moved on
  Move reply = search_result[12];
  int32_t score = (int32_t)search_result[0];
  play_game_move(reply);
  if (track_reply_score(engine_side, score)) {
    take_back_reply();  // resigned: the game is over
    return 1;
  }
  printf("# %d\n", score);
  announce_move(reply);
  return 1;
}

int handle_go() {
  if (record_full()) {
    force_mode = 0;
    return claim_game_too_long();
  }
  share_level_clock_now();
  search_stop = SEARCH_RAN;
  if (!think(search_result)) return 0;
  if (search_stop == SEARCH_ABANDONED) {
    force_mode = 0;
    return 1;
  }
  Move move = search_result[12];
  play_game_move(move);
  announce_move(move);
  force_mode = 0;
  return 1;
}
