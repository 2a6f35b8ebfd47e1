// Fuzzer: position texts. A refused text must leave the whole position block exactly as it
// was; an accepted one must give a consistent position whose identity text fits
// its buffer, whose legal moves can all be made and taken back without a trace, and whose tree
// gets the same legal lists from the filter that plays every move and the one by checks and pins.
#include "eval/evaluate.h"
#include "fuzz_support.h"
#include "position/makemove.h"
#include "position/movegen.h"
#include "position/reference.h"

static PositionState before;
static char text[4096];

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::prepare();
  return 0;
}

// Runs the legality filter that plays every move and the one that decides from checks and pins
// from the same state; both must give the same result, list and position block.
static PositionState filter_start, filter_reference;
static uint32_t reference_list[MAX_PLY_MOVES];

static void compare_filters() {
  const int p = search_ply;
  const int first = ply_list_start[p];
  filter_start = position_state;
  const int reference = generate_legal_moves_reference();
  const int reference_end = ply_list_start[p + 1];
  memcpy(reference_list, move_list + first, sizeof reference_list);
  filter_reference = position_state;
  position_state = filter_start;
  if (generate_legal_moves() != reference || ply_list_start[p + 1] != reference_end ||
      memcmp(reference_list, move_list + first, sizeof reference_list) != 0 ||
      memcmp(&filter_reference, &position_state, sizeof filter_reference) != 0) {
    fuzz::die("the legality filters differ");
  }
}

// Makes and takes back every legal move, `depth` plies deep, checking the state after each.
static void walk(int depth) {
  if (depth == 0) return;
  compare_filters();
  generate_legal_moves();
  const int first = ply_list_start[search_ply];
  const int last = ply_list_start[search_ply + 1];
  for (int i = first; i < last; i++) {
    const Move m = move_list[i];
    const uint64_t key = hash_key;
    make_move(m);  // moves one ply deeper
    fuzz::check_position("after make_move");
    walk(depth - 1);
    unmake_move(m);
    if (hash_key != key) fuzz::die("unmake_move changed the key");
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= sizeof text) return 0;
  memcpy(text, data, size);
  text[size] = '\0';

  // Start every input from a game in progress, so that a refusal has a record to keep.
  static const char* const opening[] = {"e2e4", "e7e5"};
  read_fen(START_FEN);
  fuzz::play_game_moves(opening, 2);
  before = position_state;
  if (!read_fen(text)) {
    if (memcmp(&before, &position_state, sizeof before) != 0)
      fuzz::die("refused text changed the position");
    return 0;
  }
  fuzz::check_position("after read_fen");
  char fen[FEN_BUFFER_SIZE + 64];
  memset(fen, 0x55, sizeof fen);
  write_fen(fen);
  if (strlen(fen) > FEN_BUFFER_SIZE - 1) fuzz::die("identity text too long");

  // The identity text describes the same men and side to move.
  const PositionState accepted = position_state;
  if (!read_fen(fen)) fuzz::die("own identity text refused");
  if (hash_key != hash_key_of(accepted) || side_to_move != side_to_move_of(accepted)) {
    fuzz::die("identity text gives another position");
  }
  position_state = accepted;

  build_piece_square_tables();
  (void)evaluate(-SCORE_INFINITE, SCORE_INFINITE);
  search_ply = 0;
  walk(2);
  if (memcmp(&board_piece_of(accepted), &board_piece, sizeof board_piece_of(accepted)) != 0) {
    fuzz::die("moves made and taken back changed the board");
  }
  return 0;
}
