// Position text: set-up from a FEN-like text, and the engine's own identity text of a position.
#pragma once

#include "position/position.h"

// Sets up the position from text. Returns 1 when accepted; 0 when refused, in which case the
// whole position block is exactly as before. A successful set-up clears the game record; the
// time of the next search is the front end's to set.
int read_fen(const char* text);

// Writes the position's identity text (at most 81 characters) into buf, which must hold 82 bytes.
void write_fen(char* buf);

constexpr int FEN_BUFFER_SIZE = 82;
extern const char* const START_FEN;  // "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"
// Letters of the men by side and type as write_fen prints them: " PNBRQK", " pnbrqk".
extern const char piece_letter[2][8];
