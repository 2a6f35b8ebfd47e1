// Training positions from the engine's position: see from_engine.h.
#include "trainer/from_engine.h"

#include <cstring>

#include "position/position.h"

PackedPosition pack_current_position(int score_white, int ply) {
  PackedPosition p;
  memset(&p, 0, sizeof p);
  for (int sq = 0; sq < 64; sq++) {  // standard squares; the engine's is sq ^ 56
    if (board_piece[sq ^ 56] != NO_PIECE) p.occupancy |= 1ull << sq;
  }
  int i = 0;
  for (uint64_t bb = p.occupancy; bb; bb &= bb - 1, i++) {
    const int e = __builtin_ctzll(bb) ^ 56;
    set_packed_man(&p, i, board_color[e] * 8 + board_piece[e] - 1);
  }
  p.score = (int16_t)score_white;
  p.result = 1;
  p.mover = (uint8_t)side_to_move;
  p.plies_before = (uint16_t)(ply > 65535 ? 65535 : ply);
  return p;
}
