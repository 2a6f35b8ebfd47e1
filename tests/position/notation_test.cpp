// Coordinate notation: parsing against the legal list, and writing move words.
#include <string>

#include "test_support.h"

namespace {

// Eight characters are enough: the longest text here is a promotion such as a7a8q, five characters
// and the terminator. Returning std::string copies the text out before buf goes out of scope.
std::string text_of(Move m) {
  char buf[8];
  return move_text(m, buf);
}

}  // namespace

// Squares count from a8 = 0 along each rank to h1 = 63, and make_move_word takes the target first,
// so e2e4 is (36, 52). Rook and bishop promotions must parse although the generator lists only
// queen and knight. A missing or unknown fifth letter means queen, its case does not matter, and
// later characters are ignored, so e7e8nq gives a knight. Castling words must match whole and in
// lower case, and take their side from the side to move.
TEST(Notation, ParseMove) {
  struct Case {
    const char* fen;
    const char* text;
    Move expected;  // 0: refused
  } cases[] = {
      {START_FEN, "e2e4", make_move_word(36, 52, PAWN, 0)},
      {START_FEN, "g1f3", make_move_word(45, 62, KNIGHT, 0)},
      {START_FEN, "e2e4xyz", make_move_word(36, 52, PAWN, 0)},  // the rest is ignored
      {START_FEN, "e2e5", 0},
      {START_FEN, "e7e5", 0},  // not the side to move
      {START_FEN, "O-O", 0},
      {START_FEN, "o-o", 0},
      {START_FEN, "e2", 0},
      {START_FEN, "e2e", 0},
      {START_FEN, "", 0},
      {START_FEN, "i2i4", 0},
      {START_FEN, "E2E4", 0},
      {"4k3/4P3/8/8/8/8/8/K7 w - -", "e7e8", 0},  // e8 is not empty
      {"k7/4P3/8/8/8/8/8/K7 w - -", "e7e8", make_move_word(4, 12, QUEEN, MOVE_PROMOTION)},
      {"k7/4P3/8/8/8/8/8/K7 w - -", "e7e8q", make_move_word(4, 12, QUEEN, MOVE_PROMOTION)},
      {"k7/4P3/8/8/8/8/8/K7 w - -", "e7e8n", make_move_word(4, 12, KNIGHT, MOVE_PROMOTION)},
      {"k7/4P3/8/8/8/8/8/K7 w - -", "e7e8R", make_move_word(4, 12, ROOK, MOVE_PROMOTION)},
      {"k7/4P3/8/8/8/8/8/K7 w - -", "e7e8b", make_move_word(4, 12, BISHOP, MOVE_PROMOTION)},
      {"k7/4P3/8/8/8/8/8/K7 w - -", "e7e8k", make_move_word(4, 12, QUEEN, MOVE_PROMOTION)},
      {"k7/4P3/8/8/8/8/8/K7 w - -", "e7e8x", make_move_word(4, 12, QUEEN, MOVE_PROMOTION)},
      {"k7/4P3/8/8/8/8/8/K7 w - -", "e7e8a", make_move_word(4, 12, QUEEN, MOVE_PROMOTION)},
      {"k7/4P3/8/8/8/8/8/K7 w - -", "e7e8nq", make_move_word(4, 12, KNIGHT, MOVE_PROMOTION)},
      {"2rk4/1P6/8/8/8/8/8/K7 w - -", "b7c8r",
       make_move_word(2, 9, ROOK, MOVE_PROMOTION | MOVE_CAPTURE)},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "o-o", WHITE_CASTLE_SHORT},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1g1", WHITE_CASTLE_SHORT},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "o-o-o", WHITE_CASTLE_LONG},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "o-o", BLACK_CASTLE_SHORT},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "o-o-o", BLACK_CASTLE_LONG},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "O-O-O", 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "o-o-o-o", 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "0-0", 0},
      {"r4rk1/8/8/8/8/8/8/R3K2R w KQ -", "o-o", 0},  // f1 attacked
      {"r4rk1/8/8/8/8/8/8/R3K2R w KQ -", "e1g1", 0},
      {"r4rk1/8/8/8/8/8/8/R3K2R w KQ -", "o-o-o", WHITE_CASTLE_LONG},
      {"4k3/8/8/8/8/8/8/4R1K1 w - -", "e1e8", 0},  // a position the generator refuses
      {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6", "e5d6",
       make_move_word(19, 28, PAWN, MOVE_CAPTURE | MOVE_EN_PASSANT)},
  };
  for (const Case& c : cases) {
    set_position(c.fen);
    // A marker unlike every expected word: a refused text must leave the caller's move untouched,
    // which a start value of 0 would not show so clearly.
    Move out = 0xDEADBEEFu;
    const int ok = parse_move(c.text, &out);
    EXPECT_EQ(ok, c.expected != 0 ? 1 : 0) << c.fen << " " << c.text;
    EXPECT_EQ(out, c.expected != 0 ? c.expected : 0xDEADBEEFu) << c.fen << " " << c.text;
    // Whatever the parser does to test legality, it must come back to the ply it started from,
    // after a refusal too.
    EXPECT_EQ(search_ply, 0);
  }
  Move out = 0;
  EXPECT_EQ(parse_move(nullptr, &out), 0);
}

TEST(Notation, ParsedUnderPromotionPlaysLikeAnyMove) {
  set_position("k7/4P3/8/8/8/8/8/K7 w - -");
  static PositionState before;
  // Taken before parsing, so the final comparison also catches a parser that changes the position.
  before = position_state;
  Move m = 0;
  // A refusal has to stop the test here, since m would still be 0 and the steps below would play
  // that instead of a promotion.
  ASSERT_EQ(parse_move("e7e8r", &m), 1);
  make_move(m);
  EXPECT_EQ(board_piece[4], ROOK);
  // White starts with no rook, so the one counted can only be the promoted pawn.
  EXPECT_EQ(piece_count[WHITE][ROOK], 1);
  EXPECT_STREQ(position_fault(), nullptr);
  unmake_move(m);
  EXPECT_EQ(memcmp(&before, &position_state, sizeof before), 0);
}

// The words are built by hand and no position is set up, so they need not be legal moves.
TEST(Notation, MoveText) {
  EXPECT_EQ(text_of(WHITE_CASTLE_SHORT), "e1g1");
  EXPECT_EQ(text_of(WHITE_CASTLE_LONG), "e1c1");
  EXPECT_EQ(text_of(BLACK_CASTLE_LONG), "e8c8");
  EXPECT_EQ(text_of(make_move_word(2, 11, KNIGHT, MOVE_PROMOTION | MOVE_CAPTURE)), "d7c8n");
  EXPECT_EQ(text_of(make_move_word(60, 52, QUEEN, MOVE_PROMOTION)), "e2e1q");
  EXPECT_EQ(text_of(make_move_word(0, 8, ROOK, MOVE_PROMOTION)), "a7a8r");
  EXPECT_EQ(text_of(make_move_word(0, 8, BISHOP, MOVE_PROMOTION)), "a7a8b");
  EXPECT_EQ(text_of(make_move_word(36, 52, PAWN, 0)), "e2e4");
  // Without the promotion flag the piece field adds no letter, even for a queen.
  EXPECT_EQ(text_of(make_move_word(63, 0, QUEEN, MOVE_CAPTURE)), "a8h1");
  // A word with a piece field beyond the king stays four characters.
  EXPECT_EQ(text_of(make_move_word(0, 8, 7, MOVE_PROMOTION)), "a7a8");
  // Every square name round-trips through the parser's reading of square names.
  for (int from = 0; from < 64; from++) {
    // Pairing from with 63 - from uses each square once as origin and once as target; from = 0
    // gives a8h1.
    const std::string t = text_of(make_move_word(63 - from, from, KNIGHT, 0));
    EXPECT_EQ(t, std::string(square_name[from]) + square_name[63 - from]);
  }
}
