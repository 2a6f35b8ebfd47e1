// Make and unmake: play a move word (0 = null move) on the position and take it back.
#pragma once

#include "position/position.h"

void make_move(Move m);
void unmake_move(Move m);
