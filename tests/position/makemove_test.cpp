// Make and unmake: the changes of single moves of every kind, and their exact take-back.
#include <random>

#include "test_support.h"

namespace {

PositionState before;

void expect_restored(const char* what) {
  EXPECT_EQ(memcmp(&before, &position_state, sizeof before), 0) << what;
  EXPECT_STREQ(position_fault(), nullptr) << what;
}

}  // namespace

TEST(MakeMove, DoublePawnPush) {
  set_position(START_FEN);
  before = position_state;
  const Move m = legal_move("e2e4");
  ASSERT_EQ(board_slot[sq("e2")], 4);
  make_move(m);
  EXPECT_EQ(hash_key, hash_key_of(before) ^ zobrist[0][1][52] ^ zobrist[0][1][36]);
  EXPECT_EQ(visit_count[4][36], 1);
  EXPECT_EQ(visit_count[4][52], 1);  // leaving a square keeps its count
  EXPECT_EQ(pawn_rank_count[0][6], 7);
  EXPECT_EQ(pawn_rank_count[0][4], 1);
  EXPECT_EQ(pawn_file_count[0][4], 1);
  EXPECT_EQ(move_history[0], m);
  EXPECT_EQ(key_history[0], hash_key);
  EXPECT_EQ(side_to_move, BLACK);
  EXPECT_EQ(search_ply, 1);
  EXPECT_STREQ(position_fault(), nullptr);
  unmake_move(m);
  EXPECT_EQ(move_history[0], 0u);
  EXPECT_EQ(key_history[0], 0u);
  expect_restored("e2e4");
}

TEST(MakeMove, CastlingMovesTheRookAndRestoresRights) {
  struct Case {
    Move m;
    const char* king_to;
    const char* rook_from;
    const char* rook_to;
    int side, rights_after;
  } cases[] = {
      {WHITE_CASTLE_SHORT, "g1", "h1", "f1", WHITE, 12},
      {WHITE_CASTLE_LONG, "c1", "a1", "d1", WHITE, 12},
      {BLACK_CASTLE_SHORT, "g8", "h8", "f8", BLACK, 3},
      {BLACK_CASTLE_LONG, "c8", "a8", "d8", BLACK, 3},
  };
  for (const Case& c : cases) {
    set_position(c.side == WHITE ? "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -"
                                 : "r3k2r/8/8/8/8/8/8/R3K2R b KQkq -");
    before = position_state;
    const int rook_slot = board_slot[sq(c.rook_from)];
    make_move(c.m);
    EXPECT_EQ(king_square[c.side], sq(c.king_to));
    EXPECT_EQ(board_piece[sq(c.rook_to)], ROOK);
    EXPECT_EQ(board_slot[sq(c.rook_to)], rook_slot);
    EXPECT_EQ(board_color[sq(c.rook_from)], EMPTY);
    EXPECT_EQ(castled[c.side], 1);
    EXPECT_EQ(castle_rights, c.rights_after);
    EXPECT_EQ(material[c.side], material_of(before)[c.side]);
    EXPECT_EQ(undo_stack[0].rights_before, 15);
    EXPECT_STREQ(position_fault(), nullptr);
    unmake_move(c.m);
    expect_restored("castling");
  }
}

TEST(MakeMove, CastlingRightsLostByMovesAndCaptures) {
  struct Case {
    const char* fen;
    const char* move;
    int rights_after;
  } cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "a1a2", 14},  // rook leaves a1: white queen-side only
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "h1h8", 5},   // rook leaves h1 and takes the rook on h8
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1f1", 12},  // any king move
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1g1", 12},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "a8a1", 10},  // black takes on a1: both queen-sides
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "e8d8", 3},
      {"r3k2r/8/8/8/8/8/8/1R2K2R w KQkq -", "b1a1", 15},  // arriving on a corner changes nothing
      {"n3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "a1a8", 14},   // a knight taken on a8 keeps q
      {"r3k2r/8/8/8/8/8/8/1R2K2R w KQkq -", "b1b8", 15},
      {"r3k2r/8/8/8/8/8/6B1/R3K2R w KQkq -", "g2a8", 11},  // a bishop takes the rook on a8
  };
  for (const Case& c : cases) {
    set_position(c.fen);
    before = position_state;
    const Move m = legal_move(c.move);
    make_move(m);
    EXPECT_EQ(castle_rights, c.rights_after) << c.fen << " " << c.move;
    unmake_move(m);
    expect_restored(c.move);
  }
}

TEST(MakeMove, EnPassantCapture) {
  set_position("rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6");
  before = position_state;
  const Move m = legal_move("e5d6");
  ASSERT_EQ(m & (MOVE_CAPTURE | MOVE_EN_PASSANT), MOVE_CAPTURE | MOVE_EN_PASSANT);
  EXPECT_EQ(board_color[sq("d6")], EMPTY);
  const int victim_slot = board_slot[sq("d5")];
  make_move(m);
  EXPECT_EQ(board_piece[sq("d6")], PAWN);
  EXPECT_EQ(board_color[sq("d6")], WHITE);
  EXPECT_EQ(board_color[sq("d5")], EMPTY);
  EXPECT_EQ(undo_stack[0].square, sq("d5"));
  EXPECT_EQ(undo_stack[0].piece, PAWN);
  EXPECT_EQ(undo_stack[0].slot, victim_slot);
  EXPECT_EQ(piece_square[victim_slot], -1);
  EXPECT_EQ(piece_count[BLACK][PAWN], 7);
  EXPECT_STREQ(position_fault(), nullptr);
  unmake_move(m);
  expect_restored("e5d6");
}

TEST(MakeMove, PromotionKeepsTheSlot) {
  set_position("1n2k3/P7/8/8/8/8/8/4K3 w - -");
  before = position_state;
  const int slot = board_slot[sq("a7")];
  const Move promotions[] = {legal_move("a7a8q"), legal_move("a7b8q"), legal_move("a7b8n")};
  const int types[] = {QUEEN, QUEEN, KNIGHT};
  for (int i = 0; i < 3; i++) {
    const Move m = promotions[i];
    make_move(m);
    const int to = move_to(m);
    EXPECT_EQ(board_piece[to], types[i]);
    EXPECT_EQ(board_slot[to], slot);
    EXPECT_EQ(piece_count[WHITE][PAWN], 0);
    EXPECT_EQ(piece_count[WHITE][types[i]], 1);
    EXPECT_EQ(material[WHITE], material_of(before)[WHITE] - 100 + piece_value[types[i]]);
    EXPECT_EQ(pawn_file_count[WHITE][0] + pawn_rank_count[WHITE][1], 0);
    EXPECT_EQ(visit_count[slot][to], 1);
    EXPECT_STREQ(position_fault(), nullptr);
    unmake_move(m);
    expect_restored("promotion");
  }
}

TEST(MakeMove, NullMoveTouchesOnlyKeySideAndHistory) {
  set_position("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
  before = position_state;
  undo_stack[0].rights_before = 99;  // must stay as it is
  make_move(NULL_MOVE);
  EXPECT_EQ(hash_key, hash_key_of(before) ^ zobrist[BLACK][PAWN][0]);
  EXPECT_EQ(side_to_move, WHITE);
  EXPECT_EQ(side_waiting, BLACK);
  EXPECT_EQ(search_ply, 1);
  EXPECT_EQ(move_history[0], 0u);
  EXPECT_EQ(key_history[0], hash_key);
  EXPECT_EQ(undo_stack[0].rights_before, 99);
  static PositionState after;
  after = position_state;
  hash_key_of(after) = hash_key_of(before);
  side_to_move_of(after) = side_to_move_of(before);
  side_waiting_of(after) = side_waiting_of(before);
  key_history_of(after)[0] = 0;
  undo_stack_of(after)[0].rights_before = 0;
  EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
  EXPECT_STREQ(position_fault(), nullptr);
  unmake_move(NULL_MOVE);
  undo_stack[0].rights_before = 0;
  expect_restored("null move");
}

TEST(MakeMove, TakingBackAKingCaptureRestoresTheKing) {
  // The generator never makes such a move, but the pair does not rely on that.
  set_position("4k3/8/8/8/8/8/8/4R1K1 w - -");
  before = position_state;
  const Move m = make_move_word(sq("e8"), sq("e1"), ROOK, MOVE_CAPTURE);
  make_move(m);
  EXPECT_EQ(piece_count[BLACK][KING], 0);
  unmake_move(m);
  EXPECT_EQ(king_square[BLACK], sq("e8"));
  expect_restored("king capture");
}

TEST(MakeMove, GameMovesAndSearchMovesShareTheHistory) {
  set_position(START_FEN);
  const Move e4 = legal_move("e2e4");
  make_move(e4);
  search_ply = 0;
  game_ply = 1;
  game_ply_max = 1;
  const Move e5 = legal_move("e7e5");
  make_move(e5);
  EXPECT_EQ(move_history[1], e5);
  EXPECT_EQ(search_ply, 1);
  unmake_move(e5);
  EXPECT_EQ(move_history[1], 0u);
  EXPECT_EQ(move_history[0], e4);
  // The driver's undo of a game move: search_ply 0, then game_ply goes down.
  unmake_move(move_history[game_ply - 1]);
  search_ply = 0;
  game_ply--;
  ASSERT_EQ(read_fen(START_FEN), 1);
  before = position_state;
  make_move(e4);
  search_ply = 0;
  game_ply = 1;
  game_ply_max = 1;
  unmake_move(e4);
  search_ply = 0;
  game_ply = 0;
  game_ply_max = 0;  // as before the move, for the comparison (the driver keeps it for redo)
  expect_restored("game move undo");
}

namespace {

PositionState start_block, general_block;
int path_differences;

// Plays m by the general path and by make_move, and takes it back by both, from the same block:
// the blocks after each must be the same, byte for byte.
void compare_paths(Move m, const char* where) {
  const int ply = search_ply;
  start_block = position_state;
  make_move_general(m);
  general_block = position_state;
  const int general_ply = search_ply;
  position_state = start_block;
  search_ply = ply;
  make_move(m);
  bool same = search_ply == general_ply &&
              memcmp(&general_block, &position_state, sizeof general_block) == 0;
  const PositionState made = position_state;
  unmake_move_general(m);
  general_block = position_state;
  position_state = made;
  search_ply = general_ply;
  unmake_move(m);
  same = same && search_ply == ply &&
         memcmp(&general_block, &position_state, sizeof general_block) == 0 &&
         memcmp(&start_block, &position_state, sizeof start_block) == 0;
  if (!same && ++path_differences < 5) {
    char fen[128], text[8];
    write_fen(fen);
    ADD_FAILURE() << where << ": the paths differ on " << move_text(m, text) << " at \"" << fen
                  << "\"";
  }
}

// Every pseudo-legal move (and the null move) of every position of the tree, by both paths.
void compare_paths_tree(int depth, const char* where) {
  if (!generate_moves()) return;
  const int first = ply_list_start[search_ply];
  const int end = ply_list_start[search_ply + 1];
  for (int i = first; i <= end; i++) compare_paths(i < end ? move_list[i] : NULL_MOVE, where);
  if (depth == 0 || !generate_legal_moves()) return;
  for (int i = ply_list_start[search_ply]; i < ply_list_start[search_ply + 1]; i++) {
    const Move m = move_list[i];
    make_move(m);
    compare_paths_tree(depth - 1, where);
    unmake_move(m);
  }
}

}  // namespace

// make_move and unmake_move against the general path they leave the rare moves to: captures of
// every kind of man (rooks in their corners, kings after an illegal move included), pawn
// pushes, double pushes and captures, king and rook moves that cost castling rights, and the
// moves the general path plays, over trees and random games.
TEST(MakeMove, ShortPathMatchesTheGeneralPath) {
  const char* const fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
      "r3k2r/8/8/8/3pPp2/8/8/R3K2R b KQkq e3",
  };
  path_differences = 0;
  for (const char* fen : fens) {
    set_position(fen);
    compare_paths_tree(2, fen);
  }
  // A king capture, which only a position after an illegal move offers.
  set_position("4k3/8/8/8/8/8/4r3/4K2R w K -");
  make_move(NULL_MOVE);
  compare_paths(make_move_word(60, 52, ROOK, MOVE_CAPTURE), "king capture");
  unmake_move(NULL_MOVE);
  std::mt19937 rng(20261224);
  for (int game = 0; game < 40; game++) {
    set_position(fens[game % 4]);
    for (int n = 0; n < 150; n++) {
      compare_paths_tree(0, "random game");
      if (!play_random_move([&](int count) { return (int)(rng() % count); })) break;
    }
  }
  EXPECT_EQ(path_differences, 0);
}
