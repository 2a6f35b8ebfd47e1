// The book node table: 65536 buckets of known positions, each a chain of BookNode.
//
// A position is known by three things together: its hash key, its side to move and its identity
// text. The key picks the bucket and filters the chain cheaply; the text is produced only when a
// node already agrees on key and side, and settles every key collision.
#include "book/book.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "position/fen.h"

// The fixed fields of a node have the layout of a learned book record; the text starts at 40.
static_assert(offsetof(BookNode, next) == 24, "BookNode.next must sit at offset 24");
static_assert(offsetof(BookNode, key) == 32, "BookNode.key must sit at offset 32");
static_assert(offsetof(BookNode, fen) == 40, "BookNode.fen must sit at offset 40");
static_assert(sizeof(BookNode) == 48, "BookNode fixed part must be 48 bytes");

// Bucket heads, indexed by the low 16 bits of the key; nullptr ends a chain.
BookNode* book_table[BOOK_BUCKETS];

// find_book_node() returns the node whose key, side and text equal those of the current
// position, or nullptr. The position text is written at most once, and only when some node of
// the bucket already matches key and side.
BookNode* find_book_node() {
  char text[FEN_BUFFER_SIZE];
  bool have_text = false;
  for (BookNode* node = book_table[hash_key & 0xFFFF]; node != nullptr; node = node->next) {
    if (node->key != hash_key || node->side != side_to_move) continue;
    if (!have_text) {
      write_fen(text);
      have_text = true;
    }
    if (strcmp(node->fen, text) == 0) return node;
  }
  return nullptr;
}

// add_book_node() creates the node of the current position and puts it at the head of its
// bucket. The node and its text are one zeroed block of exactly `size` bytes (48 + text length),
// the length of its learned book record, so the NUL and 7 filler bytes follow the text. Returns
// nullptr, adding nothing, when memory runs out.
BookNode* add_book_node(int score, int depth, int in_book) {
  char text[FEN_BUFFER_SIZE];
  write_fen(text);
  size_t length = strlen(text);
  size_t bytes = 48 + length;
  if (!book_table_has_room((int64_t)bytes)) return nullptr;
  BookNode* node = (BookNode*)calloc(1, bytes);
  if (node == nullptr) return nullptr;
  node->score = score;
  node->learn = 0;
  node->side = side_to_move;
  node->depth = depth;
  node->size = (int32_t)bytes;
  node->in_book = in_book;
  node->key = hash_key;
  memcpy(node->fen, text, length + 1);
  link_book_node(node);
  return node;
}

// link_book_node() puts a node at the head of the bucket of its key; only `next` is changed.
void link_book_node(BookNode* node) {
  book_table_bytes += node->size;
  BookNode** head = &book_table[node->key & 0xFFFF];
  node->next = *head;
  *head = node;
}

int64_t book_table_bytes = 0;

bool book_table_has_room(int64_t record_bytes) {
  if (book_table_bytes + record_bytes <= BOOK_MOST_BYTES) return true;
  static bool said = false;
  if (!said) {
    said = true;
    fprintf(stderr, "# the book table is full (%lld MiB of positions): no more are kept\n",
            (long long)(BOOK_MOST_BYTES >> 20));
  }
  return false;
}

// The nodes this run has changed, so that a save can tell them from nodes that another engine,
// saving into the same file meanwhile, may have changed: an open-addressed set of node addresses.
// Once it is three quarters full it takes no more, and from then on every node counts as changed
// (this run's values then win for every position it holds).
constexpr int CHANGED_SET_SIZE = 1 << 18;
static const BookNode* changed_set[CHANGED_SET_SIZE];
static int changed_count = 0;
static bool changed_set_full = false;

static uint32_t changed_slot(const BookNode* node) {
  return (uint32_t)((((uint64_t)(uintptr_t)node >> 3) * 0x9E3779B97F4A7C15ull) >> 46);
}

void mark_book_node_changed(const BookNode* node) {
  if (node == nullptr || changed_set_full) return;
  for (uint32_t slot = changed_slot(node);; slot = (slot + 1) & (CHANGED_SET_SIZE - 1)) {
    if (changed_set[slot] == node) return;
    if (changed_set[slot] == nullptr) {
      if (changed_count >= CHANGED_SET_SIZE / 4 * 3) {
        changed_set_full = true;
        return;
      }
      changed_set[slot] = node;
      changed_count++;
      return;
    }
  }
}

bool book_node_changed(const BookNode* node) {
  if (changed_set_full) return true;
  for (uint32_t slot = changed_slot(node);; slot = (slot + 1) & (CHANGED_SET_SIZE - 1)) {
    if (changed_set[slot] == node) return true;
    if (changed_set[slot] == nullptr) return false;
  }
}

void forget_book_changes() {
  memset(changed_set, 0, sizeof changed_set);
  changed_count = 0;
  changed_set_full = false;
}

// remember_search_result() keeps a finished root search in the node of the current position,
// creating the node when the position is new.
void remember_search_result(int score, int depth) {
  BookNode* node = find_book_node();
  if (node != nullptr) {
    node->score = score;
    node->depth = depth;
  } else {
    node = add_book_node(score, depth, 0);
  }
  mark_book_node_changed(node);
}
