// Transposition tables, one per side to move.
//
// The classic search uses 2^19 entries of each table, indexed by the low 19 bits of hash_key,
// one entry per index. The strong search may use more: each table is reserved at start-up for
// up to TT_MOST_ENTRIES entries (address space only: a page takes memory once it is written),
// and tt_set_memory_mb sets how many of them the strong search's buckets index.
// The classic search clears them before every search, so nothing survives from one move to the
// next: clearing starts a new epoch, and an entry written in an earlier one reads as empty. The
// strong search keeps them from move to move (tt_next_search).
#pragma once

#include "position/position.h"

// Bound kinds of an entry.
enum { TT_EMPTY = 0, TT_UPPER = 1, TT_LOWER = 2, TT_EXACT = 3 };

struct TTEntry {
  uint64_t key;   // full hash_key of the position
  int32_t score;  // stored score, side to move's view, mate scores unadjusted
  int32_t bound;  // TT_EMPTY, TT_UPPER, TT_LOWER or TT_EXACT
  int32_t depth;  // remaining depth of the stored search
  uint32_t move;  // best move, 0 with an upper bound
};
static_assert(sizeof(TTEntry) == 24, "a table entry is 24 bytes");

constexpr int TT_BITS = 19;
constexpr uint32_t TT_ENTRIES = 1u << TT_BITS;
constexpr uint32_t TT_MASK = TT_ENTRIES - 1;
constexpr int TT_MOST_BITS = 24;
constexpr uint32_t TT_MOST_ENTRIES = 1u << TT_MOST_BITS;
// The memory of one entry with its epoch mark, and the MiB both tables take at the least.
constexpr int64_t TT_ENTRY_BYTES = sizeof(TTEntry) + 1;
constexpr int64_t TT_LEAST_MB = 2 * TT_ENTRY_BYTES * TT_ENTRIES >> 20;

// Entries per side reserved (TT_MOST_ENTRIES, or fewer where the address space was short; at
// least TT_ENTRIES once the tables are allocated), and those the strong search's buckets use:
// a power of two from TT_ENTRIES to the reserved entries, TT_ENTRIES until tt_set_memory_mb.
extern uint32_t tt_reserved_entries;
extern uint32_t tt_strong_entries;

// [side to move], tt_reserved_entries entries each once allocated: the classic search indexes
// the first TT_ENTRIES of them, the strong search's buckets the first tt_strong_entries. An entry
// counts only if it was written since the last tt_clear (for the strong search's buckets: since
// the last tt_clear, through every tt_next_search after it).
extern TTEntry* tt[2];

// Reserves the table of positions with `side` to move: TT_MOST_ENTRIES entries, or the most
// that can be had down to TT_ENTRIES. Returns 0 when not even those can be had.
int tt_allocate(int side);

// Sizes the strong search's part of the tables for `megabytes` MiB of both tables with their
// marks: the most entries per side that fit, at least TT_ENTRIES, at most the reserved. A
// change of size empties the tables and gives back the memory of the entries no longer used.
// Returns the MiB the tables then take.
int64_t tt_set_memory_mb(int64_t megabytes);

// How full the tables are, in thousandths, from their first 500 entries of each side: those the
// running (or last) search can read, by the strong search's rule or the classic one's.
int tt_hashfull(bool strong);

// Puts one more 2 MiB chunk of the strong search's part of the tables that searches have mostly
// written on one large page, for faster look-ups; returns whether it did (more may follow). The
// strong part starts on small pages, so that a search takes in only the memory of the entries it
// writes; the engine calls this while it waits for input, one chunk at a time.
bool tt_settle_pages();

// Empties both tables (those allocated).
void tt_clear();

// Looks the current position up. Sets *tt_move to the stored move when the key matches (0
// otherwise). Returns 1 with *score set when the entry is deep enough and its bound settles the
// window alpha..beta.
int tt_probe(int alpha, int beta, int depth, Move* tt_move, int* score);

// Stores the result `score` (the node's final alpha) of a node searched with window beta.
void tt_store(int score, int beta, int depth, Move best_move);

// Starts a search that keeps what the searches before it since the last tt_clear wrote, for
// tt_bucket_find (tt_probe sees only the new search's entries). The first one after a tt_clear
// starts empty.
void tt_next_search();

// The strong search's use of the same tables, by buckets of two entries (an even index and the
// next): tt_bucket_find returns the entry of the current position written since the last
// tt_clear (by this search or by the kept ones before it), or nullptr; tt_bucket_store writes a result with its bound kind, keeping the deeper
// of two different positions. Scores are stored as the caller gives them.
// The strong search's threads share the buckets without a lock: tt_bucket_find returns a copy
// (the calling thread's, valid until its next call) and an entry half written by another thread
// reads as no entry of the position. A bucket entry keeps its key mixed with its other fields;
// tt_bucket_key gives it back.
const TTEntry* tt_bucket_find();
void tt_bucket_store(int score, int bound, int depth, Move best_move);
uint64_t tt_bucket_key(const TTEntry& e);
