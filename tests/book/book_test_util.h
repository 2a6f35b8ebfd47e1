// Shared set-up for the book tests: engine tables, a clean node table per test, scratch files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "book/book.h"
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

inline std::string read_file(const std::string& path) {
  std::string bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
  fclose(file);
  return bytes;
}

inline void write_file(const std::string& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  fclose(file);
}

inline std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* entry = readdir(d)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

inline void remove_tree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    for (const std::string& name : list_dir(path)) remove_tree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// Every test starts in the initial position with an empty node table and its own directory.
class BookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool tables_built = false;
    if (!tables_built) {
      build_tables();
      draw_zobrist_keys(0);
      draw_zobrist_keys(1);
      build_mirror_table();
      tables_built = true;
    }
    retire_book_table();
    search_ply = 0;
    ASSERT_EQ(read_fen(START_FEN), 1);
    char pattern[] = "/tmp/velmora-book-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    remove_tree(dir_);
    retire_book_table();
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }

  std::string dir_;
};

}  // namespace book_test
