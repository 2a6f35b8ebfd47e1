// Fuzzer: move texts. The first byte picks a position, the rest is the text. A refused text
// leaves the output word alone; an accepted one names a move of the legal list (with at most its
// promotion piece changed); the position is unchanged either way, and the word can be played and
// taken back.
#include "fuzz_support.h"
#include "position/makemove.h"
#include "position/notation.h"

static const char* const POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3",
    "4k3/1P6/8/8/8/8/6p1/4K3 b - -",
};
constexpr int POSITION_COUNT = sizeof POSITIONS / sizeof POSITIONS[0];
static PositionState states[POSITION_COUNT];
static char text[2048];

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::prepare();
  for (int i = 0; i < POSITION_COUNT; i++) {
    if (!read_fen(POSITIONS[i])) fuzz::die("fixture position refused");
    states[i] = position_state;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > sizeof text) return 0;
  const int pick = data[0] % POSITION_COUNT;
  memcpy(text, data + 1, size - 1);
  text[size - 1] = '\0';

  position_state = states[pick];
  search_ply = 0;
  const Move untouched = 0xDEADBEEFu;
  Move move = untouched;
  const int ok = parse_move(text, &move);
  if (memcmp(board_piece, board_piece_of(states[pick]), sizeof board_piece_of(states[pick])) != 0 ||
      hash_key != hash_key_of(states[pick]) || game_ply != game_ply_of(states[pick])) {
    fuzz::die("parse_move changed the position");
  }
  if (!ok) {
    if (move != untouched) fuzz::die("refused text wrote the word");
    return 0;
  }
  generate_legal_moves();
  bool listed = false;
  for (int i = ply_list_start[0]; i < ply_list_start[1]; i++) {
    const Move m = move_list[i];
    if (m == move ||
        (is_promotion(m) && is_promotion(move) && (m & ~0x7000u) == (move & ~0x7000u))) {
      listed = true;
    }
  }
  if (!listed) fuzz::die("accepted word is not a legal move");
  const int piece = move_piece(move);
  if (is_promotion(move) && (piece < KNIGHT || piece > QUEEN)) fuzz::die("bad promotion piece");
  make_move(move);
  fuzz::check_position("after the parsed move");
  unmake_move(move);
  if (hash_key != hash_key_of(states[pick])) fuzz::die("unmake_move changed the key");
  return 0;
}
