// Make and unmake: every representation of the position is updated in the same pass.
#include "position/makemove.h"

namespace {

// Adds or removes (the same XOR both ways for the bits and the key) a man of `side` and `type`
// on `sq` in the counters, the bitboards and the key. `sign` is +1 to add, -1 to remove.
inline void count_man(int side, int type, int sq, int sign) {
  const Bitboard b = (Bitboard)1 << sq;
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

// Moves a castling rook of `side` between two squares: board, slot, bitboards and key; counts
// and material stay as they are.
inline void shift_rook(int side, int from, int to) {
  const int slot = board_slot[from];
  board_piece[from] = NO_PIECE;
  board_color[from] = EMPTY;
  board_slot[from] = -1;
  board_piece[to] = ROOK;
  board_color[to] = side;
  board_slot[to] = slot;
  piece_square[slot] = to;
  const Bitboard change = ((Bitboard)1 << from) | ((Bitboard)1 << to);
  type_bb[ROOK] ^= change;
  side_bb[side] ^= change;
  hash_key ^= zobrist[side][ROOK][from] ^ zobrist[side][ROOK][to];
}

}  // namespace

void make_move(Move m) {
  const int ply = game_ply + search_ply;
  const int s = side_to_move;
  const int o = 1 - s;

  if (m != NULL_MOVE) {
    const int from = move_from(m);
    const int to = move_to(m);
    const int piece = move_piece(m);
    const int mover = is_promotion(m) ? PAWN : piece;
    UndoRecord& undo = undo_stack[ply];
    undo.castle_rights = castle_rights;

    // Lift the mover.
    const int slot = board_slot[from];
    board_slot[from] = -1;
    board_piece[from] = NO_PIECE;
    board_color[from] = EMPTY;
    piece_square[slot] = -1;
    count_man(s, mover, from, -1);

    // Capture, and the corner rights of a captured rook.
    if (m & MOVE_CAPTURE) {
      const int c = (m & MOVE_EN_PASSANT) ? to - pawn_step[s] : to;
      const int victim = board_piece[c];
      const int victim_slot = board_slot[c];
      undo.square = c;
      undo.piece = victim;
      undo.slot = victim_slot;
      piece_square[victim_slot] = -1;
      board_slot[c] = -1;
      board_piece[c] = NO_PIECE;
      board_color[c] = EMPTY;
      count_man(o, victim, c, -1);
      if (victim == ROOK) {
        if (s == WHITE) {
          if (c == 0) castle_rights &= ~CASTLE_BQ;
          else if (c == 7) castle_rights &= ~CASTLE_BK;
        } else {
          if (c == 56) castle_rights &= ~CASTLE_WQ;
          else if (c == 63) castle_rights &= ~CASTLE_WK;
        }
      }
    }

    // Castling moves the rook beside the king.
    if (m & (MOVE_CASTLE_SHORT | MOVE_CASTLE_LONG)) {
      castled[s]++;
      if (m & MOVE_CASTLE_SHORT) shift_rook(s, from + 3, from + 1);
      else shift_rook(s, from - 4, from - 1);
    }

    // Place the man (a promoted pawn arrives as its new type).
    board_piece[to] = piece;
    board_color[to] = s;
    piece_square[slot] = to;
    board_slot[to] = slot;
    count_man(s, piece, to, +1);
    if (piece == KING) king_square[s] = to;

    // Rights lost by moving the king or a rook out of its corner.
    if (mover == KING) {
      castle_rights &= ~(3 << (2 * s));
    } else if (mover == ROOK) {
      if (s == WHITE) {
        if (from == 56) castle_rights &= ~CASTLE_WQ;
        else if (from == 63) castle_rights &= ~CASTLE_WK;
      } else {
        if (from == 0) castle_rights &= ~CASTLE_BQ;
        else if (from == 7) castle_rights &= ~CASTLE_BK;
      }
    }

    visit_count[slot][to]++;
  } else {
    // The null move only marks the key.
    hash_key ^= zobrist[s][PAWN][0];
  }

  move_history[ply] = m;
  key_history[ply] = hash_key;
  side_to_move = o;
  side_waiting = s;
  search_ply++;
}

void unmake_move(Move m) {
  const int s = side_to_move;  // the side that did not move
  const int u = 1 - s;         // the mover
  side_waiting = s;
  search_ply--;
  const int ply = game_ply + search_ply;
  move_history[ply] = 0;
  key_history[ply] = 0;
  side_to_move = u;

  if (m == NULL_MOVE) {
    hash_key ^= zobrist[u][PAWN][0];
    return;
  }

  const int from = move_from(m);
  const int to = move_to(m);
  const int piece = move_piece(m);
  const int mover = is_promotion(m) ? PAWN : piece;
  UndoRecord& undo = undo_stack[ply];

  // Lift the man from its destination.
  const int slot = board_slot[to];
  castle_rights = undo.castle_rights;
  board_slot[to] = -1;
  board_piece[to] = NO_PIECE;
  board_color[to] = EMPTY;
  piece_square[slot] = -1;
  count_man(u, piece, to, -1);

  // Put a captured man back.
  if (m & MOVE_CAPTURE) {
    const int c = undo.square;
    const int victim = undo.piece;
    const int victim_slot = undo.slot;
    board_color[c] = s;
    piece_square[victim_slot] = c;
    board_slot[c] = victim_slot;
    board_piece[c] = victim;
    count_man(s, victim, c, +1);
    if (victim == KING) king_square[s] = c;
  }

  // Take the castling rook back to its corner.
  if (m & (MOVE_CASTLE_SHORT | MOVE_CASTLE_LONG)) {
    castled[u]--;
    if (m & MOVE_CASTLE_SHORT) shift_rook(u, from + 1, from + 3);
    else shift_rook(u, from - 1, from - 4);
  }

  // Put the mover back on its origin.
  piece_square[slot] = from;
  board_slot[from] = slot;
  board_piece[from] = mover;
  board_color[from] = u;
  count_man(u, mover, from, +1);
  if (mover == KING) king_square[u] = from;

  undo.square = 0;
  undo.piece = 0;
  undo.slot = 0;
  undo.castle_rights = 0;
  visit_count[slot][to]--;
}
