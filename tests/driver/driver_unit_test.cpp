// Unit tests of the driver's own functions: paths, tokens, time budgets, the move line and
// XBoard's thinking line, the game record's undo and redo, and the score tracking with its
// learning update and resignation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "book/book.h"
#include "driver/driver.h"
#include "engine_process.h"
#include "engine_setup.h"
#include "position/fen.h"
#include "position/makemove.h"
#include "position/movegen.h"
#include "position/notation.h"
#include "search/line_tree.h"

namespace {

// ---- Executable directory and file paths ---------------------------------------------------

TEST(ExeDir, TakenFromTheStartPath) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/opt/x/engine", "/opt/x/"},
      {"engine", ""},
      {"C:\\x\\y/engine", "C:\\x\\"},  // the last backslash wins over a later slash
      {"C:\\engines\\velmora.exe", "C:\\engines\\"},
      {"./velmora", "./"},
      {"/velmora", "/"},
      {"dir/", "dir/"},
      {"", ""},
  };
  for (const Case& c : cases) {
    set_exe_dir(c.path);
    EXPECT_STREQ(exe_dir, c.expected) << c.path;
  }
  set_exe_dir(nullptr);  // no argument vector at all
  EXPECT_STREQ(exe_dir, "");
}

TEST(ExeDir, LongPathsNeverOverflow) {
  // A directory that fills exe_dir exactly is kept; one character more falls back to bare names.
  std::string fits = "/" + std::string(EXE_DIR_SIZE - 3, 'd') + "/";
  ASSERT_EQ(fits.size(), (size_t)EXE_DIR_SIZE - 1);
  set_exe_dir((fits + "velmora").c_str());
  EXPECT_EQ(std::string(exe_dir), fits);

  std::string too_long = "/" + std::string(EXE_DIR_SIZE - 2, 'd') + "/";
  set_exe_dir((too_long + "velmora").c_str());
  EXPECT_STREQ(exe_dir, "");

  // A long file name after a short directory keeps the directory.
  set_exe_dir(("/opt/" + std::string(EXE_DIR_SIZE + 1000, 'n')).c_str());
  EXPECT_STREQ(exe_dir, "/opt/");
}

TEST(FilePaths, FormedBesideTheExecutableOrBare) {
  set_exe_dir("/opt/x/engine");
  form_file_paths();
  EXPECT_STREQ(text_book_path, "/opt/x/Lorvan.bk");
  EXPECT_STREQ(learned_book_path, "/opt/x/learnch_p_100.dat");
  EXPECT_STREQ(log_path, "/opt/x/velmora.log");

  // Far beyond the 255 characters of old, a directory of 900 still holds its files.
  std::string long_dir = "/" + std::string(900, 'd') + "/";
  set_exe_dir((long_dir + "velmora").c_str());
  form_file_paths();
  EXPECT_EQ(std::string(text_book_path), long_dir + "Lorvan.bk");
  EXPECT_EQ(std::string(learned_book_path), long_dir + "learnch_p_100.dat");
  EXPECT_EQ(std::string(log_path), long_dir + "velmora.log");

  // A directory that leaves room for "Lorvan.bk" and no more: the two longer names fall back to
  // their bare names.
  std::string dir = "/" + std::string(FILE_PATH_SIZE - 1 - strlen("Lorvan.bk") - 2, 'd') + "/";
  set_exe_dir((dir + "velmora").c_str());
  form_file_paths();
  EXPECT_EQ(std::string(text_book_path), dir + "Lorvan.bk");
  EXPECT_EQ(strlen(text_book_path), (size_t)FILE_PATH_SIZE - 1);
  EXPECT_STREQ(learned_book_path, "learnch_p_100.dat");
  EXPECT_STREQ(log_path, "velmora.log");

  set_exe_dir("engine");
  form_file_paths();
  EXPECT_STREQ(text_book_path, "Lorvan.bk");
}

TEST(AboutFile, SumCountsEveryByteAndTheEndOfFile) {
  std::string dir = make_scratch_dir("about");
  ASSERT_FALSE(dir.empty());
  int32_t sum = 0;
  EXPECT_EQ(about_file_sum((dir + "/missing").c_str(), &sum), 0);

  write_file(dir + "/empty", "");
  ASSERT_EQ(about_file_sum((dir + "/empty").c_str(), &sum), 1);
  EXPECT_EQ(sum, -1);

  write_file(dir + "/bytes", std::string("A\xff\x01", 3));  // 65 + 255 + 1 - 1
  ASSERT_EQ(about_file_sum((dir + "/bytes").c_str(), &sum), 1);
  EXPECT_EQ(sum, 320);

  write_file(dir + "/banner", ABOUT_BANNER);
  ASSERT_EQ(about_file_sum((dir + "/banner").c_str(), &sum), 1);
  EXPECT_EQ(sum, ABOUT_FILE_SUM);

  // A directory under the about file's name is no regular file: it counts as missing.
  EXPECT_EQ(about_file_sum(dir.c_str(), &sum), 0);
  remove_tree(dir);
}

TEST(AboutFile, BannerHasItsFiveLines) {
  std::vector<std::string> lines = split_lines(ABOUT_BANNER);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], std::string(17, ' ') + "*** Velmora ***");
  EXPECT_EQ(lines[1], "chess-engine for WinBoard(XBoard), Arena, ...");
  EXPECT_EQ(lines[4].substr(0, 16), "Last modified:  ");
  EXPECT_EQ(lines[4].size(), 24u);  // DD.MM.YY
  EXPECT_EQ(std::string(ABOUT_BANNER).back(), '\n');
}

// ---- Tokens and numbers ---------------------------------------------------------------------

TEST(Tokenizer, SplitsAtSpacesAndNewlinesOnly) {
  char line[] = "  setboard\t8/8 w\r  - \n";
  Tokenizer tok = {line};
  EXPECT_STREQ(next_token(&tok, " \n"), "setboard\t8/8");
  EXPECT_STREQ(next_token(&tok, " \n"), "w\r");
  EXPECT_STREQ(next_token(&tok, "\n"), " - ");  // the rest of the line up to its newline
  EXPECT_EQ(next_token(&tok, " \n"), nullptr);
  EXPECT_EQ(next_token(&tok, " \n"), nullptr);

  char word_only[] = "setboard\n";
  tok = {word_only};
  EXPECT_STREQ(next_token(&tok, " \n"), "setboard");
  EXPECT_EQ(next_token(&tok, "\n"), nullptr);

  char unterminated[] = "st";
  tok = {unterminated};
  EXPECT_STREQ(next_token(&tok, " \n"), "st");
  EXPECT_EQ(next_token(&tok, " \n"), nullptr);
}

TEST(TimeArguments, DecimalWithSignClampedTo32Bits) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"5", 5},
      {"-3", -3},
      {"+7", 7},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"\t5", 0},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", -2147483647 - 1},
      {"99999999999999999999999", 2147483647},
      {"-99999999999999999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_clamped_int32(c.text), c.value) << c.text;
}

// ---- Time allotment -------------------------------------------------------------------------

// The classic search's budget that the next search's limits give.
int64_t budget_cs() { return classic_budget_cs(next_search_limits); }

TEST(TimeAllotment, StGivesSecondsPerMove) {
  ensure_engine_ready();
  struct Case {
    const char* argument;  // nullptr: no argument
    int64_t budget_cs;
  } cases[] = {
      {"5", 500},
      {"0", 100},
      {"-3", 100},
      {"1000", 100000},
      {nullptr, NO_CLOCK_BUDGET_CS},
      {"abc", 100},
      {"1x", 100},
      {"21474836", 2147483600},
      {"21474837", 2147483600},
      {"99999999999", 2147483600},
      {"-99999999999", 100},
  };
  for (const Case& c : cases) {
    next_search_limits = time_per_move(123450, 0);
    EXPECT_EQ(handle_st(c.argument), 1);
    EXPECT_EQ(budget_cs(), c.budget_cs) << (c.argument ? c.argument : "(none)");
  }
}

TEST(TimeAllotment, TimeSharesTheClockOverTheMovesToGo) {
  ensure_engine_ready();
  struct Case {
    const char* argument;
    int ply;
    int side;
    int64_t budget_cs;
  } cases[] = {
      // Budgets the clock affords (at most a tenth of it): the share over the moves to go.
      {"6000", 0, WHITE, 150},  // 40 moves to go
      {"6000", 1, BLACK, 150},  // still move 0 of the period
      {"6000", 2, WHITE, 153},  // 39 to go
      {"6000", 3, BLACK, 300},  // 39 to go with black to move: a fixed 3 seconds
      {"999999", 3, BLACK, 300},
      {"100000", 0, WHITE, 2500},
      {"200000", 0, WHITE, 3000},  // capped at 30 seconds
      {"2000", 0, WHITE, 100},     // at least one second
      {"6000", 80, WHITE, 150},    // a new period of 40 moves
      {"6000", 81, BLACK, 150},
      {"2000", 60, WHITE, 200},    // 10 to go: the share is just the tenth
      {"40000", 78, WHITE, 3000},  // the last move of a period: the clock less two seconds,
      {"32000", 79, BLACK, 3000},  // capped at 30 seconds
      {nullptr, 3, BLACK, NO_CLOCK_BUDGET_CS},  // no argument: the default, even on black's 39
      {"99999999999", 0, WHITE, 3000},
      // Budgets over a tenth of the clock: the share over the moves to go, at least a second,
      // at most the tenth.
      {"2000", 62, WHITE, 200},  // 9 to go: the share 222 is over the tenth
      {"2500", 78, WHITE, 250},  // the last move of a period took the clock less two seconds
      {"2500", 79, BLACK, 250},
      {"3150", 79, BLACK, 315},
      {"5000", 78, WHITE, 500},
      {"1500", 83, BLACK, 100},  // black's fixed 3 seconds: the share 38, raised to a second
      // A clock under 10 seconds (a tenth under the one-second floor): a fortieth of it, at
      // least 1 cs, whatever the moves to go.
      {"999", 0, WHITE, 24},
      {"600", 83, BLACK, 15},  // no fixed 3 seconds
      {"500", 90, WHITE, 12},  // a second a move drained a short clock
      {"250", 79, BLACK, 6},   // the last move of a period: was raised to a second
      {"250", 76, WHITE, 6},   // 2 to go: the share was half the clock
      {"39", 0, WHITE, 1},
      {"-5", 3, BLACK, 1},  // a clock run out: the least budget
      {"-2147483648", 79, BLACK, 1},
      {"-100", 0, WHITE, 1},
      {"xyz", 0, WHITE, 1},
      {"-99999999999", 0, WHITE, 1},
  };
  st_budget_cs = 0;  // no fixed time per move
  for (const Case& c : cases) {
    ASSERT_EQ(read_fen(START_FEN), 1);
    game_ply = c.ply;
    side_to_move = c.side;
    side_waiting = 1 - c.side;
    next_search_limits = time_per_move(123450, 0);
    EXPECT_EQ(handle_time(c.argument), 1);
    EXPECT_EQ(budget_cs(), c.budget_cs)
        << (c.argument ? c.argument : "(none)") << " at ply " << c.ply;
  }
  ASSERT_EQ(read_fen(START_FEN), 1);
}

// "st" holds across games until another "st" or a "level"; a bare "st" ends it.
TEST(TimeAllotment, FixedTimePerMoveOutlastsNewGames) {
  ensure_engine_ready();
  struct Step {
    const char* line;
    int64_t budget_cs;  // after the line
  } steps[] = {
      {"st 10", 1000},
      {"new", 1000},
      {"setboard 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", 1000},
      {"st 3 and more words", 300},  // words after the argument are ignored
      {"new", 300},
      {"st", NO_CLOCK_BUDGET_CS},
      {"new", NO_CLOCK_BUDGET_CS},
      {"st 4", 400},
      {"level 40 5 0", 750},  // a time control replaces it: five minutes over 40 moves
      {"new", 750},
  };
  for (const Step& s : steps) {
    char line[128];
    snprintf(line, sizeof line, "%s\n", s.line);
    EXPECT_EQ(execute_command(line), 0);
    EXPECT_EQ(budget_cs(), s.budget_cs) << s.line;
  }
  char st_bare[] = "st\n";
  execute_command(st_bare);
  level_known = 0;
  ASSERT_EQ(read_fen(START_FEN), 1);
}

// XBoard sends "time" with the per-move clock before every move even under "st": the fixed time
// per move must survive it (the rule for a 40-move clock gave move 43 three seconds at "st 1"),
// and a new game must bring back the clock rule.
TEST(TimeAllotment, FixedTimePerMoveOutlastsTimeUntilNew) {
  ensure_engine_ready();
  struct Step {
    const char* line;
    int64_t budget_cs;  // after the line
  } steps[] = {
      // The fixed time less the one clock step kept back from XBoard's per-move clock.
      {"st", NO_CLOCK_BUDGET_CS},
      {"new", NO_CLOCK_BUDGET_CS},
      {"force", NO_CLOCK_BUDGET_CS},
      {"st 5", 500},
      {"time 500", 400},
      {"otim 500", 400},
      {"e2e4", 400},
      {"time 500", 400},  // a move recorded in force mode
      {"setboard 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", 500},
      {"time 500", 400},
      {"new", 500},
      {"time 6000", 400},  // a new game keeps the time per move
      {"st", NO_CLOCK_BUDGET_CS},
      {"time 6000", 150},  // a bare st ends it: the clock rule again
      {"st 2", 200},
      {"time 200", 100},
      {"st 0", 100},
      {"time 99999", 100},
      {"st 1", 100},
      {"time 100", 100},
      {"st", NO_CLOCK_BUDGET_CS},
      {"new", NO_CLOCK_BUDGET_CS},
  };
  for (const Step& s : steps) {
    char line[128];
    snprintf(line, sizeof line, "%s\n", s.line);
    execute_command(line);
    EXPECT_EQ(budget_cs(), s.budget_cs) << s.line;
  }
  force_mode = 0;
  // Move 43 of white (XBoard sends "time" before black's reply is on the board).
  ASSERT_EQ(handle_st("1"), 1);
  game_ply = 83;
  side_to_move = BLACK;
  side_waiting = WHITE;
  EXPECT_EQ(handle_time("100"), 1);
  EXPECT_EQ(budget_cs(), 100);
  st_budget_cs = 0;
  EXPECT_EQ(handle_time("6000"), 1);  // the clock rule's fixed three seconds
  EXPECT_EQ(budget_cs(), 300);
  ASSERT_EQ(read_fen(START_FEN), 1);
}

// Every "time" sets the hard limit of the next search: the clock it gives, less the margin kept
// for the GUI's flag (at once when the clock has run out), and under the clock rule at most a
// tenth of that clock or a budget under a second; "st" and "new" clear it.
TEST(TimeAllotment, HardLimitFollowsTheClockSent) {
  ensure_engine_ready();
  struct Step {
    const char* line;
    int64_t limit_ms;  // after the line
  } steps[] = {
      // Under the clock rule: a tenth of the clock, or a budget under a second itself.
      {"st", 0},
      {"new", 0},
      {"time 12000", 12000},
      {"otim 100", 12000},
      {"time 100000", 100000},
      {"time 1500", 1500},
      {"time 100", 20},
      {"time 500", 120},
      {"time 999", 240},
      // The clock less the flag's margin, where that is less.
      {"time 3", 1},
      {"time -250", 1},
      {"time", 0},
      // Under st: the per-move clock less the margin.
      {"new", 0},
      {"st 5", 0},
      {"time 500", 4950},
      {"time", 4950},
      {"time 100", 950},
      {"st 2", 0},
      {"time 200", 1950},
      {"new", 0},
      {"st", 0},
  };
  for (const Step& s : steps) {
    char line[64];
    snprintf(line, sizeof line, "%s\n", s.line);
    execute_command(line);
    EXPECT_EQ(next_search_limits.hard_stop_ms, s.limit_ms) << s.line;
  }
  next_search_limits.hard_stop_ms = 0;
  ASSERT_EQ(read_fen(START_FEN), 1);
}

// Under "level" the clock is shared over the true moves to go (40/2: the rest of the period;
// sudden death and increments: 30 moves, with three quarters of the increment on top), never
// more than a tenth of it; the hard limit ends the search at that target.
TEST(TimeAllotment, LevelSharesTheClockOverTheMovesToGo) {
  ensure_engine_ready();
  struct Case {
    const char* level;
    const char* time;  // nullptr: none after the level
    int ply;
    int64_t budget_cs;
    int64_t limit_ms;
  } cases[] = {
      {"level 40 2 0", "time 12000", 0, 300, 3000},  // 40/2: 40 moves to go
      {"level 40 2 0", "time 12000", 1, 300, 3000},
      {"level 40 2 0", "time 6000", 60, 600, 6000},     // 10 to go
      {"level 40 2 0", "time 12000", 78, 1200, 12000},  // the last of the period: a tenth
      {"level 40 2 0", "time 12000", 80, 300, 3000},    // a new period
      {"level 40 5 0", nullptr, 0, 750, 7500},          // the base until a "time" comes
      {"level 40 0:30 0", nullptr, 0, 75, 750},         // minutes:seconds
      {"level 0 1 0", "time 6000", 0, 200, 2000},       // 1+0
      {"level 0 1 0", "time 6000", 150, 200, 2000},     // sudden death has no periods
      {"level 0 0:30 1", "time 3000", 0, 175, 1750},    // 0:30+1
      {"level 0 0:15 0.1", "time 1500", 0, 57, 575},    // 0:15+0.1
      {"level 0 2 12", "time 12000", 0, 1200, 12000},   // the increment capped at a tenth
      {"level 0 1 0", "time 50", 40, 1, 16},            // half a second left
      {"level 0 1 0", "time 0", 40, 1, 1},              // none left: at once
      {"level 0 1 0", "time -300", 40, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    ASSERT_EQ(read_fen(START_FEN), 1);
    game_ply = c.ply;
    char line[64];
    snprintf(line, sizeof line, "%s\n", c.level);
    EXPECT_EQ(execute_command(line), 0);
    if (c.time) {
      snprintf(line, sizeof line, "%s\n", c.time);
      EXPECT_EQ(execute_command(line), 0);
    }
    EXPECT_EQ(budget_cs(), c.budget_cs) << (c.time ? c.time : "");
    EXPECT_EQ(next_search_limits.hard_stop_ms, c.limit_ms) << (c.time ? c.time : "");
  }
  // XBoard sends "time" before the opponent's move: white's count there is one move short (the
  // last of the period), and the search counts again once the move is on the board.
  ASSERT_EQ(read_fen(START_FEN), 1);
  game_ply = 79;
  char level_line[] = "level 40 2 0\n";
  char time_line[] = "time 12000\n";
  execute_command(level_line);
  execute_command(time_line);
  EXPECT_EQ(budget_cs(), 1200);
  game_ply = 80;
  share_level_clock_now();
  EXPECT_EQ(budget_cs(), 300);
  EXPECT_EQ(next_search_limits.hard_stop_ms, 3000);
  // "st" ends the time control.
  char st_line[] = "st 2\n";
  execute_command(st_line);
  EXPECT_EQ(level_known, 0);
  char st_bare[] = "st\n";
  execute_command(st_bare);
  next_search_limits.hard_stop_ms = 0;
  ASSERT_EQ(read_fen(START_FEN), 1);
}

// ---- The move line --------------------------------------------------------------------------

TEST(MoveLine, TextAndPromotionLetter) {
  struct Case {
    Move move;
    const char* line;
  } cases[] = {
      {make_move_word(36, 52, PAWN, 0), "move e2e4\n"},
      {make_move_word(4, 12, QUEEN, MOVE_PROMOTION), "move e7e8q\n"},
      {make_move_word(2, 11, KNIGHT, MOVE_PROMOTION | MOVE_CAPTURE), "move d7c8n\n"},
      {make_move_word(60, 52, ROOK, MOVE_PROMOTION), "move e2e1r\n"},
      // A piece field beyond the king names no letter (and reads no table entry past the end).
      {make_move_word(4, 12, 7, MOVE_PROMOTION), "move e7e8\n"},
      {WHITE_CASTLE_SHORT, "move e1g1\n"},
      {BLACK_CASTLE_LONG, "move e8c8\n"},
  };
  for (const Case& c : cases) {
    char buf[256];
    format_move_line(c.move, buf);
    EXPECT_STREQ(buf, c.line);
  }
}

// What follows the engine's move: a result line when the side to move has none left.
TEST(MoveLine, ResultLineWhenTheGameIsOver) {
  ensure_engine_ready();
  struct Case {
    const char* fen;
    const char* line;
  } cases[] = {
      {"R5k1/5ppp/8/8/8/8/5PPP/6K1 b - -", "1-0 {White mates}\n"},
      {"6k1/8/8/8/8/8/5PPP/r5K1 w - -", "0-1 {Black mates}\n"},
      {"7k/5Q2/6K1/8/8/8/8/8 b - -", "1/2-1/2 {Stalemate}\n"},
      {"7k/8/5QK1/8/8/8/8/8 b - -", ""},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -", ""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(read_fen(c.fen), 1) << c.fen;
    EXPECT_STREQ(game_end_line(), c.line) << c.fen;
  }
  ASSERT_EQ(read_fen(START_FEN), 1);
}

TEST(MoveLine, MateScoresInTheProtocolsUnits) {
  struct Case {
    int score, reported;
  } cases[] = {
      {999998, 100001},   {999997, 100001},   {999996, 100002},   {999901, 100049},
      {-999999, -100000}, {-999997, -100001}, {-999996, -100001}, {-999995, -100002},
      {999900, 999900},   {-999900, -999900}, {35, 35},           {0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(protocol_score(c.score), c.reported) << c.score;
}

// ---- Game record: play, undo, redo ------------------------------------------------------------

// Offset of the first byte where two position blocks differ, or -1 when they are the same.
long first_difference(const PositionState& a, const PositionState& b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(&a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(&b);
  for (size_t i = 0; i < sizeof(PositionState); i++)
    if (x[i] != y[i]) return (long)i;
  return -1;
}

Move legal(const char* text) {
  Move m = NULL_MOVE;
  EXPECT_EQ(parse_move(text, &m), 1) << text;
  return m;
}

TEST(GameRecord, UndoTwiceRedoTwiceRestoresTheWholeBlock) {
  ensure_engine_ready();
  ASSERT_EQ(read_fen(START_FEN), 1);
  for (const char* text : {"e2e4", "e7e5", "g1f3", "b8c6"}) play_game_move(legal(text));
  EXPECT_EQ(game_ply, 4);
  EXPECT_EQ(game_ply_max, 4);
  static PositionState before;
  before = position_state;

  handle_undo();
  handle_undo();
  EXPECT_EQ(game_ply, 2);
  EXPECT_EQ(game_ply_max, 4);
  EXPECT_EQ(search_ply, 0);
  EXPECT_EQ(board_piece[62], KNIGHT);  // back on g1
  EXPECT_EQ(side_to_move, WHITE);

  // Texts that are looked up as moves and refused (the lookup plays and takes back every
  // candidate at this ply) must not spoil what "redo" replays.
  testing::internal::CaptureStderr();
  for (const char* line : {"e2e5\n", "g1g3\n", "a1a1\n", "e1g1\n"}) {
    char buf[32];
    snprintf(buf, sizeof buf, "%s", line);
    execute_command(buf);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "#error: e2e5\n#error: g1g3\n#error: a1a1\n#error: e1g1\n");

  handle_redo();
  handle_redo();
  handle_redo();  // nothing left to replay
  EXPECT_EQ(game_ply, 4);
  EXPECT_EQ(first_difference(before, position_state), -1);
}

TEST(GameRecord, UndoAtTheStartAndANewMoveEndRedo) {
  ensure_engine_ready();
  ASSERT_EQ(read_fen(START_FEN), 1);
  static PositionState start;
  start = position_state;
  handle_undo();
  handle_redo();
  EXPECT_EQ(first_difference(start, position_state), -1);

  play_game_move(legal("d2d4"));
  play_game_move(legal("d7d5"));
  handle_undo();
  play_game_move(legal("g8f6"));  // a different reply: the old one can no longer be replayed
  EXPECT_EQ(game_ply_max, 2);
  handle_redo();
  EXPECT_EQ(game_ply, 2);
  EXPECT_EQ(board_piece[21], KNIGHT);  // f6

  // A fresh position clears the record, so there is nothing to undo.
  char deb[] = "deb\n";
  testing::internal::CaptureStdout();
  execute_command(deb);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(game_ply, 0);
  static PositionState deb_state;
  deb_state = position_state;
  handle_undo();
  EXPECT_EQ(first_difference(deb_state, position_state), -1);
}

TEST(GameRecord, PlayGameMoveStoresTheBookNodeOfTheNewPosition) {
  ensure_engine_ready();
  ASSERT_EQ(read_fen(START_FEN), 1);
  Move m = legal("c2c4");
  play_game_move(m);
  BookNode* node = book_path[1] ? book_path[1] : add_book_node(0, 0, 1);
  ASSERT_EQ(read_fen(START_FEN), 1);
  play_game_move(m);
  EXPECT_EQ(book_path[1], node);
  play_game_move(legal("h7h5"));  // hardly a book position
  EXPECT_EQ(book_path[2], find_book_node());
}

// ---- XBoard's thinking line -------------------------------------------------------------------

// The line tree seeded with the start position's moves, as think leaves it.
class ThinkingLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_engine_ready();
    ASSERT_EQ(read_fen(START_FEN), 1);
    ply_list_start[0] = 0;
    generate_legal_moves();
    ASSERT_EQ(tree_allocate(), 1);
    tree_clear();
    tree_seed(0, ply_list_start[1] - 1);
  }
  void TearDown() override { tree_clear(); }
};

TEST_F(ThinkingLine, Format) {
  Move line[4] = {legal("e2e4"), make_move_word(28, 12, PAWN, 0), make_move_word(45, 62, KNIGHT, 0),
                  0};
  rebuild_root_line(line, 34, 5);
  root_depth = 5;
  node_count = 812;
  char buf[THINKING_LINE_SIZE];
  format_thinking(buf, 34, 120);
  EXPECT_STREQ(buf, " 5   34  120        812 e2e4 e7e5 g1f3 ");

  int depth, score, elapsed;
  unsigned long long nodes;
  char first[8];
  ASSERT_EQ(sscanf(buf, "%d %d %d %llu %7s", &depth, &score, &elapsed, &nodes, first), 5);
  EXPECT_EQ(nodes, 812u);
  EXPECT_STREQ(first, "e2e4");
}

TEST_F(ThinkingLine, LengthFollowsTheIterationDepth) {
  // A chain of 16 moves: at depth 20 the line shows 14 of them, at depth 3 only 3.
  Move line[17];
  for (int i = 0; i < 16; i++) line[i] = make_move_word(i + 16, 8 + (i & 7), PAWN, 0);
  line[0] = move_list[0];
  line[2] = make_move_word(4, 12, QUEEN, MOVE_PROMOTION);  // e7e8q
  line[16] = 0;
  rebuild_root_line(line, -3, 16);
  ASSERT_EQ(tree_chain(line, 17), 16);
  char buf[THINKING_LINE_SIZE];
  struct Case {
    int depth, moves;
  } cases[] = {{20, 14}, {14, 14}, {3, 3}};
  for (const Case& c : cases) {
    root_depth = c.depth;
    format_thinking(buf, -3, 0);
    int blanks_after_moves = 0;
    const char* p = buf + 23;  // the four fixed fields take 2+1+4+1+4+1+10 = 23 characters
    ASSERT_EQ(*p, ' ');
    for (p++; *p; p++) blanks_after_moves += *p == ' ';
    EXPECT_EQ(blanks_after_moves, c.moves) << buf;
  }
  // The third move is a promotion and prints with its letter.
  root_depth = 3;
  format_thinking(buf, -3, 0);
  std::string text = buf;
  EXPECT_EQ(text.substr(text.size() - 6), "e7e8q ");
}

// ---- Scores read from the learned book -----------------------------------------------------------

// Gives every position n plies below the current one a node holding `score` at a depth no search
// reaches, as a learned book file could.
void store_score_below(int n, int32_t score) {
  if (n == 0) {
    BookNode* node = find_book_node();
    if (!node) node = add_book_node(0, 0, 0);
    ASSERT_NE(node, nullptr);
    node->score = score;
    node->depth = 1000;
    return;
  }
  generate_legal_moves();
  std::vector<Move> moves(move_list + ply_list_start[search_ply],
                          move_list + ply_list_start[search_ply + 1]);
  for (Move m : moves) {
    make_move(m);
    store_score_below(n - 1, score);
    unmake_move(m);
  }
}

TEST(StoredScores, ExtremeScoresOfKnownPositionsKeepTheSearchSound) {
  ensure_engine_ready();
  // Few men, so that every position five plies on is reached by the search, which answers
  // there from the stored score.
  const char* const fen = "k7/p7/8/8/8/8/P7/7K w - -";
  for (int32_t score : {INT32_MIN, INT32_MIN + 1, INT32_MAX}) {
    SCOPED_TRACE(score);
    ASSERT_EQ(read_fen(fen), 1);
    store_score_below(5, score);
    ASSERT_EQ(read_fen(fen), 1);
    SearchResult result = {};
    search_depth_limit = 7;
    testing::internal::CaptureStdout();
    int found = think(NO_LIMITS, result);
    testing::internal::GetCapturedStdout();
    search_depth_limit = 0;
    ASSERT_EQ(found, 1);
    int32_t root_score = (int32_t)result[0];
    EXPECT_GE(root_score, -SCORE_INFINITE);
    EXPECT_LE(root_score, SCORE_INFINITE);
    char text[16];
    Move m = NULL_MOVE;
    EXPECT_EQ(parse_move(move_text(result[12], text), &m), 1) << text;
    EXPECT_EQ(m, result[12]);
  }
  ASSERT_EQ(read_fen(START_FEN), 1);
}

// ---- Score tracking, learning and resignation ---------------------------------------------------

// The engine plays black through a game of distinct positions, every position with a book node.
class ScoreTracking : public testing::Test {
 protected:
  std::string dir;

  void SetUp() override {
    ensure_engine_ready();
    dir = make_scratch_dir("track");
    ASSERT_FALSE(dir.empty());
    snprintf(log_path, sizeof log_path, "%s/velmora.log", dir.c_str());
    new_game();
  }
  // A fresh game with fresh tracking variables and an empty event log.
  void new_game() {
    remove((dir + "/velmora.log").c_str());
    bad_score_count = last_score = last_side = last_ply = 0;
    ASSERT_EQ(read_fen(START_FEN), 1);
  }
  void TearDown() override {
    remove_tree(dir);
    read_fen(START_FEN);
  }

  // Plays one game move, making sure its position has a book node on the path.
  void play(const char* text, bool with_node = true) {
    play_game_move(legal(text));
    if (with_node && !book_path[game_ply]) book_path[game_ply] = add_book_node(0, 0, 1);
  }

  std::vector<int> learn_values() {
    std::vector<int> v;
    for (int i = 0; i <= game_ply; i++) v.push_back(book_path[i] ? book_path[i]->learn : 0);
    return v;
  }

  // One tracked reply: the opponent's move, the engine's reply, then the tracking.
  std::string reply(const char* white, const char* black, int score) {
    play(white);
    play(black);
    learn_before = learn_values();
    testing::internal::CaptureStdout();
    track_reply_score(BLACK, score);
    return testing::internal::GetCapturedStdout();
  }

  std::string log_text() { return read_file(dir + "/velmora.log"); }

  std::vector<int> learn_before;  // learn values along the path just before the last tracking
};

const char* const WHITE_MOVES[] = {"a2a3", "b2b3", "c2c3", "d2d3", "e2e3", "f2f3", "g2g3", "h2h3"};
const char* const BLACK_MOVES[] = {"a7a6", "b7b6", "c7c6", "d7d6", "e7e6", "f7f6", "g7g6", "h7h6"};

struct TrackCase {
  const char* name;
  std::vector<int> scores;  // the first one starts the tracked line
  int learn_at;             // index of the reply that applies the learning update, -1: none
  std::vector<const char*> console;  // printed by each reply
  std::string log;                   // the event log afterwards
};

TEST_F(ScoreTracking, SequencesOfReplyScores) {
  const std::string warn = "# Copperwren thinking about resigning\n";
  const std::string resign = "# Copperwren resigns\nresign\n";
  const TrackCase cases[] = {
      {"three falling deficits learn",
       {0, -60, -70, -80},
       3,
       {"", "", "", ""},
       "score is down: score -80; moves 4; side black, try learn \n"},
      {"a better score resets the run", {0, -60, -70, -60, -65}, -1, {"", "", "", "", ""}, ""},
      {"-49 is no deficit", {0, -49, -49, -49, -49, -49}, -1, {"", "", "", "", "", ""}, ""},
      {"equal counts as falling",
       {-50, -50, -50, -50},
       3,
       {"", "", "", ""},
       "score is down: score -50; moves 4; side black, try learn \n"},
      {"a mate against the engine learns at once",
       {0, -999950},
       1,
       {"", ""},
       "score is down: score -999950; moves 2; side black, try learn \n"},
      {"-999900 itself is no mate", {0, -999900, -999900}, -1, {"", "", ""}, ""},
      {"warning, resignation, silence",
       {0, -1200, -1300, -1400, -1500, -1600, -1700},
       3,
       {"", "", "", warn.c_str(), resign.c_str(), "", ""},
       "score is down: score -1400; moves 4; side black, try learn \n"
       "black resigns, score -1500; cnt 5\n"},
      {"-1110 does not resign",
       {0, -1110, -1110, -1110, -1110},
       3,
       {"", "", "", "", ""},
       "score is down: score -1110; moves 4; side black, try learn \n"},
  };
  for (const TrackCase& c : cases) {
    SCOPED_TRACE(c.name);
    new_game();
    for (size_t k = 0; k < c.scores.size(); k++) {
      std::string printed = reply(WHITE_MOVES[k], BLACK_MOVES[k], c.scores[k]);
      const std::vector<int>& before = learn_before;
      EXPECT_EQ(printed, c.console[k]) << "reply " << k;
      std::vector<int> after = learn_values();
      for (int i = 0; i <= game_ply; i++) {
        int delta = after[i] - before[i];
        int expected = 0;
        // Positions after white's moves (odd plies) have black, the engine, to move.
        if ((int)k == c.learn_at && i >= 1 && i < game_ply) expected = (i % 2 == 1) ? -1 : 1;
        EXPECT_EQ(delta, expected) << "reply " << k << " ply " << i;
      }
      EXPECT_EQ(last_score, c.scores[k]);
      EXPECT_EQ(last_ply, game_ply);
      EXPECT_EQ(last_side, BLACK);
    }
    EXPECT_EQ(learned_this_game, c.learn_at >= 0 ? 1 : 0);
    EXPECT_EQ(log_text(), c.log);
  }
}

TEST_F(ScoreTracking, BadRunCountsOnlyConsecutiveTrackedReplies) {
  reply("a2a3", "a7a6", 0);
  reply("b2b3", "b7b6", -60);
  EXPECT_EQ(bad_score_count, 1);
  reply("c2c3", "c7c6", -70);
  EXPECT_EQ(bad_score_count, 2);
  // A move entered without a tracked reply breaks the line: the next reply is 3 plies on.
  play("d2d3");
  play("d7d6");
  play("e2e3");
  testing::internal::CaptureStdout();
  track_reply_score(WHITE, -80);  // and the side differs too
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(bad_score_count, 0);
  EXPECT_EQ(last_side, WHITE);
  EXPECT_EQ(learned_this_game, 0);
}

TEST_F(ScoreTracking, LearnsOncePerGameAndAgainAfterNew) {
  const int scores[] = {0, -60, -70, -80, -90, -100, -110, -120};
  for (int k = 0; k < 8; k++) reply(WHITE_MOVES[k], BLACK_MOVES[k], scores[k]);
  // The run went on for five bad replies, but the game learned only once.
  EXPECT_EQ(bad_score_count, 7);
  EXPECT_EQ(learned_this_game, 1);
  EXPECT_EQ(split_lines(log_text()).size(), 1u);

  // A new game may learn again; the tracking variables carry over, so the line goes on when the
  // plies line up.
  ASSERT_EQ(read_fen(START_FEN), 1);
  EXPECT_EQ(learned_this_game, 0);
  EXPECT_EQ(resign_stage, 0);
  last_ply = 0;
  reply("a2a4", "a7a5", -130);
  EXPECT_EQ(bad_score_count, 8);
  EXPECT_EQ(learned_this_game, 1);
  EXPECT_EQ(split_lines(log_text()).size(), 2u);
}

TEST_F(ScoreTracking, OnlyPositionsWithANodeWhenReachedAreChanged) {
  play("h2h4");
  play("h7h5");
  testing::internal::CaptureStdout();
  track_reply_score(BLACK, 0);
  play("g2g4", false);  // reached without a node: a node made later is not on the path
  ASSERT_EQ(book_path[game_ply], nullptr);
  BookNode* late = add_book_node(0, 0, 1);
  play("g7g5");
  track_reply_score(BLACK, -999990);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(learned_this_game, 1);
  EXPECT_EQ(late->learn, 0);
  EXPECT_EQ(book_path[0], nullptr);  // no move leads to the first position
}

TEST_F(ScoreTracking, LearningCountersAtTheEndOfTheirRangeStayThere) {
  // A learned book file may hold any counter; the update must not step past the 32-bit range.
  reply("a2a3", "a7a6", 0);
  play("b2b3");
  play("b7b6");
  BookNode* own = book_path[3];    // black, the engine, to move: loses a point
  BookNode* other = book_path[2];  // white to move: gains a point
  BookNode* plain = book_path[1];
  ASSERT_TRUE(own && other && plain);
  ASSERT_EQ(own->side, BLACK);
  ASSERT_EQ(other->side, WHITE);
  const int32_t saved[3] = {own->learn, other->learn, plain->learn};
  own->learn = INT32_MIN;
  other->learn = INT32_MAX;
  plain->learn = INT32_MIN + 1;  // black to move as well, one step from the end
  testing::internal::CaptureStdout();
  track_reply_score(BLACK, -999950);  // a mate against the engine learns at once
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(learned_this_game, 1);
  EXPECT_EQ(own->learn, INT32_MIN);
  EXPECT_EQ(other->learn, INT32_MAX);
  EXPECT_EQ(plain->learn, INT32_MIN);
  own->learn = saved[0];
  other->learn = saved[1];
  plain->learn = saved[2];
}

TEST_F(ScoreTracking, UnwritableLogDropsOnlyTheLine) {
  snprintf(log_path, sizeof log_path, "%s/no-such-dir/velmora.log", dir.c_str());
  const int scores[] = {0, -1200, -1300, -1400, -1500};
  std::string printed;
  for (int k = 0; k < 5; k++) printed += reply(WHITE_MOVES[k], BLACK_MOVES[k], scores[k]);
  EXPECT_EQ(printed, "# Copperwren thinking about resigning\n# Copperwren resigns\nresign\n");
  EXPECT_EQ(learned_this_game, 1);
  EXPECT_EQ(resign_stage, 2);
  EXPECT_FALSE(file_exists(dir + "/no-such-dir"));
}

TEST_F(ScoreTracking, ResignStageCarriesOnAfterAReset) {
  const int scores[] = {0, -1200, -1300, -1400, -100, -1500, -1600, -1700};
  std::string printed;
  for (int k = 0; k < 8; k++) printed += reply(WHITE_MOVES[k], BLACK_MOVES[k], scores[k]);
  // The warning came with the third deficit; after the reset it takes three more to resign.
  EXPECT_EQ(printed, "# Copperwren thinking about resigning\n# Copperwren resigns\nresign\n");
  EXPECT_EQ(resign_stage, 2);
  EXPECT_EQ(log_text(),
            "score is down: score -1400; moves 4; side black, try learn \n"
            "black resigns, score -1700; cnt 8\n");
}

}  // namespace
