// Score tracking after each reply to an opponent move: a run of falling scores below a small
// deficit, or a mate seen against the engine, triggers the learning update of the game's book
// positions once per game; a deep deficit first brings a warning and then the resignation.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "book/book.h"
#include "book/regular_file.h"
#include "driver/driver.h"

int32_t bad_score_count = 0;
int32_t last_score = 0;
int32_t last_side = 0;
int32_t last_ply = 0;

const char* const ENGINE_SELF_NAME = "Copperwren";
int32_t resignation_lines = 1;

constexpr int BAD_SCORE_LIMIT = -49;                  // a score below this is a deficit
constexpr int MATED_SCORE_LIMIT = -SCORE_MATE_BOUND;  // below this the engine sees itself mated
constexpr int RESIGN_SCORE_LIMIT = -1110;  // below this (a queen down) the engine resigns
constexpr int BAD_RUN_TO_ACT = 3;          // bad replies in a row before learning or resigning

static const char* side_name(int side) { return side == 0 ? "white" : "black"; }

// A log line that cannot be written (a full disk, a file-size limit) is dropped and the game goes
// on; the first time, a "#" line says so. A log that cannot be opened at all (a read-only
// directory beside the engine) is no news and goes unsaid.
static void say_log_lost(int error) {
  static bool said = false;
  if (said) return;
  said = true;
  fprintf(stderr, "# cannot write the log %s (%s): its lines are dropped\n", log_path,
          strerror(error));
}

// The log under a link it must not follow: said once, its lines dropped.
static void say_log_refused(const char* reason) {
  static bool said = false;
  if (said) return;
  said = true;
  fprintf(stderr, "# log %s not written: %s\n", log_path, reason);
}

void append_log_line(const char* format, ...) {
  // Only into a regular file: a FIFO without a reader must not hold up the game. Never through a
  // link of another user, nor one put in the log's place after the check (ELOOP).
  bool foreign_link = false;
  FILE* f = open_regular_file_for_writing(log_path, true, &foreign_link);
  if (!f) {
    if (foreign_link) {
      say_log_refused("it is a link that belongs to another user");
    } else if (errno == ELOOP) {
      say_log_refused("a link was put under its name");
    } else if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || errno == EIO) {
      say_log_lost(errno);
    }
    return;
  }
  va_list args;
  va_start(args, format);
  errno = 0;
  bool ok = vfprintf(f, format, args) >= 0;
  va_end(args);
  ok = fflush(f) == 0 && ok;
  const int error = errno != 0 ? errno : EIO;
  if (fclose(f) != 0 || !ok) say_log_lost(error);
}

static void record_reply(int side, int score) {
  last_ply = game_ply;
  last_side = side;
  last_score = score;
}

// Moves the engine away from its own route: positions where it was to move lose a point, those
// where its opponent was to move gain one. The reply just played is left alone. A counter read
// from a damaged learned book may already sit at the end of its range; it stays there.
static void apply_learning_update(int side) {
  for (int i = 0; i < game_ply; i++) {
    BookNode* node = book_path[i];
    if (!node) continue;
    if (node->side == side) {
      if (node->learn > INT32_MIN) node->learn -= 1;
    } else {
      if (node->learn < INT32_MAX) node->learn += 1;
    }
    mark_book_node_changed(node);
  }
}

int track_reply_score(int side, int score) {
  // A reply that does not follow the last one by two plies for the same side starts a new line.
  if (game_ply != last_ply + 2 || side != last_side) {
    bad_score_count = 0;
    record_reply(side, score);
    return 0;
  }
  if (score >= BAD_SCORE_LIMIT || score > last_score) {
    bad_score_count = 0;
    record_reply(side, score);
    return 0;
  }
  bad_score_count += 1;
  if (bad_score_count < BAD_RUN_TO_ACT && score >= MATED_SCORE_LIMIT) {
    record_reply(side, score);
    return 0;
  }

  // Learning trigger, once per game.
  if (!learned_this_game && learning_enabled) {
    append_log_line("score is down: score %d; moves %d; side %s, try learn \n", score, game_ply / 2,
                    side_name(side));
    apply_learning_update(side);
    learned_this_game = 1;
  }

  if (bad_score_count < BAD_RUN_TO_ACT || score >= RESIGN_SCORE_LIMIT) {
    record_reply(side, score);
    return 0;
  }

  record_reply(side, score);
  resign_stage += 1;
  // The protocol's word for it is "resign"; the engine's own words go in comment lines.
  if (resign_stage == 1) {
    if (resignation_lines) printf("# %s thinking about resigning\n", ENGINE_SELF_NAME);
  } else if (resign_stage == 2) {
    append_log_line("%s resigns, score %d; cnt %d\n", side_name(side), score, game_ply / 2);
    if (!resignation_lines) return 0;
    printf("# %s resigns\n", ENGINE_SELF_NAME);
    printf("resign\n");
    return 1;
  }
  return 0;
}
