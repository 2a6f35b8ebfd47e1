// Shared set-up for the book tests: engine tables, a clean node table per test, scratch files.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "book/book.h"
#include "common/test_common.h"
#include "position/fen.h"
#include "position/makemove.h"
#include "position/notation.h"
#include "position/tables.h"

namespace book_test {

// Chains taken out of the table by earlier tests, kept reachable so that nothing counts as leaked.
inline BookNode* retired_nodes = nullptr;

inline void retire_book_table() {
  for (int bucket = 0; bucket < BOOK_BUCKETS; bucket++) {
    BookNode* head = book_table[bucket];
    if (head == nullptr) continue;
    BookNode* tail = head;
    while (tail->next != nullptr) tail = tail->next;
    tail->next = retired_nodes;
    retired_nodes = head;
    book_table[bucket] = nullptr;
  }
  book_table_bytes = 0;
}

inline int count_book_nodes() {
  int count = 0;
  for (int bucket = 0; bucket < BOOK_BUCKETS; bucket++) {
    for (BookNode* node = book_table[bucket]; node != nullptr; node = node->next) count++;
  }
  return count;
}

// Plays space-separated coordinate moves as game moves; false at the first move not accepted.
inline bool play_moves(const char* moves) {
  char buf[1024];
  snprintf(buf, sizeof buf, "%s", moves);
  for (char* token = strtok(buf, " "); token != nullptr; token = strtok(nullptr, " ")) {
    Move move;
    if (!parse_move(token, &move)) return false;
    make_move(move);
    search_ply = 0;
    game_ply++;
    game_ply_max = game_ply;
  }
  return true;
}

inline std::string current_fen() {
  char buf[FEN_BUFFER_SIZE];
  write_fen(buf);
  return buf;
}

// The shared file helpers, under this namespace's names too.
using ::list_dir;
using ::read_file;
using ::remove_tree;
using ::write_file;

// Every test starts in the initial position with an empty node table and its own directory.
class BookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prepare_position_tables();
    retire_book_table();
    forget_book_changes();
    search_ply = 0;
    ASSERT_EQ(read_fen(START_FEN), 1);
    dir_ = make_scratch_dir("book");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    remove_tree(dir_);
    retire_book_table();
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }

  std::string dir_;
};

}  // namespace book_test
