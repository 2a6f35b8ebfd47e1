// Transposition tables: direct-mapped, one entry per index, replacement by depth and bound kind.
#include "search/tt.h"

#include <cstdlib>
#include <cstring>

TTEntry* tt[2] = {nullptr, nullptr};

// Which blocks of 256 entries have been written since the last clear: clearing rewrites only
// those, so a short search does not pay for zeroing both whole tables (24 MiB), and pages that
// were never written are never touched.
constexpr int TT_BLOCK_BITS = 8;
constexpr uint32_t TT_BLOCKS = TT_ENTRIES >> TT_BLOCK_BITS;
static uint64_t tt_dirty[2][TT_BLOCKS / 64];

int tt_allocate(int side) {
  if (side < 0 || side > 1) return 0;
  if (tt[side] == nullptr) {
    tt[side] = static_cast<TTEntry*>(calloc(TT_ENTRIES, sizeof(TTEntry)));
    memset(tt_dirty[side], 0, sizeof tt_dirty[side]);
  }
  return tt[side] != nullptr;
}

void tt_clear() {
  for (int side = 0; side < 2; side++) {
    if (tt[side] == nullptr) continue;
    for (uint32_t w = 0; w < TT_BLOCKS / 64; w++) {
      for (uint64_t bits = tt_dirty[side][w]; bits != 0; bits &= bits - 1) {
        const uint32_t block = w * 64 + (uint32_t)__builtin_ctzll(bits);
        memset(tt[side] + ((size_t)block << TT_BLOCK_BITS), 0, sizeof(TTEntry) << TT_BLOCK_BITS);
      }
      tt_dirty[side][w] = 0;
    }
  }
}

int tt_probe(int alpha, int beta, int depth, Move* tt_move, int* score) {
  *tt_move = 0;
  if (tt[side_to_move] == nullptr) return 0;
  const TTEntry& e = tt[side_to_move][hash_key & TT_MASK];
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
  if (e.bound != TT_EMPTY && 2 * e.bound + e.depth > 2 * bound + depth) return;
  tt_dirty[side_to_move][index >> (TT_BLOCK_BITS + 6)] |= (uint64_t)1 << ((index >> TT_BLOCK_BITS) & 63);
  e.key = hash_key;
  e.score = score;
  e.bound = bound;
  e.depth = depth;
  e.move = best_move;
}
