// Fuzzer: text opening books. Whatever the file holds, loading it leaves the position block and
// search_ply as they were, and every node it adds is a position the book's lines
// can reach: sound, marked in_book, with its identity text and the size of its record.
#include "fuzz_support.h"

static PositionState before;
static fuzz::BookSnapshot snapshot;
static const char* path;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::prepare();
  path = fuzz::scratch_path("text.bk");
  // Book error lines go to standard output; the fuzzer has no use for them.
  if (!freopen("/dev/null", "w", stdout)) fuzz::die("no /dev/null");
  return 0;
}

FUZZ_HARNESS_CODE static void check_new_nodes() {
  for (int b = 0; b < BOOK_BUCKETS; b++) {
    for (BookNode* node = book_table[b]; node != snapshot.heads[b]; node = node->next) {
      if ((node->key & 0xFFFF) != (uint64_t)b) fuzz::die("node in the wrong bucket");
      if (node->in_book != 1 || node->score != 0 || node->depth != 0 || node->learn != 0) {
        fuzz::die("book node fields");
      }
      if (node->side != 0 && node->side != 1) fuzz::die("book node side");
      if ((size_t)node->size != 48 + strlen(node->fen)) fuzz::die("book node size");
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::write_file(path, data, size);
  // A game in progress, so that a restore that misses a field shows.
  static const char* const moves[] = {"e1g1", "e8c8"};
  read_fen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -");
  fuzz::play_game_moves(moves, 2);
  search_ply = 0;
  before = position_state;
  fuzz::take_snapshot(&snapshot);

  load_text_book(path);

  if (memcmp(&before, &position_state, sizeof before) != 0)
    fuzz::die("the book changed the position");
  if (search_ply != 0) fuzz::die("the book changed search_ply");
  check_new_nodes();
  fuzz::restore_snapshot(&snapshot, false);
  return 0;
}
