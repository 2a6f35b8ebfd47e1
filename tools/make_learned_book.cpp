// Makes and times learned book files.
//
//   make_learned_book make <learned.dat> [nodes]   fills the node table with the positions of
//       random games (one million by default), each with a made-up score, depth and learning
//       counter, and saves it; prints the time of the save.
//   make_learned_book load <learned.dat>           loads a learned book as the engine does at
//       start-up and saves it back as at shutdown; prints both times.
//   make_learned_book text <book.bk> <learned.dat> reads a text opening book as a first start
//       does, then saves the learned book; prints both times.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "position/fen.h"
#include "position/makemove.h"
#include "position/movegen.h"
#include "position/tables.h"

using Clock = std::chrono::steady_clock;

static double elapsed_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A private generator, so that the engine's own sequence (which fixes the hash keys) is untouched.
static uint64_t rng_state = 0x9E3779B97F4A7C15ull;
static uint64_t next_random() {
  rng_state ^= rng_state << 13;
  rng_state ^= rng_state >> 7;
  rng_state ^= rng_state << 17;
  return rng_state;
}

static long count_nodes() {
  long count = 0;
  for (int bucket = 0; bucket < BOOK_BUCKETS; bucket++) {
    for (const BookNode* node = book_table[bucket]; node != nullptr; node = node->next) count++;
  }
  return count;
}

static long file_bytes(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return -1;
  fseek(file, 0, SEEK_END);
  long length = ftell(file);
  fclose(file);
  return length;
}

static void init_engine() {
  prepare_position_tables();
  read_fen(START_FEN);
  search_ply = 0;
}

// Random games from the initial position, up to 120 plies each; every new position gets a node.
static void fill_from_random_games(long target_nodes) {
  long nodes = count_nodes();
  while (nodes < target_nodes) {
    read_fen(START_FEN);
    for (int ply = 0; ply < 120 && nodes < target_nodes; ply++) {
      search_ply = 0;
      generate_legal_moves();
      int count = ply_list_start[1] - ply_list_start[0];
      if (count <= 0) break;
      Move move = move_list[ply_list_start[0] + (int)(next_random() % (uint64_t)count)];
      make_move(move);
      search_ply = 0;
      game_ply++;
      game_ply_max = game_ply;
      if (find_book_node() != nullptr) continue;
      uint64_t r = next_random();
      BookNode* node = add_book_node((int)(r % 801) - 400, (int)((r >> 10) % 12) + 1, 0);
      if (node == nullptr) {
        fprintf(stderr, "make_learned_book: out of memory after %ld nodes\n", nodes);
        exit(1);
      }
      node->learn = (int)((r >> 20) % 5) - 2;
      nodes++;
    }
  }
  read_fen(START_FEN);
}

static void timed_save(const char* path) {
  Clock::time_point start = Clock::now();
  save_learned_book(path);
  double ms = elapsed_ms(start);
  printf("save: %ld nodes, %ld bytes, %.1f ms\n", count_nodes(), file_bytes(path), ms);
}

static int usage() {
  fprintf(stderr,
          "usage: make_learned_book make <learned.dat> [nodes]\n"
          "       make_learned_book load <learned.dat>\n"
          "       make_learned_book text <book.bk> <learned.dat>\n");
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  init_engine();
  if (strcmp(argv[1], "make") == 0) {
    long target = argc > 3 ? strtol(argv[3], nullptr, 10) : 1000000;
    if (target <= 0) return usage();
    Clock::time_point start = Clock::now();
    fill_from_random_games(target);
    printf("random games: %ld nodes, %.1f ms\n", count_nodes(), elapsed_ms(start));
    timed_save(argv[2]);
    return 0;
  }
  if (strcmp(argv[1], "load") == 0) {
    Clock::time_point start = Clock::now();
    bool text_book_needed = load_learned_book(argv[2]);
    double ms = elapsed_ms(start);
    printf("load: %ld nodes, %ld bytes, %.1f ms%s\n", count_nodes(), file_bytes(argv[2]), ms,
           text_book_needed ? " (missing or damaged: the text book would be read)" : "");
    timed_save(argv[2]);
    return 0;
  }
  if (strcmp(argv[1], "text") == 0 && argc > 3) {
    Clock::time_point start = Clock::now();
    load_text_book(argv[2]);
    printf("text book: %ld nodes, %.1f ms\n", count_nodes(), elapsed_ms(start));
    timed_save(argv[3]);
    return 0;
  }
  return usage();
}
