// The consistency walk: each derived form, put out of step with the board on its own, is named,
// and in builds with the checks on a make_move over a damaged position stops the process at once.
#include <functional>

#include "test_support.h"

namespace {

// Both sides with pawns, pieces and castling rights, white to move.
const char* const CHECK_FEN = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";

}  // namespace

TEST(PositionFault, NamesEachFormOutOfStep) {
  struct Case {
    const char* expected;
    std::function<void()> damage;
    const char* fen = CHECK_FEN;
  } cases[] = {
      {"board_piece out of range", [] { board_piece[sq("e4")] = 7; }},
      {"empty marks disagree", [] { board_color[sq("e4")] = EMPTY; }},
      {"board_color out of range", [] { board_color[sq("e4")] = 3; }},
      {"board_slot", [] { board_slot[sq("e4")] ^= 1; }},
      {"slot beyond the piece list bounds", [] { piece_list_bounds[2] = 0; }},
      {"piece_square", [] { piece_square[31] = sq("e3"); }, "4k3/8/8/8/8/8/8/4K3 w - -"},
      {"piece_count", [] { piece_count[BLACK][QUEEN]++; }},
      {"material", [] { material[WHITE] -= 100; }},
      {"pawn_file_count", [] { pawn_file_count[WHITE][4]--; }},
      {"pawn_rank_count", [] { pawn_rank_count[BLACK][6]++; }},
      {"pawn_bb", [] { pawn_bb[BLACK] ^= squares("h3"); }},
      {"side_bb", [] { side_bb[WHITE] ^= squares("e3"); }},
      {"type_bb", [] { type_bb[KNIGHT] ^= squares("e5 c3"); }},
      {"king_square", [] { king_square[WHITE] = sq("f1"); }},
      {"side_to_move out of range",
       [] {
         side_to_move = 2;
         side_waiting = -1;
       }},
      {"side_waiting", [] { side_waiting = WHITE; }},
      {"castle_rights out of range", [] { castle_rights |= 16; }},
      {"game record bounds", [] { game_ply = 3; }},
      {"game record bounds", [] { game_ply = game_ply_max = MAX_GAME_MOVES + 1; }},
      {"search_ply out of range", [] { search_ply = -1; }},
      {"hash_key", [] { hash_key ^= zobrist[WHITE][PAWN][sq("a2")]; }},
      // A null move on the search line must show in the key.
      {"hash_key", [] { search_ply = 1; }},
  };
  for (const Case& c : cases) {
    set_position(c.fen);
    ASSERT_STREQ(position_fault(), nullptr);
    c.damage();
    EXPECT_STREQ(position_fault(), c.expected);
  }
  set_position(CHECK_FEN);
}

TEST(PositionFault, NullMovesOnTheLineAndATakenKingAreConsistent) {
  set_position(CHECK_FEN);
  make_move(NULL_MOVE);
  make_move(legal_move("e8g8"));
  make_move(NULL_MOVE);
  EXPECT_STREQ(position_fault(), nullptr);
  unmake_move(NULL_MOVE);
  EXPECT_STREQ(position_fault(), nullptr);
  // make_move allows taking a king, which the generator never plays.
  set_position("4k3/8/8/8/8/8/8/4R1K1 w - -");
  make_move(make_move_word(sq("e8"), sq("e1"), ROOK, MOVE_CAPTURE));
  EXPECT_STREQ(position_fault(), nullptr);
  search_ply = 0;
}

#ifdef VELMORA_CHECKS
TEST(PositionFaultDeathTest, MakeUnmakeAndAssertStopTheProcess) {
  EXPECT_DEATH(
      {
        set_position(START_FEN);
        material[BLACK] += 1;
        make_move(legal_move("e2e4"));
      },
      "makemove\\.h:[0-9]+: material");
  EXPECT_DEATH(
      {
        set_position(START_FEN);
        const Move m = legal_move("g1f3");
        make_move(m);
        pawn_bb[WHITE] = 0;
        unmake_move(m);
      },
      "makemove\\.h:[0-9]+: pawn_bb");
  EXPECT_DEATH(ENGINE_ASSERT(side_to_move == EMPTY),
               "check_test\\.cpp:[0-9]+: side_to_move == EMPTY");
}
#endif

#ifdef VELMORA_CHECKS
// The fast functions compare themselves with their references where they are called: each
// damage below leads one of them astray while the reference still sees the board, and the
// call that follows stops the process with the check that failed.
TEST(SelfCheckDeathTest, FastFunctionsStopWhereTheyLeaveTheirReference) {
  const struct {
    const char* fen;
    std::function<void()> damage_and_call;
    const char* report;
  } cases[] = {
      // The rook gone from the bitboards only: the bitboard attack test no longer sees it.
      {"4k3/8/8/8/8/8/8/R5K1 w - -",
       [] {
         type_bb[ROOK] ^= squares("a1");
         square_attacked_by(sq("a8"), WHITE);
       },
       "attack\\.h:[0-9]+: .*square_attacked_reference"},
      // A knight's first jump gone from the square lists: the ray reference still makes it.
      {START_FEN,
       [] {
         jump_squares[WHITE][0][sq("b1")][0] = -1;
         generate_moves();
       },
       "generate_moves differs from its reference"},
      // The check of Re1 missed by the move test once the lines through the king's square are
      // gone from its table; the side test on the board still finds it.
      {"4k3/8/8/8/8/8/8/R5K1 w - -",
       [] {
         const Move m = legal_move("a1e1");
         make_move(m);
         rook_lines_bb[sq("e8")] = bishop_lines_bb[sq("e8")] = 0;
         move_gives_check(m);
       },
       "attack\\.h:[0-9]+: .*move_gives_check_reference"},
  };
  for (const auto& c : cases) {
    EXPECT_DEATH(
        {
          set_position(c.fen);
          c.damage_and_call();
        },
        c.report)
        << c.fen;
  }
}
#endif
