// The books through the executable: the first start reads the text book and writes the learned
// book on the way out; later starts read the learned book alone; a failed save still exits 0.
#include <sys/wait.h>

#include <algorithm>

#include "book_test_util.h"

using book_test::BookTest;
using book_test::read_file;
using book_test::write_file;

namespace {

struct EngineRun {
  int exit_code;
  std::string out;
};

// Runs dir/velmora (a link to the built engine) in dir with the given input.
EngineRun run_engine(const std::string& dir, const std::string& input) {
  write_file(dir + "/input.txt", input);
  std::string command = "cd '" + dir + "' && ./velmora < input.txt > output.txt 2> errors.txt";
  int status = system(command.c_str());
  EngineRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = read_file(dir + "/output.txt");
  return run;
}

size_t record_count(const std::string& bytes) {
  size_t count = 0;
  for (size_t at = 0; at + 48 <= bytes.size(); count++) {
    uint32_t size = 0;
    for (int i = 3; i >= 0; i--) size = (size << 8) | (unsigned char)bytes[at + 16 + i];
    if (size < 49) return 0;
    at += size;
  }
  return count;
}

}  // namespace

TEST_F(BookTest, EngineReadsTheTextBookOnlyUntilItHasALearnedBook) {
  if (std::string(VELMORA_EXE).empty()) GTEST_SKIP() << "engine not built";
  ASSERT_EQ(symlink(VELMORA_EXE, path("velmora").c_str()), 0);
  // The second line's error shows when the text book is read.
  write_file(path("Lorvan.bk"), "e2e4 e7e5 g1f3\nd2d4 zz\n");

  EngineRun first = run_engine(dir_, "quit\n");
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_NE(first.out.find("#error: line 2, lexem zz\n"), std::string::npos) << first.out;
  const std::string learned = read_file(path("learnch_p_100.dat"));
  EXPECT_EQ(record_count(learned), 4u);  // e2e4, e7e5, g1f3 and d2d4

  EngineRun second = run_engine(dir_, "quit\n");
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.out.find("#error"), std::string::npos) << second.out;
  EXPECT_TRUE(read_file(path("learnch_p_100.dat")) == learned);

  // A damaged learned book sends the engine back to the text book, which fills in the rest.
  write_file(path("learnch_p_100.dat"), learned.substr(0, learned.size() - 30));
  EngineRun third = run_engine(dir_, "quit\n");
  EXPECT_EQ(third.exit_code, 0);
  EXPECT_NE(third.out.find("#error: line 2, lexem zz\n"), std::string::npos) << third.out;
  EXPECT_EQ(record_count(read_file(path("learnch_p_100.dat"))), 4u);
}

TEST_F(BookTest, EngineThatCannotSaveItsLearnedBookStillExitsWithZero) {
  if (std::string(VELMORA_EXE).empty()) GTEST_SKIP() << "engine not built";
  ASSERT_EQ(symlink(VELMORA_EXE, path("velmora").c_str()), 0);
  write_file(path("Lorvan.bk"), "e2e4 e7e5\n");
  ASSERT_EQ(mkdir(path("learnch_p_100.dat").c_str(), 0755), 0);
  EngineRun run = run_engine(dir_, "quit\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("feature done=1"), std::string::npos);
  EXPECT_TRUE(book_test::list_dir(path("learnch_p_100.dat")).empty());
  for (const std::string& name : book_test::list_dir(dir_)) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

// A first start with the shipped book: every line loads, the engine answers from the book (a
// book reply prints no thinking line), and the learned book written on "quit" holds the whole
// book. The book is consulted nine times in ten at the first ply with a seed taken from the clock,
// so up to five games are tried; a search lasts until the clock's second turns.
TEST_F(BookTest, FirstStartWithTheShippedBookPlaysBookMoves) {
  if (std::string(VELMORA_EXE).empty()) GTEST_SKIP() << "engine not built";
  ASSERT_EQ(symlink(VELMORA_EXE, path("velmora").c_str()), 0);
  const std::string book = read_file(std::string(VELMORA_SOURCE_DIR) + "/data/Lorvan.bk");
  ASSERT_FALSE(book.empty());
  write_file(path("Lorvan.bk"), book);
  std::vector<std::string> first_moves;
  for (size_t at = 0; at < book.size();) {
    size_t end = book.find('\n', at);
    if (end == std::string::npos) end = book.size();
    if (book[at] != '#' && end > at) first_moves.push_back(book.substr(at, 4));
    at = end + 1;
  }
  ASSERT_FALSE(first_moves.empty());

  EngineRun run = run_engine(dir_, "st 1\ngo\nnew\ngo\nnew\ngo\nnew\ngo\nnew\ngo\nquit\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out.find("#error"), std::string::npos) << run.out;
  int book_replies = 0;
  bool thought = false;
  for (size_t at = 0; at < run.out.size();) {
    size_t end = run.out.find('\n', at);
    if (end == std::string::npos) end = run.out.size();
    const std::string line = run.out.substr(at, end - at);
    at = end + 1;
    if (line.rfind("feature", 0) == 0) continue;
    if (line.rfind("move ", 0) != 0) {
      thought = true;
      continue;
    }
    const std::string move = line.substr(5, 4);
    if (!thought && std::find(first_moves.begin(), first_moves.end(), move) != first_moves.end()) {
      book_replies++;
    }
    thought = false;
  }
  EXPECT_GT(book_replies, 0) << run.out;

  // Load the shipped book here to count its positions: the learned book holds every one of them.
  load_text_book(path("Lorvan.bk").c_str());
  const size_t book_nodes = (size_t)book_test::count_book_nodes();
  ASSERT_GT(book_nodes, 5000u);
  EXPECT_GE(record_count(read_file(path("learnch_p_100.dat"))), book_nodes);
}
