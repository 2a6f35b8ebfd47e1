// Transposition tables: direct-mapped, one entry per index, replacement by depth and bound kind.
#include "search/tt.h"

#include <cstdlib>
#include <cstring>

TTEntry* tt[2] = {nullptr, nullptr};

int tt_allocate(int side) {
  if (side < 0 || side > 1) return 0;
  if (tt[side] == nullptr) {
    tt[side] = static_cast<TTEntry*>(calloc(TT_ENTRIES, sizeof(TTEntry)));
  }
  return tt[side] != nullptr;
}

void tt_clear() {
  for (int side = 0; side < 2; side++) {
    if (tt[side] != nullptr) memset(tt[side], 0, sizeof(TTEntry) * TT_ENTRIES);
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
  TTEntry& e = tt[side_to_move][hash_key & TT_MASK];
  // Exact results outweigh cut-offs and cut-offs outweigh fail-lows, by two plies each.
  if (e.bound != TT_EMPTY && 2 * e.bound + e.depth > 2 * bound + depth) return;
  e.key = hash_key;
  e.score = score;
  e.bound = bound;
  e.depth = depth;
  e.move = best_move;
}
