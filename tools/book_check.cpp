// Checks a learned book file without changing it: loads it as the engine does at start-up and
// looks at every node it linked. Each node's board and side to move (the first two fields of its
// identity text) are set up again and must give the key stored in the record.
//
//   book_check <learned.dat>
//
// Prints "nodes <n> bytes <b> damaged <0|1> wrong_keys <k>" and exits with 0 when the file read
// to its end and every key fits, 1 when the loader stopped at damage or a key does not fit, 3 when
// the file is missing, 2 on a usage error.
#include <sys/stat.h>
#include <cstdio>
#include <cstring>

#include "book/book.h"
#include "driver/driver.h"
#include "position/fen.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: book_check <learned.dat>\n");
    return 2;
  }
  struct stat info;
  if (stat(argv[1], &info) != 0) {
    printf("missing %s\n", argv[1]);
    return 3;
  }
  // The same start-up order as the engine, so that the hash keys are the engine's.
  if (!prepare_engine()) return 2;
  const bool damaged = load_learned_book(argv[1]);

  long nodes = 0;
  long wrong_keys = 0;
  for (int bucket = 0; bucket < BOOK_BUCKETS; bucket++) {
    for (const BookNode* node = book_table[bucket]; node != nullptr; node = node->next) {
      nodes++;
      // Board and side only: the engine's castling and last-move fields are not set-up text.
      char text[FEN_BUFFER_SIZE];
      snprintf(text, sizeof text, "%s", node->fen);
      char* space = strchr(text, ' ');
      if (space && space[1] != '\0') space[2] = '\0';
      if (!read_fen(text) || hash_key != node->key || side_to_move != node->side) wrong_keys++;
    }
  }
  printf("nodes %ld bytes %lld damaged %d wrong_keys %ld\n", nodes, (long long)info.st_size,
         damaged ? 1 : 0, wrong_keys);
  return damaged || wrong_keys > 0 ? 1 : 0;
}
