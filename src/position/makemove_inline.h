// The bodies of make_move and unmake_move, inline in those two (makemove.h) and in the legality
// probe pseudo_move_is_legal, which plays and takes back each move it tests: the castlings and
// en-passant captures the legality filter leaves to it, every move of the reference filter, and
// parse_move's candidates. Everyone else calls the functions of makemove.h.
#pragma once

#include "position/check.h"
#include "position/position.h"

namespace makemove_detail {

// Adds or removes a man of `side` and `type` on `sq` in the counters, the bitboards and the key;
// `sign` is +1 to add and -1 to remove (the bits and the key flip the same way both times).
inline void count_man(int side, int type, int sq, int sign) {
  const Bitboard b = square_bit(sq);
  piece_count[side][type] += sign;
  material[side] += sign * piece_value[type];
  if (type == PAWN) {
    pawn_file_count[side][sq & 7] += sign;
    pawn_rank_count[side][sq >> 3] += sign;
    pawn_bb[side] ^= b;
  }
  side_bb[side] ^= b;
  type_bb[type] ^= b;
  hash_key ^= zobrist[side][type][sq];
}

// Moves a man of `side` and `type` from one square to another in the counters, bitboards and
// key; counts and material do not change, and a pawn's file changes only by capturing.
inline void shift_man(int side, int type, int from, int to) {
  const Bitboard change = square_bit(from) | square_bit(to);
  if (type == PAWN) {
    pawn_file_count[side][from & 7]--;
    pawn_file_count[side][to & 7]++;
    pawn_rank_count[side][from >> 3]--;
    pawn_rank_count[side][to >> 3]++;
    pawn_bb[side] ^= change;
  }
  side_bb[side] ^= change;
  type_bb[type] ^= change;
  const uint64_t* keys = zobrist[side][type];
  hash_key ^= keys[from] ^ keys[to];
}

// Moves a castling rook of `side` between two squares on the board as well.
inline void shift_rook(int side, int from, int to) {
  const int slot = board_slot[from];
  board_piece[from] = NO_PIECE;
  board_color[from] = EMPTY;
  board_slot[from] = -1;
  board_piece[to] = ROOK;
  board_color[to] = side;
  board_slot[to] = slot;
  piece_square[slot] = to;
  shift_man(side, ROOK, from, to);
}

// Castling right of the corner a rook of `side` stands on, 0 for any other square.
inline int corner_right(int side, int sq) {
  if (side == WHITE) return sq == 56 ? CASTLE_WQ : sq == 63 ? CASTLE_WK : 0;
  return sq == 0 ? CASTLE_BQ : sq == 7 ? CASTLE_BK : 0;
}

}  // namespace makemove_detail

// Plays m (0 = the null move) for the side to move: every kind of move by one general path
// (makemove.cpp). It stays as the reference the short path of make_move_inline is tested
// against, and plays the moves that path leaves to it.
void make_move_general(Move m);
// Takes back m, the last move made, by the general path.
void unmake_move_general(Move m);

// The moves of the short path: no promotion, castling or en passant, and not the null move. One
// man changes square and at most the man on its destination leaves the board.
constexpr Move MOVE_NOT_SHORT = MOVE_PROMOTION | MOVE_CASTLE_SHORT | MOVE_CASTLE_LONG |
                                MOVE_EN_PASSANT;
inline bool takes_short_path(Move m) { return m != NULL_MOVE && (m & MOVE_NOT_SHORT) == 0; }

// Plays m (0 = the null move) for the side to move. Most of what the search plays goes by a
// short path with the same effects as the general one: the captured man stands on the
// destination, a pawn changes file only by capturing, and only a king or a rook can take its own
// side's castling rights.
__attribute__((always_inline)) inline void make_move_inline(Move m) {
  using namespace makemove_detail;
  if (!takes_short_path(m)) {
    make_move_general(m);
    return;
  }
  const int ply = game_ply + search_ply;
  const int s = side_to_move;
  const int from = move_from(m);
  const int to = move_to(m);
  const int piece = move_piece(m);
  ENGINE_ASSERT(ply >= 0 && ply < HISTORY_SIZE && search_ply < MAX_PLY);
  ENGINE_ASSERT(board_color[from] == s && board_piece[from] == piece);
  UndoRecord& undo = undo_stack[ply];
  undo.rights_before = castle_rights;
  if (m & MOVE_CAPTURE) {
    const int o = 1 - s;
    const int victim = board_piece[to];
    const int victim_slot = board_slot[to];
    ENGINE_ASSERT(board_color[to] == o && victim_slot >= 0 && victim_slot < 32);
    undo.square = to;
    undo.piece = victim;
    undo.slot = victim_slot;
    piece_square[victim_slot] = -1;
    count_man(o, victim, to, -1);
    if (victim == ROOK) castle_rights &= ~corner_right(o, to);
  }
  const int slot = board_slot[from];
  ENGINE_ASSERT(slot >= 0 && slot < 32);
  board_slot[from] = -1;
  board_piece[from] = NO_PIECE;
  board_color[from] = EMPTY;
  board_piece[to] = piece;
  board_color[to] = s;
  board_slot[to] = slot;
  piece_square[slot] = to;
  const Bitboard change = square_bit(from) | square_bit(to);
  side_bb[s] ^= change;
  type_bb[piece] ^= change;
  const uint64_t* keys = zobrist[s][piece];
  const uint64_t key = hash_key ^ keys[from] ^ keys[to];
  hash_key = key;
  if (piece == PAWN) {
    pawn_bb[s] ^= change;
    pawn_rank_count[s][from >> 3]--;
    pawn_rank_count[s][to >> 3]++;
    if (m & MOVE_CAPTURE) {
      pawn_file_count[s][from & 7]--;
      pawn_file_count[s][to & 7]++;
    }
  } else if (piece == KING) {
    king_square[s] = to;
    castle_rights &= ~(3 << (2 * s));
  } else if (piece == ROOK) {
    castle_rights &= ~corner_right(s, from);
  }
  visit_count[slot][to]++;
  move_history[ply] = m;
  key_history[ply] = key;
  side_to_move = 1 - s;
  side_waiting = s;
  search_ply++;
}

// Takes back m, the last move made; the moves of make_move_inline's short path by the same.
__attribute__((always_inline)) inline void unmake_move_inline(Move m) {
  using namespace makemove_detail;
  if (!takes_short_path(m)) {
    unmake_move_general(m);
    return;
  }
  const int u = side_waiting;  // the mover
  const int s = 1 - u;
  side_waiting = s;
  side_to_move = u;
  const int ply = game_ply + --search_ply;
  // The driver takes back a game move at search_ply 0, which goes to -1 until it lowers game_ply.
  ENGINE_ASSERT(search_ply >= -1 && ply >= 0 && ply < HISTORY_SIZE);
  move_history[ply] = 0;
  key_history[ply] = 0;
  const int from = move_from(m);
  const int to = move_to(m);
  const int piece = move_piece(m);
  UndoRecord& undo = undo_stack[ply];
  castle_rights = undo.rights_before;
  const int slot = board_slot[to];
  ENGINE_ASSERT(slot >= 0 && slot < 32 && board_color[to] == u && board_color[from] == EMPTY);
  board_piece[from] = piece;
  board_color[from] = u;
  board_slot[from] = slot;
  piece_square[slot] = from;
  const Bitboard change = square_bit(from) | square_bit(to);
  side_bb[u] ^= change;
  type_bb[piece] ^= change;
  const uint64_t* keys = zobrist[u][piece];
  hash_key ^= keys[from] ^ keys[to];
  if (piece == PAWN) {
    pawn_bb[u] ^= change;
    pawn_rank_count[u][from >> 3]++;
    pawn_rank_count[u][to >> 3]--;
    if (m & MOVE_CAPTURE) {
      pawn_file_count[u][from & 7]++;
      pawn_file_count[u][to & 7]--;
    }
  } else if (piece == KING) {
    king_square[u] = from;
  }
  if (m & MOVE_CAPTURE) {
    // The captured man returns to the destination.
    const int victim = undo.piece;
    const int victim_slot = undo.slot;
    ENGINE_ASSERT(victim_slot >= 0 && victim_slot < 32 && victim >= PAWN && victim <= KING);
    board_piece[to] = victim;
    board_color[to] = s;
    board_slot[to] = victim_slot;
    piece_square[victim_slot] = to;
    count_man(s, victim, to, +1);
    if (victim == KING) king_square[s] = to;
  } else {
    board_slot[to] = -1;
    board_piece[to] = NO_PIECE;
    board_color[to] = EMPTY;
  }
  undo = UndoRecord{0, 0, 0, 0};
  visit_count[slot][to]--;
}
