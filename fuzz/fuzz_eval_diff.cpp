// Fuzzer: the evaluation against its reference, the straightforward one it replaced
// (src/eval/reference.cpp), on every accepted position text and on each position one legal
// move from it: the attack maps word for word, every slider's mobility, both sides' totals, and
// the score through evaluate() with its memory of full evaluations.
#include "fuzz_support.h"

#include "eval/attack_map.h"
#include "eval/eval_terms.h"
#include "eval/evaluate.h"
#include "eval/pst.h"
#include "eval/reference.h"
#include "position/makemove.h"
#include "position/movegen.h"

static char text[4096];

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::prepare();
  return 0;
}

static void compare() {
  eval_cache = EvalCache{};
  const int framed = evaluate(-1000000, 1000000);
  build_attack_maps();
  reference_eval::build_attack_maps();
  for (int s = 0; s < 2; s++) {
    for (int q = 0; q < 64; q++) {
      const uint32_t word = reference_eval::attack_map[s][q];
      if (attack_word(s, q) != (word & (0x7E00 | ATTACK_COUNT_MASK)) ||
          ((attacked_bb[s] >> q) & 1) != (word != 0) ||
          ((counted_bb[s] >> q) & 1) != ((word & ATTACK_COUNT_MASK) != 0))
        fuzz::die("attack maps differ");
    }
  }
  for (int q = 0; q < 64; q++) {
    const int t = board_piece[q];
    if (t >= BISHOP && t <= QUEEN &&
        piece_mobility(q, t, board_color[q]) !=
            reference_eval::piece_mobility(q, t, board_color[q]))
      fuzz::die("piece_mobility differs");
  }
  int totals[2];
  int expected_totals[2];
  const int score = evaluate_full(totals);
  const int expected = evaluate_full_reference(expected_totals);
  if (score != expected || totals[0] != expected_totals[0] || totals[1] != expected_totals[1])
    fuzz::die("evaluate_full differs");
  if (framed != expected && !(framed == 0 && bare_minor_draw())) fuzz::die("evaluate differs");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= sizeof text) return 0;
  memcpy(text, data, size);
  text[size] = '\0';
  search_ply = 0;
  ply_list_start[0] = 0;
  if (!read_fen(text)) return 0;
  build_piece_square_tables();
  compare();
  if (!generate_legal_moves()) return 0;
  const int first = ply_list_start[search_ply];
  const int last = ply_list_start[search_ply + 1];
  for (int i = first; i < last; i++) {
    make_move(move_list[i]);
    compare();
    unmake_move(move_list[i]);
  }
  return 0;
}
