// perft: counts the leaf nodes of the engine's own legal move tree.
//
//   perft "<position text>" <depth> [divide]
//
// The count is printed alone on the last line of standard output; with "divide" one line per
// root move ("<move> <count>") comes first. Timing and speed go to standard error. A position
// text the engine refuses, or a bad depth, ends the program with status 2.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "position/fen.h"
#include "position/makemove.h"
#include "position/movegen.h"
#include "position/notation.h"
#include "position/position.h"
#include "position/tables.h"

// Deepest tree the shared move lists can hold with room to spare.
constexpr int MAX_DEPTH = 20;

static int usage() {
  fprintf(stderr, "usage: perft \"<position text>\" <depth 0..%d> [divide]\n", MAX_DEPTH);
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return usage();
  char* end = nullptr;
  const long depth = strtol(argv[2], &end, 10);
  if (end == argv[2] || *end != 0 || depth < 0 || depth > MAX_DEPTH) return usage();
  const bool divide = argc == 4;
  if (divide && strcmp(argv[3], "divide") != 0) return usage();

  prepare_position_tables();
  if (!read_fen(argv[1])) {
    fprintf(stderr, "perft: position text refused: \"%s\"\n", argv[1]);
    return 2;
  }
  search_ply = 0;
  ply_list_start[0] = 0;

  const auto t0 = std::chrono::steady_clock::now();
  uint64_t total = 0;
  if (divide && depth > 0) {
    if (generate_legal_moves()) {
      const int root_end = ply_list_start[1];
      // The root list is overwritten by the deeper plies' lists only beyond its end.
      for (int i = 0; i < root_end; i++) {
        const Move m = move_list[i];
        make_move(m);
        const uint64_t n = perft((int)depth - 1);
        unmake_move(m);
        char text[8];
        printf("%s %llu\n", move_text(m, text), (unsigned long long)n);
        total += n;
      }
    }
  } else {
    total = perft((int)depth);
  }
  const auto t1 = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(t1 - t0).count();

  printf("%llu\n", (unsigned long long)total);
  fprintf(stderr, "time %.3f s, %.0f leaf nodes per second\n", seconds,
          seconds > 0 ? (double)total / seconds : 0.0);
  return 0;
}
