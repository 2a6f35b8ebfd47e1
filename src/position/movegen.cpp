// Move generation and legality.
//
// The pseudo-legal list comes in a fixed order that the search relies on for its first guesses:
// en-passant captures, pawn captures by pawn square, then every man in slot order (pawn pushes,
// piece moves ray by ray, nearest square first), and castling last. Legality is decided from
// checks and pins before the move; generate_legal_moves_reference, which plays each move,
// tests the mover's king and takes the move back, is the reference it is tested against.
#include "position/movegen.h"

#include "position/attack.h"
#include "position/legal_inline.h"
#include "position/makemove.h"
#include "position/reference.h"
#include "position/tables.h"

static inline bool rook_of(int side, int sq) {
  return board_piece[sq] == ROOK && board_color[sq] == side;
}

// Castling of `side` on the short or the long side as far as the board goes: the right, the king
// on its square, the squares between king and rook empty and the rook in its corner. Whether
// the king's squares are attacked is castle_is_legal's concern.
static inline bool castle_path_open(int side, bool short_side) {
  const int e = side == WHITE ? 60 : 4;
  if (king_square[side] != e) return false;
  if (short_side) {
    return (castle_rights & (side == WHITE ? CASTLE_WK : CASTLE_BK)) &&
           board_color[e + 1] == EMPTY && board_color[e + 2] == EMPTY && rook_of(side, e + 3);
  }
  return (castle_rights & (side == WHITE ? CASTLE_WQ : CASTLE_BQ)) && board_color[e - 3] == EMPTY &&
         board_color[e - 2] == EMPTY && board_color[e - 1] == EMPTY && rook_of(side, e - 4);
}

// The en-passant target square of side s (the side to move) at absolute ply `ply`, or 0: right
// after the set-up it comes from the text, later from the last move, a pawn's double step.
static inline int en_passant_target(int s, int ply) {
  if (ply == 0) return ep_square;
  const Move last = move_history[ply - 1];
  if (last != NULL_MOVE && move_piece(last) == PAWN &&
      ((move_from(last) >> 3) - (move_to(last) >> 3) == 2 ||
       (move_to(last) >> 3) - (move_from(last) >> 3) == 2))
    return move_to(last) + pawn_step[s];
  return 0;
}

// Writes the en-passant captures of side s onto `target` (not 0) from out on, at most two: from
// the file to the right of the target, then from the left. Returns the entry after them.
static inline uint32_t* add_en_passant_captures(uint32_t* out, int s, int target) {
  const int v = target - pawn_step[s];
  const Move flags = MOVE_CAPTURE | MOVE_EN_PASSANT;
  if ((v & 7) != 7 && board_piece[v + 1] == PAWN && board_color[v + 1] == s)
    *out++ = make_move_word(target, v + 1, PAWN, flags);
  if ((v & 7) != 0 && board_piece[v - 1] == PAWN && board_color[v - 1] == s)
    *out++ = make_move_word(target, v - 1, PAWN, flags);
  return out;
}

// The pawns of side s that attack a square of `targets`: two shifts of the targets, a white pawn
// standing one row below (7 or 9 squares higher), a black one a row above.
static inline Bitboard pawns_attacking(int s, Bitboard targets) {
  if (s == WHITE)
    return (pawn_bb[0] & NOT_FILE_H & (targets << 7)) | (pawn_bb[0] & NOT_FILE_A & (targets << 9));
  return (pawn_bb[1] & NOT_FILE_A & (targets >> 7)) | (pawn_bb[1] & NOT_FILE_H & (targets >> 9));
}

// The start of every pseudo-legal list: room checks, en passant and the pawn captures. Returns
// the first free entry, or nullptr when the list cannot be made (no room, or the enemy king can
// be taken).
static inline uint32_t* begin_pseudo_list() {
  const int p = search_ply;
  const int s = side_to_move;
  const int o = side_waiting;
  const int enemy_king = king_square[o];
  const int step = pawn_step[s];

  // The shared arrays have room for a fixed number of plies and entries; a list that could not
  // fit is reported like an illegal position, so the caller backs off.
  if (p + 1 >= MAX_PLY) return nullptr;
  const int start = ply_list_start[p];
  ply_list_start[p + 1] = start;
  if (!move_list_has_room()) return nullptr;
  uint32_t* out = move_list + start;

  const int target = en_passant_target(s, game_ply + p);
  if (target != 0) out = add_en_passant_captures(out, s, target);

  // Pawn captures: the pawns with at least one capture come from two shifts of the enemy men.
  Bitboard capturers = pawns_attacking(s, side_bb[o]);
  const int promo_row = promotion_row[s];
  while (capturers) {
    const int q = first_bit(capturers);
    capturers &= capturers - 1;
    for (int side_step = -1; side_step <= 1; side_step += 2) {
      if ((side_step < 0 && (q & 7) == 0) || (side_step > 0 && (q & 7) == 7)) continue;
      const int x = q + step + side_step;
      if (board_color[x] != o) continue;
      if (x == enemy_king) return nullptr;
      if ((x >> 3) == promo_row) {
        *out++ = make_move_word(x, q, QUEEN, MOVE_CAPTURE | MOVE_PROMOTION);
        *out++ = make_move_word(x, q, KNIGHT, MOVE_CAPTURE | MOVE_PROMOTION);
      } else {
        *out++ = make_move_word(x, q, PAWN, MOVE_CAPTURE);
      }
    }
  }

  return out;
}

// The pushes of the pawn on q: one step, two from its start row, promotions on the last row.
static inline uint32_t* add_pawn_pushes(uint32_t* out, int q, int s) {
  const int step = pawn_step[s];
  const int f = q + step;
  if (board_color[f] != EMPTY) return out;
  if ((f >> 3) == promotion_row[s]) {
    *out++ = make_move_word(f, q, QUEEN, MOVE_PROMOTION);
    *out++ = make_move_word(f, q, KNIGHT, MOVE_PROMOTION);
  } else {
    *out++ = make_move_word(f, q, PAWN, 0);
    if ((q >> 3) == pawn_start_row[s] && board_color[f + step] == EMPTY)
      *out++ = make_move_word(f + step, q, PAWN, 0);
  }
  return out;
}

// The end of every pseudo-legal list: castling on rights and empty squares (attacked squares are
// castle_is_legal's concern), then the list's end.
static inline int end_pseudo_list(uint32_t* out) {
  const int s = side_to_move;
  if (castle_path_open(s, true)) *out++ = s == WHITE ? WHITE_CASTLE_SHORT : BLACK_CASTLE_SHORT;
  if (castle_path_open(s, false)) *out++ = s == WHITE ? WHITE_CASTLE_LONG : BLACK_CASTLE_LONG;
  ply_list_start[search_ply + 1] = (int32_t)(out - move_list);
  return 1;
}

// The pseudo-legal list, with knight and king moves from the lists of the squares they reach
// (jumps_from_lists: generate_moves) or stepped like rays of one square, off the board included
// (generate_moves_reference). Both give the same list.
template <bool jumps_from_lists>
static int generate_pseudo_moves() {
  const int s = side_to_move;
  const int o = side_waiting;
  const int enemy_king = king_square[o];
  uint32_t* out = begin_pseudo_list();
  if (out == nullptr) return 0;

  // Every man in slot order.
  const int last_slot = piece_list_bounds[s + 2];
  for (int slot = piece_list_bounds[s]; slot <= last_slot; slot++) {
    const int q = piece_square[slot];
    if (q < 0) continue;
    const int type = board_piece[q];
    if (type == PAWN) {
      out = add_pawn_pushes(out, q, s);
      continue;
    }
    if (jumps_from_lists && (type == KNIGHT || type == KING)) {
      // Only the squares on the board, in step order.
      for (const int8_t* r = jump_squares[s][type == KING][q]; *r >= 0; r++) {
        const int sq = *r;
        const int color = board_color[sq];
        if (color == EMPTY) {
          *out++ = make_move_word(sq, q, type, 0);
        } else if (color == o) {
          if (sq == enemy_king) return 0;
          *out++ = make_move_word(sq, q, type, MOVE_CAPTURE);
        }
      }
      continue;
    }
    const bool slider = is_slider(type);
    for (const int8_t* k = dir_index_lists[s][type]; *k >= 0; k++) {
      for (const int8_t* r = ray_squares[q][*k]; *r >= 0; r++) {
        const int sq = *r;
        const int color = board_color[sq];
        if (color == EMPTY) {
          *out++ = make_move_word(sq, q, type, 0);
        } else {
          if (color == o) {
            if (sq == enemy_king) return 0;
            *out++ = make_move_word(sq, q, type, MOVE_CAPTURE);
          }
          break;
        }
        if (!slider) break;
      }
    }
  }

  return end_pseudo_list(out);
}

#ifdef VELMORA_CHECKS
// Checking builds: runs `reference` on the position a fast generator has just written the ply's
// list from, which must give the same result and, on success, the same list (the reference
// writes the same entries over it). `what` names the check in the report.
static void check_list_against(int (*reference)(), int result, const char* what) {
  const int p = search_ply;
  // Without room for the next ply's start the generators fail before writing anything.
  if (p + 1 >= MAX_PLY) {
    ENGINE_ASSERT(result == 0 && reference() == 0);
    return;
  }
  const int first = ply_list_start[p];
  const int end = ply_list_start[p + 1];
  uint32_t fast[MAX_PLY_MOVES];
  const int n = end - first;
  if (result) {
    ENGINE_ASSERT(n >= 0 && n <= MAX_PLY_MOVES);
    for (int i = 0; i < n; i++) fast[i] = move_list[first + i];
  }
  const int expected = reference();
  bool same = expected == result;
  if (same && result) {
    same = ply_list_start[p + 1] == end;
    for (int i = 0; same && i < n; i++) same = move_list[first + i] == fast[i];
  }
  if (!same) assert_failed(__FILE__, __LINE__, what);
}
#define CHECK_LIST_AGAINST(reference, result, what) check_list_against(reference, result, what)
#else
#define CHECK_LIST_AGAINST(reference, result, what) ((void)0)
#endif

int generate_moves_reference() { return generate_pseudo_moves<false>(); }

int generate_moves() {
  const int result = generate_pseudo_moves<true>();
  CHECK_LIST_AGAINST(generate_moves_reference, result, "generate_moves differs from its reference");
  return result;
}

// The men of the side to move pinned to its king on ksq over `occupied`: each is the one man
// between the king and an enemy slider on that slider's line. pin_line receives, at each pinned
// man's square only, the squares it may go to: the line from the king to the pinning man, that
// man included.
static inline Bitboard compute_pins(int ksq, Bitboard occupied, Bitboard pin_line[64]) {
  const int s = side_to_move;
  const int o = side_waiting;
  Bitboard pinned = 0;
  Bitboard snipers = side_bb[o] & (((type_bb[ROOK] | type_bb[QUEEN]) & rook_lines_bb[ksq]) |
                                   ((type_bb[BISHOP] | type_bb[QUEEN]) & bishop_lines_bb[ksq]));
  while (snipers) {
    const int q = first_bit(snipers);
    snipers &= snipers - 1;
    const Bitboard between = between_bb[q][ksq] & occupied;
    if (between != 0 && (between & (between - 1)) == 0 && (between & side_bb[s]) != 0) {
      pinned |= between;
      pin_line[first_bit(between)] = between_bb[q][ksq] | square_bit(q);
    }
  }
  return pinned;
}

// Where a man other than the king must go, given the men checking the king on ksq: anywhere
// without a check, onto or in front of the one checking man, nowhere in double check.
static inline Bitboard check_target(Bitboard checkers, int ksq) {
  if (checkers == 0) return ~(Bitboard)0;
  if ((checkers & (checkers - 1)) != 0) return 0;
  return checkers | between_bb[first_bit(checkers)][ksq];
}

// The legality of a move from `from` to `to` by a man other than the king, from the situation
// before it: it must answer the check (land on target) and, if pinned, stay on its pin line.
static inline bool man_move_is_legal(int from, int to, Bitboard target, Bitboard pinned,
                                     const Bitboard pin_line[64]) {
  const Bitboard to_bit = square_bit(to);
  return (to_bit & target) != 0 &&
         ((pinned & square_bit(from)) == 0 || (to_bit & pin_line[from]) != 0);
}

int generate_legal_moves_reference() {
  if (!generate_moves()) return 0;
  const int p = search_ply;
  const int end = ply_list_start[p + 1];
  int k = ply_list_start[p];
  for (int i = k; i < end; i++) {
    const Move m = move_list[i];
    if (!pseudo_move_is_legal(m)) continue;
    move_list[i] = move_list[k];
    move_list[k] = m;
    k++;
  }
  ply_list_start[p + 1] = k;
  return 1;
}

// Legality from the king's situation before the move. After a move other than the king's, an
// enemy man attacks the king only if it attacked it before and was neither taken nor blocked,
// or if the moving man was the one man between the king and an enemy slider (a pin) and left
// that line. The king itself is safe where no enemy man attacks its new square with the king
// gone from its old one. Castling and en passant, a handful of moves, are played and tested by
// pseudo_move_is_legal (en passant takes a second man off the board, and a set-up text may
// name a target whose pawn is not where it should be). A side without exactly one king goes the same way.
// Playing and taking back a move leaves the history and undo entries of its ply zero; they are
// cleared here as well whenever a move would have been played, so the filter's effects are the
// same as the reference's.
static inline int generate_legal_moves_from_pins() {
  const int s = side_to_move;
  const int o = side_waiting;
  const int ksq = king_square[s];
  const Bitboard own_king = side_bb[s] & type_bb[KING];
  if (own_king != square_bit(ksq)) return generate_legal_moves_reference();
  if (!generate_moves()) return 0;

  const Bitboard occupied = side_bb[0] | side_bb[1];
  Bitboard pin_line[64];
  const Bitboard pinned = compute_pins(ksq, occupied, pin_line);
  const Bitboard target = check_target(attackers_to(ksq, o, occupied), ksq);
  const Bitboard without_king = occupied ^ own_king;

  const int p = search_ply;
  const int end = ply_list_start[p + 1];
  int k = ply_list_start[p];
  bool played = false;
  for (int i = k; i < end; i++) {
    const Move m = move_list[i];
    bool legal;
    if (m & (MOVE_CASTLE_SHORT | MOVE_CASTLE_LONG | MOVE_EN_PASSANT)) {
      legal = pseudo_move_is_legal(m);
    } else {
      played = true;
      const int from = move_from(m);
      if (from == ksq) {
        legal = !attacked_with(move_to(m), o, without_king);
      } else {
        legal = man_move_is_legal(from, move_to(m), target, pinned, pin_line);
      }
    }
    if (!legal) continue;
    move_list[i] = move_list[k];
    move_list[k] = m;
    k++;
  }
  ply_list_start[p + 1] = k;
  if (played) {
    const int ply = game_ply + p;
    move_history[ply] = 0;
    key_history[ply] = 0;
    undo_stack[ply] = UndoRecord{0, 0, 0, 0};
  }
  return 1;
}

int generate_legal_moves() {
  const int result = generate_legal_moves_from_pins();
  CHECK_LIST_AGAINST(generate_legal_moves_reference, result,
                     "generate_legal_moves differs from its reference");
  return result;
}

// The legal moves of a side in check, written straight into the ply's list in generation order:
// the list generate_legal_moves keeps, with the same tests, but the men's moves are generated
// only toward the squares that can answer the check (none in double check), so the moves the
// filter would drop are never written. A side without exactly one king, a side not in check and
// a position without a legal move other than en passant go to generate_legal_moves itself, which
// also leaves the ply's history and undo entries as it does (zero once a move was tried).
int generate_evasions() {
  const int s = side_to_move;
  const int o = side_waiting;
  const int ksq = king_square[s];
  const Bitboard own_king = side_bb[s] & type_bb[KING];
  if (own_king != square_bit(ksq)) return generate_legal_moves();
  const int p = search_ply;
  if (p + 1 >= MAX_PLY) return 0;
  const int start = ply_list_start[p];
  ply_list_start[p + 1] = start;
  if (!move_list_has_room()) return 0;
  // The generator fails when the side to move could take the enemy king.
  if (square_attacked_inline(king_square[o], s)) return 0;

  const Bitboard occupied = side_bb[0] | side_bb[1];
  const Bitboard checkers = attackers_to(ksq, o, occupied);
  if (checkers == 0) return generate_legal_moves();
  Bitboard pin_line[64];
  const Bitboard pinned = compute_pins(ksq, occupied, pin_line);
  const Bitboard target = check_target(checkers, ksq);
  const Bitboard without_king = occupied ^ own_king;
  // The test generate_legal_moves makes for a man other than the king.
  auto answers = [&](int from, int to) {
    return man_move_is_legal(from, to, target, pinned, pin_line);
  };

  const int step = pawn_step[s];
  uint32_t* out = move_list + start;
  bool other_than_en_passant = false;

  // En passant, played and tested as the filter does.
  const int ply = game_ply + p;
  const int ep_target = en_passant_target(s, ply);
  if (ep_target != 0) {
    uint32_t en_passant[2];
    const uint32_t* const en_passant_end = add_en_passant_captures(en_passant, s, ep_target);
    for (const uint32_t* e = en_passant; e < en_passant_end; e++)
      if (pseudo_move_is_legal(*e)) *out++ = *e;
  }

  // Pawn captures: only the checking man can be taken by a man other than the king.
  const int promo_row = promotion_row[s];
  if (target != 0) {
    Bitboard capturers = pawns_attacking(s, checkers);
    while (capturers) {
      const int q = first_bit(capturers);
      capturers &= capturers - 1;
      for (int side_step = -1; side_step <= 1; side_step += 2) {
        if ((side_step < 0 && (q & 7) == 0) || (side_step > 0 && (q & 7) == 7)) continue;
        const int x = q + step + side_step;
        if (board_color[x] != o || !answers(q, x)) continue;
        if ((x >> 3) == promo_row) {
          *out++ = make_move_word(x, q, QUEEN, MOVE_CAPTURE | MOVE_PROMOTION);
          *out++ = make_move_word(x, q, KNIGHT, MOVE_CAPTURE | MOVE_PROMOTION);
        } else {
          *out++ = make_move_word(x, q, PAWN, MOVE_CAPTURE);
        }
        other_than_en_passant = true;
      }
    }
  }

  // Every man in slot order; castling is never legal in check.
  const int last_slot = piece_list_bounds[s + 2];
  for (int slot = piece_list_bounds[s]; slot <= last_slot; slot++) {
    const int q = piece_square[slot];
    if (q < 0) continue;
    const int type = board_piece[q];
    if (type == KING) {
      for (const int8_t* k = dir_index_lists[s][KING]; *k >= 0; k++) {
        const int sq = ray_squares[q][*k][0];
        if (sq < 0) continue;
        const int color = board_color[sq];
        if (color == s || attacked_with(sq, o, without_king)) continue;
        *out++ = make_move_word(sq, q, KING, color == o ? MOVE_CAPTURE : 0);
        other_than_en_passant = true;
      }
      continue;
    }
    if (target == 0) continue;
    if (type == PAWN) {
      const int f = q + step;
      if (board_color[f] != EMPTY) continue;
      if ((f >> 3) == promo_row) {
        if (answers(q, f)) {
          *out++ = make_move_word(f, q, QUEEN, MOVE_PROMOTION);
          *out++ = make_move_word(f, q, KNIGHT, MOVE_PROMOTION);
          other_than_en_passant = true;
        }
      } else {
        if (answers(q, f)) {
          *out++ = make_move_word(f, q, PAWN, 0);
          other_than_en_passant = true;
        }
        if ((q >> 3) == pawn_start_row[s] && board_color[f + step] == EMPTY &&
            answers(q, f + step)) {
          *out++ = make_move_word(f + step, q, PAWN, 0);
          other_than_en_passant = true;
        }
      }
      continue;
    }
    // A knight or slider whose lines or jumps miss every answering square has nothing to add.
    const Bitboard reach = type == KNIGHT   ? knight_bb[q]
                           : type == BISHOP ? bishop_lines_bb[q]
                           : type == ROOK   ? rook_lines_bb[q]
                                            : rook_lines_bb[q] | bishop_lines_bb[q];
    if ((reach & target) == 0) continue;
    const bool slider = is_slider(type);
    for (const int8_t* k = dir_index_lists[s][type]; *k >= 0; k++) {
      for (const int8_t* r = ray_squares[q][*k]; *r >= 0; r++) {
        const int sq = *r;
        const int color = board_color[sq];
        if (color != s && answers(q, sq)) {
          *out++ = make_move_word(sq, q, type, color == o ? MOVE_CAPTURE : 0);
          other_than_en_passant = true;
        }
        if (color != EMPTY || !slider) break;
      }
    }
  }

  if (!other_than_en_passant) return generate_legal_moves();
  ply_list_start[p + 1] = (int32_t)(out - move_list);
  move_history[ply] = 0;
  key_history[ply] = 0;
  undo_stack[ply] = UndoRecord{0, 0, 0, 0};
  CHECK_LIST_AGAINST(generate_legal_moves_reference, 1,
                     "generate_evasions differs from the legal moves' reference");
  return 1;
}

int castle_is_legal(Move move) {
  const int s = side_to_move;
  const int o = 1 - s;
  const int e = s == WHITE ? 60 : 4;
  if (move & MOVE_CASTLE_SHORT) {
    if (castle_path_open(s, true) && !square_attacked_inline(e, o) &&
        !square_attacked_inline(e + 1, o) && !square_attacked_inline(e + 2, o))
      return 1;
  }
  if (move & MOVE_CASTLE_LONG) {
    if (castle_path_open(s, false) && !square_attacked_inline(e, o) &&
        !square_attacked_inline(e - 1, o) && !square_attacked_inline(e - 2, o))
      return 1;
  }
  return 0;
}

uint64_t perft(int depth) {
  if (depth == 0) return 1;
  if (!generate_legal_moves()) return 0;
  const int first = ply_list_start[search_ply];
  const int end = ply_list_start[search_ply + 1];
  if (depth == 1) return (uint64_t)(end - first);
  uint64_t nodes = 0;
  for (int i = first; i < end; i++) {
    const Move m = move_list[i];
    make_move(m);
    nodes += perft(depth - 1);
    unmake_move(m);
  }
  return nodes;
}
