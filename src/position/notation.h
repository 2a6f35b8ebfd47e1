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
