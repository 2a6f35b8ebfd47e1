// Attack tests: single men against target squares, and a side's attack on a square.
#include <random>

#include "test_support.h"

TEST(Attack, PieceAttacksSquare) {
  struct Case {
    const char* fen;  // the board the rays are walked on
    int type, side;
    const char* from;
    const char* to;
    int attacks;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/4K3 w", PAWN, WHITE, "e4", "d5", 1},
      {"4k3/8/8/8/8/8/8/4K3 w", PAWN, WHITE, "e4", "f5", 1},
      {"4k3/8/8/8/8/8/8/4K3 w", PAWN, WHITE, "e4", "d3", 0},
      {"4k3/8/8/8/8/8/8/4K3 w", PAWN, WHITE, "e4", "f3", 0},
      {"4k3/8/8/8/8/8/8/4K3 w", PAWN, WHITE, "e4", "e5", 0},
      {"4k3/8/8/8/8/8/8/4K3 w", PAWN, BLACK, "e5", "d4", 1},
      {"4k3/8/8/8/8/8/8/4K3 w", PAWN, BLACK, "e5", "f4", 1},
      {"4k3/8/8/8/8/8/8/4K3 w", PAWN, BLACK, "e5", "d6", 0},
      {"4k3/8/8/8/8/8/8/4K3 w", PAWN, BLACK, "e5", "f6", 0},
      {"4k3/8/8/8/8/8/8/4K3 w", PAWN, WHITE, "a4", "h5", 0},  // no wrap round the board
      {"4k3/8/8/8/8/8/8/4K3 w", ROOK, WHITE, "a1", "a8", 1},
      {"4k3/8/8/8/n7/8/8/4K3 w", ROOK, WHITE, "a1", "a4", 1},  // whatever stands on the target
      {"4k3/8/8/8/n7/8/8/4K3 w", ROOK, WHITE, "a1", "a5", 0},
      {"4k3/8/8/8/n7/8/8/4K3 w", ROOK, WHITE, "a1", "a8", 0},
      {"4k3/8/8/8/8/8/8/4K3 w", ROOK, WHITE, "a1", "h1", 0},  // the king on e1 blocks
      {"4k3/8/8/8/8/8/8/4K3 w", ROOK, WHITE, "a1", "b2", 0},
      {"4k3/8/8/8/8/8/8/4K3 w", BISHOP, WHITE, "c1", "h6", 1},
      {"4k3/8/8/8/8/8/3P4/4K3 w", BISHOP, WHITE, "c1", "h6", 0},
      {"4k3/8/8/8/8/8/8/4K3 w", BISHOP, WHITE, "c1", "c2", 0},
      {"4k3/8/8/8/8/8/8/4K3 w", BISHOP, WHITE, "h8", "a1", 1},
      {"4k3/8/8/8/8/8/8/4K3 w", KNIGHT, WHITE, "g1", "f3", 1},
      {"4k3/8/8/8/8/8/PPPPPPPP/RNBQKBNR w", KNIGHT, WHITE, "g1", "h3", 1},  // never blocked
      {"4k3/8/8/8/8/8/8/4K3 w", KNIGHT, BLACK, "a8", "b6", 1},
      {"4k3/8/8/8/8/8/8/4K3 w", KNIGHT, BLACK, "a8", "h7", 0},
      {"4k3/8/8/8/8/8/8/4K3 w", KNIGHT, WHITE, "g1", "g3", 0},
      {"4k3/8/8/8/8/8/8/4K3 w", QUEEN, WHITE, "d4", "d8", 1},
      {"4k3/8/8/8/8/8/8/4K3 w", QUEEN, WHITE, "d4", "h8", 1},
      {"4k3/8/8/8/8/8/8/4K3 w", QUEEN, WHITE, "d4", "a1", 1},
      {"4k3/8/8/8/8/8/8/4K3 w", QUEEN, WHITE, "d4", "e6", 0},
      {"4k3/8/8/8/8/8/8/4K3 w", KING, WHITE, "d5", "e6", 1},
      {"4k3/8/8/8/8/8/8/4K3 w", KING, WHITE, "d5", "d7", 0},
      {"4k3/8/8/8/8/8/8/4K3 w", KING, WHITE, "h4", "a5", 0},
      {"4k3/8/8/8/8/8/8/4K3 w", QUEEN, WHITE, "d4", "d4", 0},  // a man never attacks its own square
      {"4k3/8/8/8/8/8/8/4K3 w", KNIGHT, WHITE, "d4", "d4", 0},
  };
  for (const Case& c : cases) {
    set_position(c.fen);
    EXPECT_EQ(piece_attacks_square(c.type, c.side, sq(c.from), sq(c.to)), c.attacks)
        << c.fen << " type " << c.type << " " << c.from << "-" << c.to;
  }
  // A king attacks exactly its eight neighbours.
  for (int to = 0; to < 64; to++) {
    const bool neighbour = (king_step_bb[sq("d5")] >> to) & 1;
    EXPECT_EQ(piece_attacks_square(KING, WHITE, sq("d5"), to), neighbour ? 1 : 0)
        << square_name[to];
    const bool jump = (knight_bb[sq("b7")] >> to) & 1;
    EXPECT_EQ(piece_attacks_square(KNIGHT, BLACK, sq("b7"), to), jump ? 1 : 0) << square_name[to];
  }
}

TEST(Attack, SquareAttackedBySide) {
  set_position("r3k3/8/8/3p4/8/8/8/R3K3 w - -");
  EXPECT_EQ(square_attacked_by(sq("a7"), WHITE), 1);
  EXPECT_EQ(square_attacked_by(sq("a7"), BLACK), 1);
  EXPECT_EQ(square_attacked_by(sq("e4"), BLACK), 1);  // pawn d5
  EXPECT_EQ(square_attacked_by(sq("d4"), BLACK), 0);
  EXPECT_EQ(square_attacked_by(sq("h5"), WHITE), 0);
  EXPECT_EQ(square_attacked_by(sq("d1"), WHITE), 1);
  // After a capture the captured man's slot is skipped.
  const int rook_slot = board_slot[sq("a8")];
  const Move m = legal_move("a1a8");
  make_move(m);
  EXPECT_EQ(piece_square[rook_slot], -1);
  EXPECT_LE(rook_slot, piece_list_bounds[3]);
  EXPECT_EQ(square_attacked_by(sq("d8"), BLACK), 1);  // the king only
  EXPECT_EQ(square_attacked_by(sq("a2"), BLACK), 0);  // the rook on a8 is gone
  EXPECT_EQ(square_attacked_by(sq("a2"), WHITE), 1);
  unmake_move(m);
}

namespace {

int mismatches;

void compare_tree(int depth) {
  for (int s = 0; s < 64; s++)
    for (int side = 0; side < 2; side++)
      if (square_attacked_by(s, side) != square_attacked_reference(s, side) && ++mismatches < 5)
        ADD_FAILURE() << "square " << square_name[s] << " side " << side;
  if (depth == 0 || !generate_legal_moves()) return;
  for (int i = ply_list_start[search_ply]; i < ply_list_start[search_ply + 1]; i++) {
    make_move(move_list[i]);
    compare_tree(depth - 1);
    unmake_move(move_list[i]);
  }
}

}  // namespace

TEST(Attack, SideTestAgreesWithTheTestOfEachMan) {
  const char* fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
  };
  mismatches = 0;
  for (const char* fen : fens) {
    set_position(fen);
    compare_tree(2);
  }
  EXPECT_EQ(mismatches, 0);
}

namespace {

int move_test_mismatches;

// After every pseudo-legal move of the position: move_gives_check against square_attacked_by,
// and, where the mover was not in check, move_exposed_king as well.
void compare_move_tests(const char* where) {
  const int mover = side_to_move;
  const bool in_check = square_attacked_by(king_square[mover], 1 - mover) != 0;
  if (!generate_moves()) return;
  for (int i = ply_list_start[search_ply]; i < ply_list_start[search_ply + 1]; i++) {
    const Move m = move_list[i];
    make_move(m);
    const int exposed = square_attacked_by(king_square[mover], side_to_move);
    const int check = square_attacked_by(king_square[side_to_move], mover);
    if ((!in_check && move_exposed_king(m) != exposed) || move_gives_check(m) != check) {
      if (++move_test_mismatches < 5) {
        char fen[128], text[8];
        write_fen(fen);
        ADD_FAILURE() << where << ": after " << move_text(m, text) << " (\"" << fen
                      << "\") exposed " << exposed << " check " << check;
      }
    }
    unmake_move(m);
  }
}

}  // namespace

// The search's tests after a move, from the move and the king's lines, against testing every man
// of the side: over trees of positions full of checks, pins, castling, en passant and
// promotions, and over random games.
TEST(Attack, MoveTestsAgreeWithTheSideTest) {
  const struct {
    const char* fen;
    int depth;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 3},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 3},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 4},
      {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -", 3},
      {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -", 3},
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - -", 3},
      {"8/8/8/K2pP2q/8/8/8/7k w - d6", 4},
      {"7k/8/8/1q2pP1K/8/8/8/8 w - e6", 4},
      {"r3k2r/8/8/8/3pPp2/8/8/R3K2R b KQkq e3", 3},
      {"4k3/8/8/2b5/8/4r3/3P4/r3K2R w K -", 3},
      // En passant that opens a diagonal to the own king through the captured pawn's square.
      {"4k3/5b2/8/3pP3/8/1K6/8/8 w - d6", 3},
  };
  move_test_mismatches = 0;
  for (const auto& c : cases) {
    set_position(c.fen);
    walk_tree_with_null_moves(c.depth, [&] { compare_move_tests(c.fen); });
  }
  std::mt19937 rng(20261223);
  for (int game = 0; game < 60; game++) {
    set_position(cases[game % 4].fen);
    for (int n = 0; n < 200; n++) {
      compare_move_tests("random game");
      if (!play_random_move([&](int count) { return (int)(rng() % count); })) break;
    }
  }
  EXPECT_EQ(move_test_mismatches, 0);
}
