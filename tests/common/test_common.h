// Helpers the tests of every subsystem share: squares by name, and scratch folders and files.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "position/position.h"

// The square of a name ("a8" = 0 .. "h1" = 63); fails the test for anything else.
inline int sq(const char* name) {
  const int s = name[0] != 0 && name[1] != 0 && name[2] == 0 ? square_of_name(name) : -1;
  if (s >= 0) return s;
  ADD_FAILURE() << "no square " << name;
  return 0;
}

// A fresh empty folder under the system's temporary folder, "" when none can be made; removed
// with remove_tree.
inline std::string make_scratch_dir(const char* tag) {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora-" + tag + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return "";
  return std::string(buf.data());
}

// The names in a folder, without "." and "..".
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

// Removes a scratch folder (a path made by make_scratch_dir) with everything in it; links are
// removed, not followed.
inline void remove_tree(const std::string& path) {
  if (path.find("/velmora-") == std::string::npos) return;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    for (const std::string& name : list_dir(path)) remove_tree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// The whole content of a file, "" when it cannot be read.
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

// Writes the bytes as the whole content of a file; fails the test when it cannot.
inline void write_file(const std::string& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size()) << path;
  fclose(file);
}

inline bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}
