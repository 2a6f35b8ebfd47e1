// Make and unmake: every representation of the position is updated in the same pass. The short
// path that most moves take lives in makemove_inline.h, inline in make_move, unmake_move and the
// legality probes (which take back at once what they play and go without the checks); the
// general path here plays every other move and stays the reference of the short one.
#include "position/makemove.h"

#include "position/check.h"
#include "position/makemove_inline.h"

void make_move_general(Move m) {
  using namespace makemove_detail;
  const int ply = game_ply + search_ply;
  const int s = side_to_move;
  const int o = 1 - s;

  if (m != NULL_MOVE) {
    const int from = move_from(m);
    const int to = move_to(m);
    const int piece = move_piece(m);
    const int mover = is_promotion(m) ? PAWN : piece;
    UndoRecord& undo = undo_stack[ply];
    undo.rights_before = castle_rights;

    // Capture: the man on the destination, or behind it for en passant, leaves the board. A
    // rook taken in its corner takes that corner's right with it.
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
      if (victim == ROOK) castle_rights &= ~corner_right(o, c);
    }

    // Move the man; a promoting pawn leaves as a pawn and arrives as its new type.
    const int slot = board_slot[from];
    board_slot[from] = -1;
    board_piece[from] = NO_PIECE;
    board_color[from] = EMPTY;
    board_piece[to] = piece;
    board_color[to] = s;
    board_slot[to] = slot;
    piece_square[slot] = to;
    if (mover == piece) {
      shift_man(s, piece, from, to);
    } else {
      count_man(s, PAWN, from, -1);
      count_man(s, piece, to, +1);
    }

    // The king takes both of its side's rights; a rook leaving its corner takes that one.
    if (piece == KING) {
      king_square[s] = to;
      castle_rights &= ~(3 << (2 * s));
      // Castling moves the rook beside the king.
      if (m & (MOVE_CASTLE_SHORT | MOVE_CASTLE_LONG)) {
        castled[s]++;
        if (m & MOVE_CASTLE_SHORT) shift_rook(s, from + 3, from + 1);
        else shift_rook(s, from - 4, from - 1);
      }
    } else if (mover == ROOK) {
      castle_rights &= ~corner_right(s, from);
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

void unmake_move_general(Move m) {
  using namespace makemove_detail;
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
  castle_rights = undo.rights_before;

  // The man goes back to its origin, as the pawn it was if it promoted.
  const int slot = board_slot[to];
  board_slot[to] = -1;
  board_piece[to] = NO_PIECE;
  board_color[to] = EMPTY;
  board_piece[from] = mover;
  board_color[from] = u;
  board_slot[from] = slot;
  piece_square[slot] = from;
  if (mover == piece) {
    shift_man(u, piece, to, from);
  } else {
    count_man(u, piece, to, -1);
    count_man(u, PAWN, from, +1);
  }
  if (piece == KING) {
    king_square[u] = from;
    if (m & (MOVE_CASTLE_SHORT | MOVE_CASTLE_LONG)) {
      castled[u]--;
      if (m & MOVE_CASTLE_SHORT) shift_rook(u, from + 1, from + 3);
      else shift_rook(u, from - 1, from - 4);
    }
  }

  // A captured man returns to its square.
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

  undo.square = 0;
  undo.piece = 0;
  undo.slot = 0;
  undo.rights_before = 0;
  visit_count[slot][to]--;
}
