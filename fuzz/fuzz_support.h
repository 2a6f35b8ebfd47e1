// Shared pieces of the fuzz targets: one-time engine set-up, the position check at the harness's
// own points (the fuzz build also checks after every make, unmake and accepted set-up), scratch
// files in memory-backed storage, and putting the book node table back as it was before an
// input, so that inputs do not pile up nodes from run to run.
#pragma once

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "driver/driver.h"
#include "eval/pst.h"
#include "position/check.h"
#include "position/fen.h"
#include "position/movegen.h"
#include "position/notation.h"
#include "position/position.h"
#include "position/tables.h"
#include "search/search.h"
#include "search/tt.h"

namespace fuzz {

// The harness's own walks over all 65536 buckets are kept out of the coverage feedback: they
// are the same for every input and would only slow the fuzzer down.
#define FUZZ_HARNESS_CODE __attribute__((no_sanitize("coverage")))

inline void die(const char* what) {
  fprintf(stderr, "fuzz invariant broken: %s\n", what);
  abort();
}

// Tables, keys and the start position, as the engine prepares them at start-up.
inline void prepare() {
  if (!prepare_engine()) die("prepare_engine");
}

// A scratch file name unique to this process, in memory-backed storage when there is some.
inline const char* scratch_path(const char* tag) {
  static char paths[4][256];
  static int next = 0;
  char* path = paths[next++ & 3];
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  snprintf(path, 256, "%s/velmora-fuzz-%ld-%s", dir, (long)getpid(), tag);
  return path;
}

inline void write_file(const char* path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path, "wb");
  if (!f) die("cannot write a scratch file");
  if (size && fwrite(data, 1, size, f) != size) die("short scratch write");
  fclose(f);
}

// Plays the move the text names as a game move, as the driver does; the harness's own moves are
// always legal.
inline void play_game_moves(const char* const* texts, int count) {
  for (int i = 0; i < count; i++) {
    Move m = NULL_MOVE;
    if (!parse_move(texts[i], &m)) die("the harness's own move was refused");
    play_game_move(m);
  }
}

// Aborts with the first disagreement the engine's consistency walk finds.
inline void check_position(const char* where) {
  const char* fault = ::position_fault();
  if (fault) {
    fprintf(stderr, "%s: %s\n", where, fault);
    abort();
  }
}

// The bucket heads as they were before an input. Nodes are only ever added at the head of a
// chain, so the nodes an input added are the chain prefixes in front of the old heads.
struct BookSnapshot {
  BookNode* heads[BOOK_BUCKETS];
  int64_t table_bytes;
};

inline void take_snapshot(BookSnapshot* snap) {
  memcpy(snap->heads, book_table, sizeof book_table);
  snap->table_bytes = book_table_bytes;
}

// Unlinks every node added since the snapshot. Nodes made one by one (add_book_node) are freed
// one by one; nodes of a learned book file share one block, which starts at the lowest of them.
FUZZ_HARNESS_CODE inline void restore_snapshot(const BookSnapshot* snap, bool nodes_from_file) {
  BookNode* lowest = nullptr;
  for (int b = 0; b < BOOK_BUCKETS; b++) {
    BookNode* node = book_table[b];
    while (node != snap->heads[b]) {
      if (!node) die("book chain lost its old head");
      BookNode* next = node->next;
      if (nodes_from_file) {
        if (!lowest || node < lowest) lowest = node;
      } else {
        free(node);
      }
      node = next;
    }
    book_table[b] = snap->heads[b];
  }
  book_table_bytes = snap->table_bytes;
  if (lowest) free(lowest);
}

}  // namespace fuzz
