// Transposition tables, one per side to move.
#pragma once

#include "position/position.h"

// Allocates the table of positions with `side` to move (2^19 entries). Returns 0 when the
// memory cannot be had.
int tt_allocate(int side);
