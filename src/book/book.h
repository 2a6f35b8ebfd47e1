// The book node table: the engine's memory of known positions, kept from run to run.
#pragma once

#include "position/position.h"

// One known position. The fields up to `key` have the layout of a record of the learned book
// file; the position text follows them.
struct BookNode {
  int32_t score;    // score of the last finished root search, side to move's view
  int32_t learn;    // learning counter, positive values favour the side to move
  int32_t side;     // side to move
  int32_t depth;    // depth at which score was found
  int32_t size;     // length of the node's file record
  int32_t in_book;  // 1 when the text opening book created the node
  BookNode* next;   // next node of the same bucket
  uint64_t key;     // hash_key of the position
  char fen[1];      // identity text (write_fen), NUL-terminated; the node is allocated to fit it
};

constexpr int BOOK_BUCKETS = 65536;
extern BookNode* book_table[BOOK_BUCKETS];  // bucket heads, indexed by key & 0xFFFF

// The node of the current position (key, side to move and text agree), or nullptr.
BookNode* find_book_node();

// Creates the node of the current position (the caller has found none) at the head of its bucket.
BookNode* add_book_node(int score, int depth, int in_book);

// Puts a node (read from the learned book file) at the head of the bucket of its key.
void link_book_node(BookNode* node);

// Text opening book: plays every line from the start position and adds a node (in_book 1) for
// each position reached. The position block is restored afterwards.
void load_text_book(const char* path);

// Learned book file. load returns true when the text book must be read (missing or damaged file).
bool load_learned_book(const char* path);
void save_learned_book(const char* path);
