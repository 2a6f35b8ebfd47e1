// Move generation and legality.
#pragma once

#include "position/position.h"

// Room one ply's pseudo-legal list may need in move_list: 16 men with at most 27 moves each,
// two en-passant captures and two castlings. The generator refuses to start a list with less
// room than this, the search ends a line as a leaf before asking it to, and the root keeps
// lists of this size.
constexpr int MAX_PLY_MOVES = 16 * 27 + 4;

// Writes the pseudo-legal moves of the side to move into move_list from ply_list_start[search_ply]
// and sets ply_list_start[search_ply + 1] to their end. Returns 0 (with an empty list) when the
// side to move could capture the enemy king.
int generate_moves();

// The same list with a knight's and a king's steps tried like rays, one square each, off the
// board included: the reference generate_moves is tested against.
int generate_moves_by_rays();

// Like generate_moves, keeping only the legal moves (in generation order). Returns 0 when
// generate_moves fails.
int generate_legal_moves();

// For a side in check: the list generate_legal_moves keeps (the same result and the same effects
// on the position), generated toward the squares that answer the check only. The moves it would
// drop are not written behind the list.
int generate_evasions();

// The same list by playing each pseudo-legal move, testing the mover's king and taking the move
// back: the straightforward filter, kept as the reference generate_legal_moves is tested against.
int generate_legal_moves_by_playing();

// Leaf count of the legal move tree `depth` plies below the current position (perft); the last
// ply is counted from the legal list alone. Leaves the position as it found it.
uint64_t perft(int depth);

// 1 when the castling word may be played now (rights, empty squares, no attacked king squares).
int castle_is_legal(Move move);
