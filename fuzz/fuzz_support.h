// Shared pieces of the fuzz targets: one-time engine set-up, a consistency walker over the
// position, scratch files in memory-backed storage, and putting the book node table back as it
// was before an input, so that inputs do not pile up nodes from run to run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "book/book.h"
#include "driver/driver.h"
#include "eval/pst.h"
#include "position/fen.h"
#include "position/movegen.h"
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

// Recomputes the derived forms of the position from the mailbox board; returns the first
// disagreement or nullptr.
inline const char* position_fault() {
  int32_t count[2][8] = {};
  int32_t mat[2] = {};
  int32_t files[2][8] = {};
  int32_t rows[2][8] = {};
  Bitboard pawns[2] = {}, sides[2] = {}, types[7] = {};
  int kings[2] = {-1, -1};
  for (int s = 0; s < 64; s++) {
    const int t = board_piece[s];
    const int c = board_color[s];
    if (t < 0 || t > 6) return "board_piece out of range";
    if ((t == 0) != (c == EMPTY) || (t == 0) != (board_slot[s] == -1)) return "empty marks";
    if (t == 0) continue;
    if (c != 0 && c != 1) return "board_color out of range";
    const int slot = board_slot[s];
    if (slot < 0 || slot > 31 || piece_square[slot] != s) return "board_slot";
    if ((slot < 16 ? 0 : 1) != c) return "slot side";
    count[c][t]++;
    mat[c] += piece_value[t];
    if (t == PAWN) {
      files[c][s & 7]++;
      rows[c][s >> 3]++;
      pawns[c] |= (Bitboard)1 << s;
    }
    if (t == KING) kings[c] = s;
    sides[c] |= (Bitboard)1 << s;
    types[t] |= (Bitboard)1 << s;
  }
  for (int slot = 0; slot < 32; slot++) {
    const int s = piece_square[slot];
    if (s != -1 && (s < 0 || s > 63 || board_slot[s] != slot)) return "piece_square";
  }
  if (memcmp(count, piece_count, sizeof count) != 0) return "piece_count";
  if (memcmp(mat, material, sizeof mat) != 0) return "material";
  if (memcmp(files, pawn_file_count, sizeof files) != 0) return "pawn_file_count";
  if (memcmp(rows, pawn_rank_count, sizeof rows) != 0) return "pawn_rank_count";
  if (memcmp(pawns, pawn_bb, sizeof pawns) != 0) return "pawn_bb";
  if (memcmp(sides, side_bb, sizeof sides) != 0) return "side_bb";
  if (memcmp(types, type_bb, sizeof types) != 0) return "type_bb";
  if (kings[0] != king_square[0] || kings[1] != king_square[1]) return "king_square";
  if (side_to_move != 0 && side_to_move != 1) return "side_to_move";
  if (side_waiting != 1 - side_to_move) return "side_waiting";
  if (game_ply < 0 || game_ply > MAX_GAME_MOVES || game_ply_max < game_ply ||
      game_ply_max > MAX_GAME_MOVES) {
    return "game record bounds";
  }
  return nullptr;
}

inline void check_position(const char* where) {
  const char* fault = position_fault();
  if (fault) {
    fprintf(stderr, "%s: %s\n", where, fault);
    abort();
  }
}

// The bucket heads as they were before an input. Nodes are only ever added at the head of a
// chain, so the nodes an input added are the chain prefixes in front of the old heads.
struct BookSnapshot {
  BookNode* heads[BOOK_BUCKETS];
};

inline void take_snapshot(BookSnapshot* snap) { memcpy(snap->heads, book_table, sizeof book_table); }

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
  if (lowest) free(lowest);
}

}  // namespace fuzz
