// XBoard's pondering ("hard" and "easy") through the executable: after its move the engine
// searches the position after the reply it expects; that reply answers sooner than another
// move, which is searched afresh; the lines that end a search end a ponder search, and the game
// goes on from the position before the expected reply.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/driver.h"
#include "engine_process.h"
#include "engine_setup.h"
#include "position/fen.h"
#include "position/movegen.h"
#include "position/notation.h"

namespace {

class XboardPonder : public testing::Test {
 protected:
  std::string dir;
  EngineProcess engine;

  void SetUp() override {
    ASSERT_STRNE(VELMORA_EXE, "") << "the engine is not built";
    dir = make_engine_dir("ponder");
    ASSERT_FALSE(dir.empty());
    write_file(dir + "/readme_2_11", ABOUT_BANNER);
    ASSERT_TRUE(engine.start(dir));
    ASSERT_TRUE(send_and_wait(XBOARD_HELLO, "feature done=1\n"));
  }
  void TearDown() override {
    if (engine.pid > 0) engine.finish(30000);
    remove_tree(dir);
  }
  bool send_and_wait(const std::string& lines, const std::string& needle, int timeout_ms = 30000) {
    const size_t mark = engine.out.size();
    return engine.send(lines) && engine.wait_for_output(needle, mark, timeout_ms);
  }
  // Starts a game from the middlegame with the engine to move; returns its move and, in
  // *expected, the reply its last thinking line expects ("" when the line has none).
  std::string engine_moves_first(const std::string& setup, std::string* expected) {
    const size_t mark = engine.out.size();
    EXPECT_TRUE(send_and_wait(setup + "post\nsetboard " + MIDDLEGAME + "\ngo\n", "move "));
    EXPECT_TRUE(engine.wait_for_output("\n", engine.out.find("move ", mark), 10000));
    std::string move;
    expected->clear();
    for (const std::string& line : split_lines(engine.out.substr(mark))) {
      if (line.rfind("move ", 0) == 0) {
        move = line.substr(5);
        break;
      }
      // A thinking line: depth, score, time, nodes, then the line of moves.
      std::vector<std::string> words;
      size_t at = 0;
      while (at < line.size()) {
        const size_t from = line.find_first_not_of(' ', at);
        if (from == std::string::npos) break;
        const size_t to = line.find(' ', from);
        words.push_back(line.substr(from, to - from));
        at = to == std::string::npos ? line.size() : to;
      }
      if (words.size() >= 6) *expected = words[5];
    }
    return move;
  }
  // Sends the opponent's move and returns the milliseconds until the engine's next move.
  long reply_ms(const std::string& move) {
    const size_t mark = engine.out.size();
    const Clock::time_point sent = Clock::now();
    if (!engine.send("time 100000\notim 100000\nusermove " + move + "\n")) return -1;
    if (!engine.wait_for_output("\nmove ", mark - 1, 30000)) return -1;
    return ms_since(sent);
  }
};

// A legal reply of the opponent after the engine's move `played` in the middlegame, other than
// `not_this`.
std::string other_reply(const std::string& played, const std::string& not_this) {
  ensure_engine_ready();
  read_fen(MIDDLEGAME);
  Move m;
  if (!parse_move(played.c_str(), &m)) return "";
  play_game_move(m);
  ply_list_start[0] = 0;
  generate_legal_moves();
  std::string found;
  for (int i = 0; i < ply_list_start[1] && found.empty(); i++) {
    char text[8];
    move_text(move_list[i], text);
    if (not_this != text) found = text;
  }
  read_fen(START_FEN);
  return found;
}

// The hit answers at once: its budget (st 2) was spent while the engine pondered. The miss is
// searched afresh, for most of that budget.
TEST_F(XboardPonder, AHitAnswersSoonerThanAMiss) {
  std::string expected;
  const std::string first = engine_moves_first("hard\nst 2\noption Search=strong\n", &expected);
  ASSERT_FALSE(expected.empty()) << engine.out;
  usleep(2500 * 1000);
  // "ping" is answered while the engine ponders.
  ASSERT_TRUE(send_and_wait("ping 8\n", "pong 8\n", 1000));
  const long hit_ms = reply_ms(expected);

  ASSERT_TRUE(send_and_wait("new\nping 9\n", "pong 9\n"));
  std::string expected_again;
  const std::string again = engine_moves_first("hard\nst 2\noption Search=strong\n",
                                               &expected_again);
  const std::string other = other_reply(again, expected_again);
  ASSERT_FALSE(other.empty());
  usleep(2500 * 1000);
  const long miss_ms = reply_ms(other);
  printf("[ ponder ] hit %s: %ld ms; miss %s: %ld ms\n", expected.c_str(), hit_ms, other.c_str(),
         miss_ms);
  EXPECT_GE(hit_ms, 0);
  EXPECT_GE(miss_ms, 0);
  EXPECT_LT(hit_ms, miss_ms);
  EXPECT_EQ(engine.err, "");
}

// "easy" (and the default) leaves the engine idle after its move; "?" and "force" end a ponder
// search without a move, and the game goes on from the position before the expected reply.
TEST_F(XboardPonder, LinesThatEndASearchEndAPonderSearch) {
  std::string expected;
  const std::string first = engine_moves_first("hard\nst 1\noption Search=strong\n", &expected);
  ASSERT_FALSE(expected.empty());
  usleep(300 * 1000);
  size_t mark = engine.out.size();
  ASSERT_TRUE(send_and_wait("?\nping 1\n", "pong 1\n"));
  EXPECT_EQ(engine.out.find("move ", mark), std::string::npos) << engine.out.substr(mark);
  // The expected reply was taken back: it is still the opponent's move to make.
  EXPECT_GE(reply_ms(expected), 0);
  EXPECT_EQ(engine.out.find("Illegal move", mark), std::string::npos) << engine.out.substr(mark);

  ASSERT_TRUE(send_and_wait("new\nping 2\n", "pong 2\n"));
  engine_moves_first("hard\nst 1\n", &expected);
  usleep(300 * 1000);
  mark = engine.out.size();
  ASSERT_TRUE(send_and_wait("force\nusermove " + expected + "\nping 3\n", "pong 3\n"));
  EXPECT_EQ(engine.out.find("move ", mark), std::string::npos) << engine.out.substr(mark);
  EXPECT_EQ(engine.out.find("Illegal move", mark), std::string::npos) << engine.out.substr(mark);

  // Pondering off: nothing runs after the move, and "quit" during pondering ends at once.
  ASSERT_TRUE(send_and_wait("new\neasy\nping 4\n", "pong 4\n"));
  engine_moves_first("st 1\n", &expected);
  ASSERT_TRUE(send_and_wait("hard\nping 5\n", "pong 5\n"));
  EXPECT_EQ(engine.out.find("\n 1 ", engine.out.rfind("pong 5")), std::string::npos);
  const Clock::time_point sent = Clock::now();
  ASSERT_TRUE(engine.send("quit\n"));
  EXPECT_EQ(engine.finish(30000), 0);
  EXPECT_LT(ms_since(sent), 2000);
  EXPECT_EQ(engine.err, "");
}

}  // namespace
