// Transposition tables: direct-mapped, one entry per index, replacement by depth and bound kind.
#include "search/tt.h"

#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#include "position/large_memory.h"

TTEntry* tt[2] = {nullptr, nullptr};
uint32_t tt_reserved_entries = TT_MOST_ENTRIES;
uint32_t tt_strong_entries = TT_ENTRIES;

// Which blocks of 256 entries have been written since the tables were last zeroed: zeroing
// rewrites only those, and pages that were never written are never touched.
constexpr int TT_BLOCK_BITS = 8;
constexpr uint32_t TT_BLOCKS = TT_MOST_ENTRIES >> TT_BLOCK_BITS;
static uint64_t tt_dirty[2][TT_BLOCKS / 64];

// Clearing starts a new epoch instead of zeroing the tables: an entry holds a position only when
// its epoch mark is the current epoch, and one of another epoch reads as empty, as a zeroed
// entry would (no move, no cut, replaced by any store). The tables and the marks are zeroed
// only when the marks would wrap.
static uint8_t* tt_epoch[2] = {nullptr, nullptr};
static uint8_t tt_current_epoch = 1;
// The strong search keeps what earlier searches found: its buckets read every entry of an epoch
// from tt_kept_epoch on. tt_clear sets it to the new epoch, tt_next_search leaves it, unless the
// search before was one that cleared (tt_kept_open is false then).
static uint8_t tt_kept_epoch = 1;
static bool tt_kept_open = false;

// Entries reserved for each table, 0 while it has none.
static uint32_t tt_side_reserved[2];

// The entries of the strong search's part of the tables, past the first TT_ENTRIES, start on
// small pages, so that a search touches only the memory of the entries it writes: on 2 MiB pages
// the first few thousand stores of a search at random indices would take in the whole table,
// every page zeroed (or compacted for) on the way. Once most of a 2 MiB chunk of them has been
// written, the chunk goes over to one 2 MiB page while the engine waits for input
// (tt_settle_pages), which spares the searches the address translations of small pages over a
// large table. The epoch marks and the
// first TT_ENTRIES, which every search soon writes all over, stay on 2 MiB pages throughout.
constexpr size_t TT_CHUNK_BYTES = (size_t)1 << 21;
constexpr uint32_t TT_CHUNKS = (uint32_t)(TT_MOST_ENTRIES * sizeof(TTEntry) / TT_CHUNK_BYTES);
constexpr uint32_t TT_FIRST_SMALL_CHUNK = (uint32_t)(TT_ENTRIES * sizeof(TTEntry) / TT_CHUNK_BYTES);
static_assert(TT_ENTRIES * sizeof(TTEntry) % TT_CHUNK_BYTES == 0, "the classic part ends a chunk");
static uint64_t tt_chunk_promoted[2][TT_CHUNKS / 64 + 1];
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

static void tt_small_pages(int side) {
  memset(tt_chunk_promoted[side], 0, sizeof tt_chunk_promoted[side]);
#if defined(MADV_NOHUGEPAGE)
  const size_t bytes = (size_t)(tt_side_reserved[side] - TT_ENTRIES) * sizeof(TTEntry);
  if (bytes > 0) madvise(tt[side] + TT_ENTRIES, bytes, MADV_NOHUGEPAGE);
#endif
}

// Whether chunk c of the entries of `side` is mostly written: at least half of the blocks of 256
// entries that lie in it (those cut by its edges included) have been written since the tables
// were last zeroed, so that its memory is mostly taken already.
static bool tt_chunk_dense(int side, uint32_t c) {
  const uint32_t first_block = (uint32_t)(c * TT_CHUNK_BYTES / sizeof(TTEntry)) >> TT_BLOCK_BITS;
  const uint32_t last_block = (uint32_t)(((c + 1) * TT_CHUNK_BYTES - 1) / sizeof(TTEntry)) >>
                              TT_BLOCK_BITS;
  uint32_t written = 0;
  for (uint32_t b = first_block; b <= last_block; b++) {
    written += (uint32_t)(tt_dirty[side][b >> 6] >> (b & 63) & 1);
  }
  return 2 * written >= last_block - first_block + 1;
}

bool tt_settle_pages() {
#if defined(MADV_HUGEPAGE)
  const uint32_t chunks = (uint32_t)((size_t)tt_strong_entries * sizeof(TTEntry) / TT_CHUNK_BYTES);
  for (int side = 0; side < 2; side++) {
    if (tt[side] == nullptr) continue;
    for (uint32_t c = TT_FIRST_SMALL_CHUNK; c < chunks; c++) {
      uint64_t& promoted = tt_chunk_promoted[side][c / 64];
      if ((promoted >> (c % 64) & 1) || !tt_chunk_dense(side, c)) continue;
      // Asked for on a large page, and collapsed into one at once where the system can
      // (otherwise the system's background collapsing takes it in time).
      char* start = (char*)tt[side] + (size_t)c * TT_CHUNK_BYTES;
      madvise(start, TT_CHUNK_BYTES, MADV_HUGEPAGE);
      madvise(start, TT_CHUNK_BYTES, MADV_COLLAPSE);
      promoted |= (uint64_t)1 << (c % 64);
      return true;
    }
  }
#endif
  return false;
}

static bool tt_reserve(int side, uint32_t entries) {
  tt[side] = static_cast<TTEntry*>(allocate_large_zeroed((size_t)entries * sizeof(TTEntry)));
  if (tt[side] == nullptr) return false;
  tt_epoch[side] = static_cast<uint8_t*>(allocate_large_zeroed(entries));
  if (tt_epoch[side] == nullptr) {
    release_large(tt[side], (size_t)entries * sizeof(TTEntry));
    tt[side] = nullptr;
    return false;
  }
  tt_side_reserved[side] = entries;
  memset(tt_dirty[side], 0, sizeof tt_dirty[side]);
  tt_small_pages(side);
  return true;
}

static void tt_unreserve(int side) {
  release_large(tt[side], (size_t)tt_side_reserved[side] * sizeof(TTEntry));
  release_large(tt_epoch[side], tt_side_reserved[side]);
  tt[side] = nullptr;
  tt_epoch[side] = nullptr;
  tt_side_reserved[side] = 0;
}

int tt_allocate(int side) {
  if (side < 0 || side > 1) return 0;
  // The reservation is halved until it can be had; a table reserved larger before is reserved
  // again at the smaller size, to leave the room, so that both end the same.
  while (tt[side] == nullptr && tt_reserved_entries >= TT_ENTRIES) {
    if (tt_reserve(side, tt_reserved_entries)) break;
    tt_reserved_entries /= 2;
    const int other = 1 - side;
    if (tt[other] != nullptr && tt_side_reserved[other] > tt_reserved_entries) {
      tt_unreserve(other);
      if (tt_reserved_entries >= TT_ENTRIES) tt_reserve(other, tt_reserved_entries);
    }
  }
  if (tt[side] == nullptr) return 0;
  if (tt_strong_entries > tt_reserved_entries) tt_strong_entries = tt_reserved_entries;
  return 1;
}

// Zeroes the written blocks of both tables and every epoch mark.
static void tt_zero() {
  for (int side = 0; side < 2; side++) {
    if (tt[side] == nullptr) continue;
    for (uint32_t w = 0; w < TT_BLOCKS / 64; w++) {
      for (uint64_t bits = tt_dirty[side][w]; bits != 0; bits &= bits - 1) {
        const uint32_t block = w * 64 + (uint32_t)__builtin_ctzll(bits);
        memset(tt[side] + ((size_t)block << TT_BLOCK_BITS), 0, sizeof(TTEntry) << TT_BLOCK_BITS);
        memset(tt_epoch[side] + ((size_t)block << TT_BLOCK_BITS), 0, (size_t)1 << TT_BLOCK_BITS);
      }
      tt_dirty[side][w] = 0;
    }
  }
}

void tt_clear() {
  if (tt_current_epoch == 255) {
    tt_zero();
    tt_current_epoch = 1;
  } else {
    tt_current_epoch++;
  }
  tt_kept_epoch = tt_current_epoch;
  tt_kept_open = false;
}

void tt_next_search() {
  if (!tt_kept_open) {
    tt_clear();
  } else if (tt_current_epoch == 255) {
    // The marks would wrap: the kept entries are marked 1, the others 0 (never readable), and
    // the new search is epoch 2.
    // Only the blocks written since the last zeroing can hold a mark other than 0.
    for (int side = 0; side < 2; side++) {
      if (tt_epoch[side] == nullptr) continue;
      for (uint32_t w = 0; w < TT_BLOCKS / 64; w++) {
        for (uint64_t bits = tt_dirty[side][w]; bits != 0; bits &= bits - 1) {
          const uint32_t first = (w * 64 + (uint32_t)__builtin_ctzll(bits)) << TT_BLOCK_BITS;
          if (first >= tt_strong_entries) continue;
          for (uint32_t i = first; i < first + (1u << TT_BLOCK_BITS); i++) {
            uint8_t& epoch = tt_epoch[side][i];
            epoch = epoch >= tt_kept_epoch ? 1 : 0;
          }
        }
      }
    }
    tt_kept_epoch = 1;
    tt_current_epoch = 2;
  } else {
    tt_current_epoch++;
  }
  tt_kept_open = true;
}

int64_t tt_set_memory_mb(int64_t megabytes) {
  const int64_t per_side = (megabytes > 0 ? megabytes : 0) * ((int64_t)1 << 20) / 2;
  uint32_t entries = TT_ENTRIES;
  while (entries < tt_reserved_entries && (int64_t)2 * entries * TT_ENTRY_BYTES <= per_side) {
    entries *= 2;
  }
  if (entries != tt_strong_entries) {
    // Every written entry is zeroed (the epochs start again), and the pages past the new size
    // go back to the system.
    tt_zero();
    tt_current_epoch = 1;
    tt_kept_epoch = 1;
    tt_kept_open = false;
    for (int side = 0; side < 2; side++) {
      if (tt[side] == nullptr || entries >= tt_strong_entries) continue;
      release_pages(tt[side] + entries, (size_t)(tt_strong_entries - entries) * sizeof(TTEntry));
      release_pages(tt_epoch[side] + entries, tt_strong_entries - entries);
    }
    // The next search starts again on small pages wherever nothing has been written.
    for (int side = 0; side < 2; side++) {
      if (tt[side] != nullptr) tt_small_pages(side);
    }
    tt_strong_entries = entries;
  }
  return 2 * TT_ENTRY_BYTES * (int64_t)tt_strong_entries >> 20;
}

// The strong search's threads share the buckets without a lock. Every field of a bucket entry
// and its epoch mark is read and written whole (relaxed atomic accesses: plain loads and stores
// on x86-64), and the key is stored mixed with the other fields: an entry that one thread reads
// while another writes it mixes two results and no longer matches the position's key, so it
// reads as another position's. The classic search's entries (tt_probe, tt_store) are plain.
template <typename T>
static inline T load_relaxed(const T& field) {
  return __atomic_load_n(&field, __ATOMIC_RELAXED);
}
template <typename T>
static inline void store_relaxed(T& field, T value) {
  __atomic_store_n(&field, value, __ATOMIC_RELAXED);
}
static inline uint64_t bucket_check(int32_t score, int32_t bound, int32_t depth, uint32_t move) {
  return ((uint64_t)(uint32_t)score | (uint64_t)(uint32_t)bound << 32) ^
         ((uint64_t)(uint32_t)depth | (uint64_t)move << 32);
}

// A copy of a bucket entry with its key as stored by tt_bucket_store (unmixed), or bound
// TT_EMPTY when the entry holds no position for the buckets.
static inline TTEntry bucket_entry_read(int side, uint32_t index) {
  TTEntry e;
  const uint8_t epoch = load_relaxed(tt_epoch[side][index]);
  const TTEntry& t = tt[side][index];
  e.key = load_relaxed(t.key);
  e.score = load_relaxed(t.score);
  e.bound = load_relaxed(t.bound);
  e.depth = load_relaxed(t.depth);
  e.move = load_relaxed(t.move);
  e.key ^= bucket_check(e.score, e.bound, e.depth, e.move);
  if (epoch < tt_kept_epoch || epoch > tt_current_epoch) e.bound = TT_EMPTY;
  return e;
}

uint64_t tt_bucket_key(const TTEntry& e) {
  return e.key ^ bucket_check(e.score, e.bound, e.depth, e.move);
}

int tt_probe(int alpha, int beta, int depth, Move* tt_move, int* score) {
  *tt_move = 0;
  if (tt[side_to_move] == nullptr) return 0;
  const uint32_t index = (uint32_t)(hash_key & TT_MASK);
  if (tt_epoch[side_to_move][index] != tt_current_epoch) return 0;
  const TTEntry& e = tt[side_to_move][index];
  if (e.key != hash_key) return 0;
  *tt_move = e.move;
  if (e.depth < depth) return 0;
  if (e.bound == TT_EXACT || (e.bound == TT_LOWER && e.score >= beta) ||
      (e.bound == TT_UPPER && e.score <= alpha)) {
    *score = e.score;
    return 1;
  }
  return 0;
}

void tt_store(int score, int beta, int depth, Move best_move) {
  if (tt[side_to_move] == nullptr) return;
  int bound = best_move == 0 ? TT_UPPER : (score < beta ? TT_EXACT : TT_LOWER);
  const uint32_t index = (uint32_t)(hash_key & TT_MASK);
  TTEntry& e = tt[side_to_move][index];
  // Exact results outweigh cut-offs and cut-offs outweigh fail-lows, by two plies each.
  uint8_t& epoch = tt_epoch[side_to_move][index];
  if (epoch == tt_current_epoch && e.bound != TT_EMPTY && 2 * e.bound + e.depth > 2 * bound + depth)
    return;
  epoch = tt_current_epoch;
  tt_dirty[side_to_move][index >> (TT_BLOCK_BITS + 6)] |= (uint64_t)1
                                                          << ((index >> TT_BLOCK_BITS) & 63);
  e.key = hash_key;
  e.score = score;
  e.bound = bound;
  e.depth = depth;
  e.move = best_move;
}

// The strong search's buckets: the two entries at an even index and the one after it. A store
// goes to the entry that holds the position already, else to an empty one, else over the one of
// the older search, else over the shallower of the two; so a deep result survives the many
// shallow ones written after it, and the last search's results give way to the present one's.
// The entry tt_bucket_find returns: each thread's own copy.
static thread_local TTEntry bucket_found;

const TTEntry* tt_bucket_find() {
  if (tt[side_to_move] == nullptr) return nullptr;
  const uint32_t index = (uint32_t)hash_key & (tt_strong_entries - 2);
  for (uint32_t i = index; i < index + 2; i++) {
    const TTEntry e = bucket_entry_read(side_to_move, i);
    if (e.bound != TT_EMPTY && e.key == hash_key) {
      bucket_found = e;
      return &bucket_found;
    }
  }
  return nullptr;
}

void tt_bucket_store(int score, int bound, int depth, Move best_move) {
  if (tt[side_to_move] == nullptr) return;
  const uint32_t index = (uint32_t)hash_key & (tt_strong_entries - 2);
  uint32_t target = index;
  int target_depth = INT32_MAX;
  for (uint32_t i = index; i < index + 2; i++) {
    const TTEntry e = bucket_entry_read(side_to_move, i);
    const bool live = e.bound != TT_EMPTY;
    if (live && e.key == hash_key) {
      // The same position: a shallower non-exact result does not replace a deeper one.
      if (bound != TT_EXACT && depth + 2 < e.depth) return;
      if (best_move == 0) best_move = e.move;
      target = i;
      break;
    }
    // An entry of an earlier search counts as shallower than every one of this search.
    int d = e.depth;
    if (!live) {
      d = -1000;
    } else if (load_relaxed(tt_epoch[side_to_move][i]) != tt_current_epoch) {
      d -= 256;
    }
    if (d < target_depth) {
      target = i;
      target_depth = d;
    }
  }
  store_relaxed(tt_epoch[side_to_move][target], tt_current_epoch);
  uint64_t& dirty = tt_dirty[side_to_move][target >> (TT_BLOCK_BITS + 6)];
  const uint64_t bit = (uint64_t)1 << ((target >> TT_BLOCK_BITS) & 63);
  if ((load_relaxed(dirty) & bit) == 0) __atomic_fetch_or(&dirty, bit, __ATOMIC_RELAXED);
  TTEntry& e = tt[side_to_move][target];
  store_relaxed(e.key, hash_key ^ bucket_check(score, bound, depth, best_move));
  store_relaxed(e.score, (int32_t)score);
  store_relaxed(e.bound, (int32_t)bound);
  store_relaxed(e.depth, (int32_t)depth);
  store_relaxed(e.move, (uint32_t)best_move);
}

int tt_hashfull(bool strong) {
  int used = 0;
  for (int side = 0; side < 2; side++) {
    if (tt[side] == nullptr) continue;
    for (uint32_t i = 0; i < 500; i++) {
      // Read as the buckets are: helper threads may be writing them.
      const uint8_t epoch = load_relaxed(tt_epoch[side][i]);
      const bool held = strong ? epoch >= tt_kept_epoch && epoch <= tt_current_epoch
                               : epoch == tt_current_epoch;
      if (held && load_relaxed(tt[side][i].bound) != TT_EMPTY) used++;
    }
  }
  return used;
}
