// Transposition tables: direct-mapped, one entry per index, replacement by depth and bound kind.
#include "search/tt.h"

#include <cstdlib>
#include <cstring>

#include "position/large_memory.h"

TTEntry* tt[2] = {nullptr, nullptr};

// Which blocks of 256 entries have been written since the tables were last zeroed: zeroing
// rewrites only those, and pages that were never written are never touched.
constexpr int TT_BLOCK_BITS = 8;
constexpr uint32_t TT_BLOCKS = TT_ENTRIES >> TT_BLOCK_BITS;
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

int tt_allocate(int side) {
  if (side < 0 || side > 1) return 0;
  if (tt[side] == nullptr) {
    tt[side] = static_cast<TTEntry*>(allocate_large_zeroed((size_t)TT_ENTRIES * sizeof(TTEntry)));
    tt_epoch[side] = static_cast<uint8_t*>(allocate_large_zeroed(TT_ENTRIES));
    if (tt_epoch[side] == nullptr) {
      tt[side] = nullptr;
    }
    memset(tt_dirty[side], 0, sizeof tt_dirty[side]);
  }
  return tt[side] != nullptr;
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
    for (int side = 0; side < 2; side++) {
      if (tt_epoch[side] == nullptr) continue;
      for (uint32_t i = 0; i < TT_ENTRIES; i++) {
        uint8_t& epoch = tt_epoch[side][i];
        epoch = epoch >= tt_kept_epoch ? 1 : 0;
      }
    }
    tt_kept_epoch = 1;
    tt_current_epoch = 2;
  } else {
    tt_current_epoch++;
  }
  tt_kept_open = true;
}

// Whether the entry at `index` of the table of `side` holds a position for the buckets.
static inline bool bucket_entry_live(int side, uint32_t index) {
  const uint8_t epoch = tt_epoch[side][index];
  return epoch >= tt_kept_epoch && epoch <= tt_current_epoch && tt[side][index].bound != TT_EMPTY;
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
TTEntry* tt_bucket_find() {
  if (tt[side_to_move] == nullptr) return nullptr;
  const uint32_t index = (uint32_t)(hash_key & TT_MASK) & ~1u;
  for (uint32_t i = index; i < index + 2; i++) {
    if (bucket_entry_live(side_to_move, i) && tt[side_to_move][i].key == hash_key) {
      return &tt[side_to_move][i];
    }
  }
  return nullptr;
}

void tt_bucket_store(int score, int bound, int depth, Move best_move) {
  if (tt[side_to_move] == nullptr) return;
  const uint32_t index = (uint32_t)(hash_key & TT_MASK) & ~1u;
  uint32_t target = index;
  int target_depth = INT32_MAX;
  for (uint32_t i = index; i < index + 2; i++) {
    const TTEntry& e = tt[side_to_move][i];
    const bool live = bucket_entry_live(side_to_move, i);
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
    } else if (tt_epoch[side_to_move][i] != tt_current_epoch) {
      d -= 256;
    }
    if (d < target_depth) {
      target = i;
      target_depth = d;
    }
  }
  tt_epoch[side_to_move][target] = tt_current_epoch;
  tt_dirty[side_to_move][target >> (TT_BLOCK_BITS + 6)] |= (uint64_t)1
                                                           << ((target >> TT_BLOCK_BITS) & 63);
  TTEntry& e = tt[side_to_move][target];
  e.key = hash_key;
  e.score = score;
  e.bound = bound;
  e.depth = depth;
  e.move = best_move;
}
