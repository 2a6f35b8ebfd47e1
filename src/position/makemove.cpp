// Make and unmake: every representation of the position is updated in the same pass. The bodies
// live in makemove_inline.h, which the legality filter uses directly.
#include "position/makemove.h"

#include "position/makemove_inline.h"

void make_move(Move m) { make_move_inline(m); }

void unmake_move(Move m) { unmake_move_inline(m); }
