// Refused command lines, handled in-process: each gives exactly one error line with its token on
// standard error, nothing on standard output, and leaves the game (position, record, the moves
// "redo" may replay), the budget, force mode and the score tracking as they were.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine_setup.h"
#include "position/fen.h"
#include "position/notation.h"

namespace {

// Runs one line with standard output and standard error sent to files; returns what each got.
struct Captured {
  std::string out, err;
};

std::string slurp(FILE* f) {
  std::string text;
  rewind(f);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  return text;
}

Captured run_line(const char* line) {
  fflush(stdout);
  fflush(stderr);
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  const int saved_out = dup(1), saved_err = dup(2);
  dup2(fileno(out), 1);
  dup2(fileno(err), 2);
  char buf[COMMAND_LINE_SIZE];
  snprintf(buf, sizeof buf, "%s\n", line);
  const int quit = execute_command(buf);
  fflush(stdout);
  fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  EXPECT_EQ(quit, 0) << line;
  Captured c{slurp(out), slurp(err)};
  fclose(out);
  fclose(err);
  return c;
}

// The part of the position block that is game state: entries past the record are scratch that
// the legality test of a move text writes and that nothing reads, except the moves redo replays.
PositionState game_state() {
  PositionState s = position_state;
  for (int p = game_ply_of(s); p < HISTORY_SIZE; p++) {
    key_history_of(s)[p] = 0;
    undo_stack_of(s)[p] = UndoRecord{};
    if (p >= game_ply_max_of(s)) move_history_of(s)[p] = 0;
  }
  return s;
}

void play(const char* text) {
  Move m = NULL_MOVE;
  ASSERT_EQ(parse_move(text, &m), 1) << text;
  play_game_move(m);
}

struct Refusal {
  const char* setup;  // position text, or nullptr for a game of moves with one taken back
  const char* line;
  const char* token;
  bool move_shaped = false;  // a move text, also named on standard output as an illegal move
  const char* said = "";     // what else standard output shows
};

const Refusal REFUSALS[] = {
    // Commands the engine does not know, and near misses of the ones it knows.
    {nullptr, "Quit", "Quit"},
    {nullptr, "quitx now", "quitx"},
    {nullptr, "Xboard", "Xboard"},
    {nullptr, "edit", "edit"},
    {nullptr, "\tst 5", "\tst"},
    // Protocol commands without what they need, or outside analysis.
    {nullptr, "level", "level"},
    {nullptr, "level 40", "level"},
    {nullptr, "sd", "sd"},
    {nullptr, "exit", "exit"},
    {nullptr, ".", "."},
    {nullptr, "usermove", "usermove"},
    {nullptr, "usermove e7e5", "e7e5", true},
    // Position texts that are refused: the previous position and record stay.
    {nullptr, "setboard", "setboard"},
    {nullptr, "setboard ", "setboard"},
    {nullptr, "setboard 8/8/8/8/8/8/8/8 w", "setboard"},
    {nullptr, "setboard 4k3/8/8/8/8/8/8/4K3 x", "setboard"},
    {nullptr, "setboard 4k3/8/8/8/8/8/8/4K3 wb", "setboard"},
    {nullptr, "setboard 4k3/8/8/8/8/8/8/4K3 w -K", "setboard"},
    {nullptr, "setboard 4k3/8/8/8/9/8/8/4K3 w", "setboard"},
    {nullptr, "setboard 4k2K/8/8/8/8/8/8/4K3 w", "setboard"},
    {nullptr, "setboard 4k3/8/8/8/8/8/8/4K3/P w", "setboard"},
    {nullptr, "setboard PPPPPPPP/PPPPPPPP/PPk5/8/8/8/8/4K3 w", "setboard"},
    {nullptr, "setboard rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e6", "setboard"},
    {nullptr, "setboard rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq d3", "setboard"},
    {nullptr, "setboard rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq z9", "setboard"},
    // Positions the protocol calls illegal, with its line for the user: the side not to move in
    // check, pawns on the first or the last rank.
    {nullptr, "setboard 4k3/8/8/8/8/8/4q3/4K3 b - -", "setboard", false,
     "tellusererror Illegal position\n"},
    {nullptr, "setboard 4k3/8/8/8/8/8/8/P3K3 w - -", "setboard", false,
     "tellusererror Illegal position\n"},
    {nullptr, "setboard 1p2k3/8/8/8/8/8/8/4K3 w - -", "setboard", false,
     "tellusererror Illegal position\n"},
    // Move texts that name no legal move.
    {nullptr, "e7e5", "e7e5", true},
    {nullptr, "g8g6", "g8g6", true},
    {nullptr, "O-O", "O-O", true},
    {nullptr, "o-o", "o-o", true},
    {nullptr, "e2", "e2"},
    {nullptr, "i2i4", "i2i4"},
    {"r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq -", "o-o", "o-o", true},      // crosses f1
    {"r3k2r/8/8/8/8/8/3r4/R3K2R w KQkq -", "o-o-o", "o-o-o", true},  // crosses d1
    {"4k3/8/8/8/8/8/8/R3K2r w Q -", "e1g1", "e1g1", true},
};

TEST(Refusals, OneErrorLineAndNothingChanges) {
  ensure_engine_ready();
  for (const Refusal& r : REFUSALS) {
    SCOPED_TRACE(r.line);
    if (r.setup) {
      ASSERT_EQ(read_fen(r.setup), 1);
    } else {
      // A game with a move taken back, so that a lost redo move would show.
      read_fen(START_FEN);
      play("e2e4");
      play("c7c5");
      play("g1f3");
      ASSERT_EQ(handle_undo(), 1);
    }
    search_ply = 0;
    next_search_limits = time_per_move(12340, 0);
    force_mode = 1;
    last_score = -77;
    bad_score_count = 2;
    const PositionState before = game_state();

    const Captured c = run_line(r.line);

    EXPECT_EQ(c.err, std::string("#error: ") + r.token + "\n");
    // A move text that is not legal is also named to the GUI, which takes the move back.
    EXPECT_EQ(c.out,
              r.move_shaped ? std::string("Illegal move: ") + r.token + "\n" : std::string(r.said));
    const PositionState after = game_state();
    EXPECT_EQ(memcmp(&before, &after, sizeof before), 0) << "position block changed";
    EXPECT_EQ(search_ply, 0);
    EXPECT_EQ(next_search_limits.time_ms, 12340);
    EXPECT_EQ(force_mode, 1);
    EXPECT_EQ(last_score, -77);
    EXPECT_EQ(bad_score_count, 2);
  }
  // And the redo move survived all of it.
  read_fen(START_FEN);
  play("e2e4");
  play("c7c5");
  play("g1f3");
  ASSERT_EQ(handle_undo(), 1);
  run_line("e7e5");
  ASSERT_EQ(handle_redo(), 1);
  char fen[FEN_BUFFER_SIZE];
  write_fen(fen);
  EXPECT_STREQ(fen, "rnbqkbnr/pp1ppppp/8/2p5/4P3/5N2/PPPP1PPP/RNBQKB1R b QKqk");
}

}  // namespace
