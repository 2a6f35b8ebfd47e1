// The legality filter that decides from checks and pins against the one that plays every move:
// over whole trees of the perft positions (null moves included), random games and the positions
// of the fuzz corpora, both must leave the same list in the same order (the dropped moves behind
// it included), the same result and the same position block. The generator of check evasions
// must leave the same list (what lies behind it aside), result and block as well, and the
// pseudo-legal generator the same list as its reference.
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

PositionState start_state;
PositionState reference_state;
uint32_t reference_list[MAX_PLY_MOVES];
uint32_t pseudo_list[MAX_PLY_MOVES];
int differences;

// Runs both filters from the same state on the current position and records any difference.
// The ply's history and undo entries are set to marks first, so that whether a filter clears
// them shows; they are put back afterwards.
void compare_filters(const char* where) {
  const int p = search_ply;
  const int ply = game_ply + p;
  const int first = ply_list_start[p];
  const uint32_t saved_move = move_history[ply];
  const uint64_t saved_key = key_history[ply];
  const UndoRecord saved_undo = undo_stack[ply];
  move_history[ply] = 0x12345u;
  key_history[ply] = 0x6789ABCDull;
  undo_stack[ply] = UndoRecord{11, 3, 17, 5};
  start_state = position_state;

  for (int i = 0; i < MAX_PLY_MOVES; i++) move_list[first + i] = 0xFFFFFFFFu;
  const int reference = generate_legal_moves_reference();
  const int reference_end = ply_list_start[p + 1];
  memcpy(reference_list, move_list + first, sizeof reference_list);
  reference_state = position_state;

  position_state = start_state;
  for (int i = 0; i < MAX_PLY_MOVES; i++) move_list[first + i] = 0xFFFFFFFFu;
  const int fast = generate_legal_moves();
  std::string what;
  if (fast != reference) what += " result";
  if (ply_list_start[p + 1] != reference_end) what += " list length";
  if (memcmp(reference_list, move_list + first, sizeof reference_list) != 0) what += " list";
  if (memcmp(&reference_state, &position_state, sizeof reference_state) != 0) what += " block";
  if (search_ply != p) what += " search_ply";
  // The generator against the one that steps a knight and a king like rays.
  position_state = start_state;
  for (int i = 0; i < MAX_PLY_MOVES; i++) move_list[first + i] = 0xFFFFFFFFu;
  const int by_rays = generate_moves_reference();
  const int by_rays_end = ply_list_start[p + 1];
  memcpy(pseudo_list, move_list + first, sizeof pseudo_list);
  for (int i = 0; i < MAX_PLY_MOVES; i++) move_list[first + i] = 0xFFFFFFFFu;
  if (generate_moves() != by_rays || ply_list_start[p + 1] != by_rays_end ||
      memcmp(pseudo_list, move_list + first, sizeof pseudo_list) != 0) {
    what += " pseudo-legal list";
  }

  // The generator of check evasions keeps the same list, with the same effects on the position
  // (it writes nothing behind the list); out of check it hands over to generate_legal_moves.
  position_state = start_state;
  for (int i = 0; i < MAX_PLY_MOVES; i++) move_list[first + i] = 0xFFFFFFFFu;
  const int evasions = generate_evasions();
  if (evasions != reference) what += " evasion result";
  if (ply_list_start[p + 1] != reference_end) what += " evasion list length";
  if (memcmp(reference_list, move_list + first, (reference_end - first) * sizeof(uint32_t)) != 0) {
    what += " evasion list";
  }
  if (memcmp(&reference_state, &position_state, sizeof reference_state) != 0) {
    what += " evasion block";
  }
  if (!what.empty()) {
    char fen[128];
    write_fen(fen);
    ADD_FAILURE() << where << ": the filters differ in" << what << " at \"" << fen << "\"";
    differences++;
  }
  move_history[ply] = saved_move;
  key_history[ply] = saved_key;
  undo_stack[ply] = saved_undo;
}

// Compares the filters at every inner node of the tree `depth` plies deep, a null move tried
// beside the legal moves at each of them.
void compare_tree(int depth, const char* where) {
  walk_tree_with_null_moves(depth - 1, [&] {
    if (differences <= 5) compare_filters(where);
  });
}

TEST(LegalFilter, MatchesPlayingOverPerftTrees) {
  const struct {
    const char* fen;
    int depth;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 4},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 3},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 5},
      {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6", 3},
      {"rnbqkbnr/ppppp1pp/8/8/3PPp2/8/PPP2PPP/RNBQKBNR b KQkq e3", 3},
      {"8/8/8/K2pP2q/8/8/8/7k w - d6", 5},
      {"4k3/8/b7/8/8/n7/8/R3K2R w KQ -", 4},
      {"r3k2r/8/8/8/3pPp2/8/8/R3K2R b KQkq e3", 3},
      {"r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq -", 3},
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - -", 4},
      {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -", 3},
      {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -", 3},
      // Pins and checks on every line: a double check, pinned men that may move along the pin,
      // a king walking away from a slider along its line, a pinned pawn and en passant.
      {"4k3/8/8/2b5/8/4r3/3P4/r3K2R w K -", 4},
      {"3q4/8/8/8/3R4/8/3K4/7k w - -", 4},
      {"8/8/3k4/8/1b6/8/3P4/4K2q w - -", 4},
      {"7k/8/8/1q2pP1K/8/8/8/8 w - e6", 5},
  };
  for (const auto& c : cases) {
    set_position(c.fen);
    differences = 0;
    compare_tree(c.depth, c.fen);
    EXPECT_EQ(search_ply, 0);
  }
}

// Random games from the perft positions, played as game moves, with a short tree compared at
// every tenth position.
TEST(LegalFilter, MatchesPlayingOverRandomGames) {
  const char* const starts[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
      "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - -",
  };
  std::mt19937 rng(20261222);
  for (int game = 0; game < 120; game++) {
    set_position(starts[game % 4]);
    differences = 0;
    for (int n = 0; n < 300 && differences == 0; n++) {
      if (n % 10 == 0) compare_tree(2, "random game");
      else compare_filters("random game");
      if (!play_random_move([&](int count) { return (int)(rng() % count); })) break;
    }
  }
}

// The position texts of the fuzz corpora: whole inputs of the position reader's corpus, the
// set-up lines of the command loop's, and each accepted one compared over a tree.
TEST(LegalFilter, MatchesPlayingOnTheFuzzCorpora) {
  const std::vector<std::string> texts = corpus_position_texts();
  ASSERT_GE(texts.size(), 10u) << "fuzz corpora not found";
  init_position_tables();
  int accepted = 0;
  for (const std::string& text : texts) {
    search_ply = 0;
    ply_list_start[0] = 0;
    if (!read_fen(text.c_str())) continue;
    accepted++;
    differences = 0;
    compare_tree(3, text.c_str());
  }
  EXPECT_GE(accepted, 8);
}

}  // namespace
