// Training positions from the engine's position.
#pragma once

#include "trainer/packed_position.h"

// The engine's current position as a training record with the given score (white's view) and
// game ply; the result is 1 (a draw) until the game's end sets it.
PackedPosition pack_current_position(int score_white, int ply);
