// Coordinate move notation (e2e4, e7e8q, o-o).
#pragma once

#include "position/position.h"

// Finds the legal move that the text names in the current position (search_ply must be 0).
// Returns 1 and writes the word to *out, or 0 and leaves *out alone.
int parse_move(const char* text, Move* out);

// Writes the coordinate text of m into buf (at least 6 bytes) and returns buf.
char* move_text(Move m, char* buf);

// Promotion letters by piece type: "", "p", "n", "b", "r", "q", "k".
extern const char* const piece_letter_by_type[7];

// Promotion type by (lower-case letter - 'b') for the letters b..r: 3 for b, 2 for n, 4 for r,
// 5 (queen) for the rest; a letter outside b..r also means the queen.
extern const int32_t promotion_type_by_letter[17];
