// The search's references and the list copies of its self-checks.
#include "search/reference.h"

#include <cstring>

#include "position/check.h"
#include "position/tables.h"
#include "search/ordering.h"

// Strict comparison keeps the earliest of equal scores: scores 5, 9, 9 from lo give lo + 1. With
// lo == hi the loop does not run and lo is returned.
int best_score_index_reference(int lo, int hi) {
  int best = lo;
  for (int i = lo + 1; i <= hi; i++) {
    if (move_score[i] > move_score[best]) best = i;
  }
  return best;
}

// The entry that stood at lo moves into the winner's old place, so the rest of the run does not
// keep its order.
void select_best_reference(int lo, int hi) {
  const int best = best_score_index_reference(lo, hi);
  if (best != lo) swap_moves(lo, best);
}

// Good moves keep the order in which they are found, but the quiet moves they displace do not:
// quiet a, capture b, quiet c, capture d becomes b, d, c, a.
int gather_good_moves_reference(int lo, int end, Move tt_move, Move killer_move,
                                Move pv_killer_move, Move prev) {
  int good_end = lo;
  for (int i = lo; i < end; i++) {
    const Move g = move_list[i];
    const bool good = (g & (MOVE_CAPTURE | MOVE_PROMOTION)) || g == tt_move || g == killer_move ||
                      g == pv_killer_move;
    if (!good) continue;
    // Score before swapping, since the swap carries move_score[i] along. Moves that are not good
    // keep the score they had.
    move_score[i] = good_move_score(g, prev, tt_move);
    swap_moves(i, good_end++);
  }
  return good_end;
}

// Appends a pawn's move to `to`, as a queen and a knight promotion on the last row.
static void append_pawn_move(int& n, int to, int from, Move flags) {
  if ((to >> 3) != promotion_row[side_to_move]) {
    move_list[n++] = make_move_word(to, from, PAWN, flags);
    return;
  }
  move_list[n++] = make_move_word(to, from, QUEEN, flags | MOVE_PROMOTION);
  move_list[n++] = make_move_word(to, from, KNIGHT, flags | MOVE_PROMOTION);
}

int generate_captures_reference() {
  const int s = side_to_move;
  const int o = side_waiting;
  const int start = ply_list_start[search_ply];
  int n = start;
  // An early return of 0 (the enemy king can be taken) thus leaves this ply's list empty, even if
  // moves were already written beyond start.
  ply_list_start[search_ply + 1] = start;

  // Pawn captures, pawn by pawn in ascending square order, toward the lower file first.
  for (Bitboard bb = pawn_bb[s]; bb; bb &= bb - 1) {
    const int q = first_bit(bb);
    for (int file_step = -1; file_step <= 1; file_step += 2) {
      const int file = (q & 7) + file_step;
      // Stops a wrap round the board's edge: from square 48 (file 0), a step of -8 - 1 would reach
      // 39, on file 7.
      if (file < 0 || file > 7) continue;
      const int to = q + pawn_step[s] + file_step;
      if (board_color[to] != o) continue;
      if (to == king_square[o]) return 0;
      append_pawn_move(n, to, q, MOVE_CAPTURE);
    }
  }
  // Promotions without capture.
  for (Bitboard bb = pawn_bb[s]; bb; bb &= bb - 1) {
    const int q = first_bit(bb);
    const int to = q + pawn_step[s];
    // Capturing promotions are already listed by the first pass; keeping this one separate gives
    // the same order as the fast generator.
    if ((to >> 3) == promotion_row[s] && board_color[to] == EMPTY) append_pawn_move(n, to, q, 0);
  }

  // Captures by the other men, the king included, in ascending square order: a knight's and
  // the king's by target square, a slider's ray by ray.
  for (Bitboard bb = side_bb[s] & ~pawn_bb[s]; bb; bb &= bb - 1) {
    const int q = first_bit(bb);
    const int type = board_piece[q];
    if (type == KNIGHT || type == KING) {
      Bitboard targets = (type == KNIGHT ? knight_bb[q] : king_step_bb[q]) & side_bb[o];
      for (; targets; targets &= targets - 1) {
        const int to = first_bit(targets);
        if (to == king_square[o]) return 0;
        move_list[n++] = make_move_word(to, q, type, MOVE_CAPTURE);
      }
      continue;
    }
    for (int d = dir_first[type]; d <= dir_last[type]; d++) {
      // A step off the board sets a bit of 0x88 (0x07 + 1 = 0x08), so from_x88 sees only real
      // squares.
      for (int v = to_x88(q) + dir_steps[d]; !(v & 0x88); v += dir_steps[d]) {
        const int to = from_x88(v);
        if (board_color[to] == EMPTY) continue;
        if (board_color[to] == o) {
          if (to == king_square[o]) return 0;
          move_list[n++] = make_move_word(to, q, type, MOVE_CAPTURE);
        }
        // The nearest man ends the ray whatever its colour; an own man adds no move.
        break;
      }
    }
  }

  ply_list_start[search_ply + 1] = n;
  return 1;
}

void list_copy_take(ListCopy& c, int lo, int end) {
  ENGINE_ASSERT(lo >= 0 && lo <= end && end - lo <= MAX_PLY_MOVES && end <= MOVE_LIST_SIZE);
  c.lo = lo;
  c.n = end - lo;
  memcpy(c.moves, move_list + lo, c.n * sizeof(Move));
  memcpy(c.scores, move_score + lo, c.n * sizeof(int32_t));
}

void list_copy_put_back(const ListCopy& c) {
  memcpy(move_list + c.lo, c.moves, c.n * sizeof(Move));
  memcpy(move_score + c.lo, c.scores, c.n * sizeof(int32_t));
}

// Checks just the c.n copied entries, so a caller must compare the list's end itself, as
// generate_captures does.
bool list_copy_matches(const ListCopy& c) {
  return memcmp(move_list + c.lo, c.moves, c.n * sizeof(Move)) == 0 &&
         memcmp(move_score + c.lo, c.scores, c.n * sizeof(int32_t)) == 0;
}
