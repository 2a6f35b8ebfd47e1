// Move generation and legality.
#pragma once

#include "position/position.h"

// Room one ply's pseudo-legal list may need in move_list: 16 men with at most 27 moves each,
// two en-passant captures and two castlings. The generator refuses to start a list with less
// room than this, the search ends a line as a leaf before asking it to, and the root keeps
// lists of this size.
constexpr int MAX_PLY_MOVES = 16 * 27 + 4;

// 1 when the shared arrays have room for a list at search_ply: a start for the next ply
// (search_ply + 1 < MAX_PLY) and MAX_PLY_MOVES free entries from ply_list_start[search_ply].
inline int move_list_has_room() {
  if (search_ply + 1 >= MAX_PLY) return 0;
  const int start = ply_list_start[search_ply];
  return start >= 0 && start <= MOVE_LIST_SIZE - MAX_PLY_MOVES;
}

// Writes the pseudo-legal moves of the side to move into move_list from ply_list_start[search_ply]
// and sets ply_list_start[search_ply + 1] to their end. Returns 0 in two cases, which
// move_list_has_room() tells apart: the side to move could capture the enemy king (a position
// no legal move leads to; the list is then empty), or the shared arrays have no room for the
// list (then it is empty too where a next ply exists, and without one nothing is written).
int generate_moves();

// Like generate_moves, keeping only the legal moves (in generation order). Returns 0 when
// generate_moves fails, for either of its reasons.
int generate_legal_moves();

// For a side in check: the list generate_legal_moves keeps (the same result and the same effects
// on the position), generated toward the squares that answer the check only. The moves it would
// drop are not written behind the list.
int generate_evasions();

// Leaf count of the legal move tree `depth` plies below the current position (perft); the last
// ply is counted from the legal list alone. Leaves the position as it found it.
uint64_t perft(int depth);

// 1 when the castling word may be played now (rights, empty squares, no attacked king squares).
int castle_is_legal(Move move);
