// Static evaluation of the current position, from the view of the side to move.
#pragma once

#include "position/position.h"

// The one-entry cache of the last full evaluation.
struct EvalCache {
  uint64_t key;   // hash_key of the evaluated position
  int32_t side;   // side_to_move of that position
  int32_t alpha;  // window of the call that stored the entry
  int32_t beta;
  int32_t score;  // the full evaluation returned
};
extern thread_local EvalCache eval_cache THREAD_CONSTANT_INIT;

// Scores the position. The window only decides whether the lazy material answer or a cached
// score may be used; the result is not clamped to it. Pass (-1000000, 1000000) for the full score.
int evaluate(int alpha, int beta);

// The draw rule of evaluate: neither side has a pawn, rook or queen, and each side's minor
// pieces are at most two knights, or one bishop alone (evaluate scores such a position 0).
bool bare_minor_draw();

// Behind the one-entry cache, evaluate remembers full evaluations made under the current pst, in
// epochs counted by pst_generation; it forgets them all every EVAL_MEMO_EPOCHS - 1 rebuilds.
constexpr uint32_t EVAL_MEMO_EPOCHS = 1u << 15;

// The memo is one per thread. A helper thread of the search attaches its own (4 MiB, zeroed)
// before its first evaluation and detaches it before it ends; until then it would share the
// first thread's. eval_memo_attach returns false, attaching nothing, when the memory is short.
bool eval_memo_attach();
void eval_memo_detach();

// Builds with the checks (VELMORA_CHECKS) compare every EVAL_CHECK_INTERVAL-th full evaluation of
// evaluate with the reference evaluation (eval/reference.h). At 1, every one: the sanitizer
// build's tests take about a fifth longer than without the comparison.
constexpr uint32_t EVAL_CHECK_INTERVAL = 1;
