// The book node table: the engine's memory of known positions, kept from run to run.
#pragma once

#include "position/fen.h"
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

// The table's capacity: the records of its nodes take at most BOOK_MOST_BYTES, room for
// BOOK_MOST_NODES positions with the longest identity text, many times what years of games
// gather. A learned book file larger than that is none this engine wrote, and is refused unread.
// book_table_bytes counts the record bytes of the nodes linked so far; book_table_has_room tells
// whether a record of that length still fits (the first time one does not, a "#" line says so),
// and add_book_node adds nothing once it does not.
constexpr int64_t BOOK_MOST_NODES = 1 << 20;
constexpr int64_t BOOK_MOST_BYTES = BOOK_MOST_NODES * (48 + FEN_BUFFER_SIZE);
extern int64_t book_table_bytes;
bool book_table_has_room(int64_t record_bytes);

// Stores a finished root search (score and depth) in the current position's node, which is
// created when missing, and marks the node changed.
void remember_search_result(int score, int depth);

// The nodes this run has changed (a search result stored, a learning counter moved): a save
// merging with a file that another engine has written meanwhile keeps this run's values for
// them and the file's for every other node. forget_book_changes() empties the set.
void mark_book_node_changed(const BookNode* node);
bool book_node_changed(const BookNode* node);
void forget_book_changes();

// Text opening book: plays every line from the start position and adds a node (in_book 1) for
// each position reached. The position block is restored afterwards. Returns false when the file
// could not be read to its end or memory ran out for a node, so that some positions are missing.
bool load_text_book(const char* path);

// Learned book file. load returns true when the text book must be read (missing, unreadable or
// damaged file) and sets learned_book_status.
bool load_learned_book(const char* path);
// Saves the table (through a symbolic link, keeping the old file's permissions); a write-protected
// book and anything that is not a regular file are left alone. keep_old_aside first keeps the old
// file as path + ".damaged". Returns true when saved; otherwise says why in a "#" line on
// standard error.
bool save_learned_book(const char* path, bool keep_old_aside = false);
// Removes path.<pid>.<n>.tmp files of saves whose process no longer exists.
void remove_stale_save_files(const char* path);

// What the last load_learned_book found.
enum LearnedBookStatus {
  LEARNED_BOOK_MISSING,     // no file, or nothing that is a regular file
  LEARNED_BOOK_READ,        // read to its end
  LEARNED_BOOK_DAMAGED,     // a damaged record ended the loading; the records before it are in
  LEARNED_BOOK_UNREADABLE,  // there, but not readable now (learned_book_error): nothing taken
};
extern int learned_book_status;
extern int learned_book_error;  // errno value for LEARNED_BOOK_UNREADABLE
