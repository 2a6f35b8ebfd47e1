// The text opening book: grammar, error lines, nodes added and the position block restored.
#include <cstdint>
#include <set>

#include "book_test_util.h"

using book_test::BookTest;
using book_test::count_book_nodes;
using book_test::current_fen;
using book_test::play_moves;
using book_test::write_file;

namespace {

// A line of knight moves to and fro: `plies` legal moves from the initial position.
std::string knight_shuffle(int plies) {
  const char* cycle[4] = {"g1f3", "g8f6", "f3g1", "f6g8"};
  std::string line;
  for (int i = 0; i < plies; i++) {
    if (i > 0) line += ' ';
    line += cycle[i % 4];
  }
  return line;
}

struct GrammarCase {
  const char* name;
  std::string text;
  std::string output;  // exactly what the reader prints
  int nodes;           // nodes in the table afterwards
};

std::vector<GrammarCase> grammar_cases() {
  return {
      {"empty file", "", "", 0},
      {"comments and blank lines", "# a comment\n\n     \n   # indented comment\n#e2e4\n", "", 0},
      {"shared beginning", "e2e4 e7e5 g1f3\ne2e4 c7c5\n", "", 4},
      {"transposition", "g1f3 g8f6 b1c3\nb1c3 g8f6 g1f3\n", "", 5},
      {"annotations", "e2e4! e7e5? g1f3!?\n", "", 3},
      {"commas and semicolons", "e2e4,e7e5;g1f3,,;\n", "", 3},
      {"leading and repeated spaces", "   e2e4    e7e5  \n", "", 2},
      {"hash inside a move line is a delimiter", "e2e4 # e7e5\n", "", 2},
      {"hash glued to moves", "e2e4#e7e5#g1f3\n", "", 3},
      {"castling and promotion notation",
       "e2e4 e7e5 g1f3 b8c6 f1c4 f8c5 o-o g8f6\nd2d4 d7d5 e1g1\n", "#error: line 2, lexem e1g1\n",
       10},
      {"bad token keeps earlier moves", "e2e4 x7x5 g1f3\n", "#error: line 1, lexem x7x5\n", 1},
      {"illegal move", "e2e5\n", "#error: line 1, lexem e2e5\n", 0},
      {"move numbers are not allowed", "1. e2e4\n", "#error: line 1, lexem 1.\n", 0},
      {"comment and blank lines are not counted",
       "# header\n\ne2e4\n   # note\n\nd2d4\n\nzz9 e2e4\ng1f3\n", "#error: line 3, lexem zz9\n", 3},
      {"last line without newline", "e2e4\nd2d4 d7d5", "", 3},
      // The carriage return stays on the last token: e7e5\r still names a move, o-o\r does not.
      {"carriage returns", "e2e4 e7e5\r\ng1f3 b8c6\r\ne2e4 e7e5 g1f3 b8c6 f1c4 f8c5 o-o\r\n",
       "#error: line 3, lexem o-o\r\n", 8},
      // A line holding only a carriage return is no blank line: it is move line 2, token "\r".
      {"carriage return alone", "e2e4\r\n\r\nd2d4\r\n", "#error: line 2, lexem \r\n", 2},
      // One token e2e4<tab>e7e5, which names e2e4 by its first four characters.
      {"tab is no delimiter", "e2e4\te7e5\n", "", 1},
      {"a game record's worth of moves in one line", knight_shuffle(MAX_GAME_MOVES) + "\n", "", 4},
      {"a move beyond the game record is refused", knight_shuffle(MAX_GAME_MOVES) + " e2e4 d2d4\n",
       "#error: line 1, lexem e2e4\n", 4},
      // A line longer than the read limit is split; its rest is read as a further line.
      {"overlong line is split", std::string(70000, ' ') + "e2e4\nzz\n",
       "#error: line 2, lexem zz\n", 1},
      // The split falls after 65533 characters: "e" ends the first piece, "2e4" begins the next.
      {"split point of an overlong line", std::string(65532, ' ') + "e2e4\n",
       "#error: line 1, lexem e\n#error: line 2, lexem 2e4\n", 0},
  };
}

}  // namespace

TEST_F(BookTest, TextBookGrammar) {
  for (const GrammarCase& c : grammar_cases()) {
    SCOPED_TRACE(c.name);
    book_test::retire_book_table();
    ASSERT_EQ(read_fen(START_FEN), 1);
    write_file(path("Lorvan.bk"), c.text);
    testing::internal::CaptureStdout();
    load_text_book(path("Lorvan.bk").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(count_book_nodes(), c.nodes);
  }
}

TEST_F(BookTest, TextBookNodesAreBookPositionsWithZeroScores) {
  write_file(path("Lorvan.bk"), "e2e4 e7e5 g1f3\ne2e4 c7c5\n");
  load_text_book(path("Lorvan.bk").c_str());
  EXPECT_EQ(find_book_node(), nullptr);  // the initial position gets no node

  const char* lines[] = {"e2e4", "e2e4 e7e5", "e2e4 e7e5 g1f3", "e2e4 c7c5"};
  std::set<BookNode*> found;
  for (const char* line : lines) {
    ASSERT_EQ(read_fen(START_FEN), 1);
    ASSERT_TRUE(play_moves(line));
    BookNode* node = find_book_node();
    ASSERT_NE(node, nullptr) << line;
    EXPECT_EQ(node->in_book, 1);
    EXPECT_EQ(node->score, 0);
    EXPECT_EQ(node->depth, 0);
    EXPECT_EQ(node->learn, 0);
    EXPECT_EQ(node->side, side_to_move);
    EXPECT_STREQ(node->fen, current_fen().c_str());
    found.insert(node);
  }
  EXPECT_EQ(found.size(), 4u);
}

TEST_F(BookTest, TextBookAddsOnlyPositionsTheTableLacks) {
  ASSERT_TRUE(play_moves("e2e4"));
  BookNode* searched = add_book_node(55, 7, 0);
  ASSERT_EQ(read_fen(START_FEN), 1);
  write_file(path("Lorvan.bk"), "e2e4 e7e5\n");
  load_text_book(path("Lorvan.bk").c_str());
  EXPECT_EQ(count_book_nodes(), 2);
  ASSERT_TRUE(play_moves("e2e4"));
  EXPECT_EQ(find_book_node(), searched);
  EXPECT_EQ(searched->in_book, 0);
  EXPECT_EQ(searched->score, 55);
}

// Whatever the file holds, the position block is as it was on entry.
TEST_F(BookTest, TextBookRestoresTheEntryState) {
  ASSERT_EQ(read_fen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -"), 1);
  ASSERT_TRUE(play_moves("f1b5 a7a6 b5a4"));
  game_ply_max = game_ply + 2;
  learned_this_game = 1;
  resign_stage = 2;
  static PositionState before;
  before = position_state;

  const char* books[] = {"e2e4 e7e5 g1f3 b8c6\nd2d4\n", "e2e4 zz\n", "", "# only\n"};
  for (const char* text : books) {
    SCOPED_TRACE(text);
    write_file(path("Lorvan.bk"), text);
    testing::internal::CaptureStdout();
    load_text_book(path("Lorvan.bk").c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(memcmp(&position_state, &before, sizeof before), 0);
    EXPECT_EQ(search_ply, 0);
  }
  load_text_book(path("missing.bk").c_str());
  EXPECT_EQ(memcmp(&position_state, &before, sizeof before), 0);
}

TEST_F(BookTest, MissingTextBookChangesNothing) {
  testing::internal::CaptureStdout();
  load_text_book(path("no-such-book.bk").c_str());
  ASSERT_EQ(mkdir(path("directory.bk").c_str(), 0755), 0);
  load_text_book(path("directory.bk").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(count_book_nodes(), 0);
}

// The shipped book: every line loads, each one reaching at least 8 plies.
TEST_F(BookTest, ShippedBookLoadsWithoutAnErrorLine) {
  const std::string book = std::string(VELMORA_SOURCE_DIR) + "/data/Lorvan.bk";
  const std::string text = book_test::read_file(book);
  ASSERT_FALSE(text.empty()) << book;
  int move_lines = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    move_lines++;
    int plies = 1;
    for (char c : line) plies += c == ' ';
    EXPECT_GE(plies, 8) << line;
    EXPECT_LE(plies, 16) << line;
  }
  EXPECT_GE(move_lines, 2000);

  testing::internal::CaptureStdout();
  load_text_book(book.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_GT(count_book_nodes(), 5000);
  // Book replies exist for the main first moves.
  const char* firsts[] = {"e2e4", "d2d4", "c2c4", "g1f3"};
  for (const char* first : firsts) {
    ASSERT_EQ(read_fen(START_FEN), 1);
    ASSERT_TRUE(play_moves(first));
    ASSERT_NE(find_book_node(), nullptr) << first;
  }
}
