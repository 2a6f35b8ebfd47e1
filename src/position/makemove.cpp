// Make and unmake: every representation of the position is updated in the same pass. The bodies
// live in makemove_inline.h, which the legality probes use directly; builds with the checks walk
// the position after every make_move and unmake_move (the probes, which take back at once what
// they play, go without: their bodies are these same ones).
#include "position/makemove.h"

#include "position/check.h"
#include "position/makemove_inline.h"

void make_move(Move m) {
  make_move_inline(m);
  ASSERT_POSITION_OK();
}

void unmake_move(Move m) {
  unmake_move_inline(m);
  ASSERT_POSITION_OK();
}
