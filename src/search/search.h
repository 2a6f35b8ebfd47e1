// The engine's search: root driver, alpha-beta and quiescence searches.
#pragma once

#include "position/position.h"

// Result of think: [0] score, [1] depth, [2] elapsed centiseconds, [3..9] principal line
// ended by 0, [12] best move.
typedef uint32_t SearchResult[13];

// Chooses a move for the side to move. Returns 1 with result[12] set, or 0 when the side to
// move has no legal move (result untouched).
int think(uint32_t* result);
