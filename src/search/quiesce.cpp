// Quiescence search and its capture generator.
#include "eval/evaluate.h"
#include "position/attack.h"
#include "position/check.h"
#include "position/makemove.h"
#include "position/tables.h"
#include "search/ordering.h"
#include "search/reference.h"
#include "search/search.h"

// Principal-line buffer of the check-evasion searches that quiesce starts; nothing reads it.
static thread_local Move quiesce_pv[MAX_PLY];

// Appends the capture of the man on `to`; false when that man is the enemy king.
static inline bool add_capture(int& n, int to, int from, int piece) {
  if (to == king_square[side_waiting]) return false;
  move_list[n++] = make_move_word(to, from, piece, MOVE_CAPTURE);
  return true;
}

// Appends a pawn's move to `to`: a plain capture, or queen and knight promotions on the last row.
static inline bool add_pawn_move(int& n, int to, int from, Move flags) {
  if ((flags & MOVE_CAPTURE) && to == king_square[side_waiting]) return false;
  if ((to >> 3) == promotion_row[side_to_move]) {
    move_list[n++] = make_move_word(to, from, QUEEN, flags | MOVE_PROMOTION);
    move_list[n++] = make_move_word(to, from, KNIGHT, flags | MOVE_PROMOTION);
  } else {
    move_list[n++] = make_move_word(to, from, PAWN, flags);
  }
  return true;
}

// Appends the pawn captures, toward the lower file first, then the promotions without capture;
// false when a pawn can take the enemy king.
static inline bool add_pawn_captures_and_promotions(int& n) {
  const int s = side_to_move;
  const int o = side_waiting;
  const int step = pawn_step[s];
  // Only pawns with a capture are visited.
  Bitboard lower, higher;  // pawns that can take toward the lower / higher file
  if (s == WHITE) {
    lower = pawn_bb[0] & NOT_FILE_A & (side_bb[1] << 9);
    higher = pawn_bb[0] & NOT_FILE_H & (side_bb[1] << 7);
  } else {
    lower = pawn_bb[1] & NOT_FILE_A & (side_bb[0] >> 7);
    higher = pawn_bb[1] & NOT_FILE_H & (side_bb[0] >> 9);
  }
  for (Bitboard bb = lower | higher; bb; bb &= bb - 1) {
    int q = first_bit(bb);
    if ((q & 7) != 0 && board_color[q + step - 1] == o &&
        !add_pawn_move(n, q + step - 1, q, MOVE_CAPTURE)) {
      return false;
    }
    if ((q & 7) != 7 && board_color[q + step + 1] == o &&
        !add_pawn_move(n, q + step + 1, q, MOVE_CAPTURE)) {
      return false;
    }
  }

  // Promotions without capture.
  Bitboard seventh = pawn_bb[s] & (s == WHITE ? 0x000000000000FF00ull : 0x00FF000000000000ull);
  for (Bitboard bb = seventh; bb; bb &= bb - 1) {
    int q = first_bit(bb);
    if (board_color[q + step] == EMPTY) add_pawn_move(n, q + step, q, 0);
  }

  return true;
}

// generate_captures with a slider's capture found on the ray's bitboard.
static int generate_captures_by_bitboards() {
  const int s = side_to_move;
  const int o = side_waiting;
  const int start = ply_list_start[search_ply];
  int n = start;
  ply_list_start[search_ply + 1] = start;

  if (!add_pawn_captures_and_promotions(n)) return 0;

  // Captures by the other men, the king included, in ascending square order.
  const Bitboard occupied = side_bb[0] | side_bb[1];
  for (Bitboard bb = side_bb[s] & ~pawn_bb[s]; bb; bb &= bb - 1) {
    int q = first_bit(bb);
    int type = board_piece[q];
    if (type == KNIGHT || type == KING) {
      Bitboard targets = (type == KNIGHT ? knight_bb[q] : king_step_bb[q]) & side_bb[o];
      for (; targets; targets &= targets - 1) {
        if (!add_capture(n, first_bit(targets), q, type)) return 0;
      }
      continue;
    }
    // Each ray ends at its nearest man, found on the ray's bitboard.
    for (int d = dir_first[type]; d <= dir_last[type]; d++) {
      const Bitboard blockers = ray_bb[q][d] & occupied;
      if (blockers == 0) continue;
      const int to = ray_rises(d) ? first_bit(blockers) : 63 - __builtin_clzll(blockers);
      if (board_color[to] == o && !add_capture(n, to, q, type)) return 0;
    }
  }

  ply_list_start[search_ply + 1] = n;
  return 1;
}

int generate_captures() {
  ENGINE_ASSERT(search_ply >= 0 && search_ply + 1 < MAX_PLY);
  ENGINE_ASSERT(ply_list_start[search_ply] >= 0 &&
                ply_list_start[search_ply] <= MOVE_LIST_SIZE - MAX_PLY_CAPTURES);
#ifdef VELMORA_CHECKS
  // The same list by the ray walk: the same result and, unless the enemy king can be taken, the
  // same moves in the same order.
  static thread_local ListCopy fast;
  const int result = generate_captures_by_bitboards();
  const int start = ply_list_start[search_ply];
  const int end = ply_list_start[search_ply + 1];
  ENGINE_ASSERT(end - start <= MAX_PLY_CAPTURES);
  list_copy_take(fast, start, end);
  ENGINE_ASSERT(generate_captures_reference() == result);
  ENGINE_ASSERT(ply_list_start[search_ply + 1] == end);
  ENGINE_ASSERT(list_copy_matches(fast));
  return result;
#else
  return generate_captures_by_bitboards();
#endif
}

int quiesce(int alpha, int beta) { return quiesce_in_check_known(alpha, beta, -1); }

int quiesce_in_check_known(int alpha, int beta, int in_check) {
  const int ply = search_ply;
  ENGINE_ASSERT(ply >= 0 && ply <= MAX_SEARCH_PLY + 1);
  ENGINE_ASSERT(alpha < beta);
  ENGINE_ASSERT(in_check < 0 ||
                in_check == (int)square_attacked_by(king_square[side_to_move], side_waiting));

  // Step 1. Clock.
  if (clock_stop()) return 0;

  // Step 2. Near the top of the tree a side in check gets a one-ply evasion search.
  if (ply <= EVASION_SEARCH_PLY &&
      (in_check < 0 ? square_attacked_by(king_square[side_to_move], side_waiting) : in_check)) {
    quiesce_pv[ply + 1] = 0;
    return search(alpha, beta, 1, 1, quiesce_pv, 0, 1);
  }

  // Step 3. Stand pat.
  int v = evaluate(alpha, beta);
  int best = v >= alpha ? v : alpha;
  if (v >= beta || ply > MAX_SEARCH_PLY) return best;

  // Step 4. Captures and promotions; at the root the existing root list is used.
  const int start = ply_list_start[ply];
  if (ply > 0) {
    // A line whose lists would overflow move_list stands pat here, unless the last move was
    // illegal: the king capture that the generator would find still refutes it.
    if (start > MOVE_LIST_SIZE - MAX_PLY_CAPTURES) {
      if (square_attacked_by(king_square[side_waiting], side_to_move)) return SCORE_INFINITE - ply;
      return best;
    }
    if (!generate_captures()) return SCORE_INFINITE - ply;
  }
  const int end = ply_list_start[ply + 1];
  if (end == start) return best;

  // Step 5. Order and search them, best first.
  const int abs_ply = game_ply + ply;
  const Move prev_move = abs_ply - 1 >= 0 ? move_history[abs_ply - 1] : NULL_MOVE;
  for (int i = start; i < end; i++) move_score[i] = capture_score(move_list[i], prev_move);
  const bool sorted = end - start > 30;
  if (sorted) sort_moves(start, end - 1);

  for (int i = start; i < end; i++) {
    if (!sorted) select_best(i, end - 1);
    Move m = move_list[i];
    make_move(m);
    // The list came from generate_captures, so the mover could not take the enemy king before
    // m: whether m checks follows from m (at the root list, and too deep to matter, it is
    // left to the child).
    const int gives_check = ply > 0 && ply < EVASION_SEARCH_PLY ? move_gives_check(m) : -1;
    v = -quiesce_in_check_known(-beta, -best, gives_check);
    unmake_move(m);
    if (v > best) best = v;
    if (best >= beta) return best;
  }
  return best;
}
