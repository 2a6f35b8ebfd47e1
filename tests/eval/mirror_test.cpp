// A position and its colour-mirrored twin score the same whenever both sides have equally many
// pawns. The positions come from seeded random play from the start, biased towards captures so
// that the material varies down to bare endings.

#include <random>
#include <string>

#include "eval_test_util.h"
#include "position/makemove.h"
#include "position/movegen.h"

// Position text of the current board, side to move and castling rights.
static std::string board_text() {
  static const char letters[2][8] = {{' ', 'P', 'N', 'B', 'R', 'Q', 'K', ' '},
                                     {' ', 'p', 'n', 'b', 'r', 'q', 'k', ' '}};
  std::string text;
  for (int row = 0; row < 8; row++) {
    int run = 0;
    for (int file = 0; file < 8; file++) {
      int sq = row * 8 + file;
      if (board_color[sq] == EMPTY) {
        run++;
        continue;
      }
      if (run) text += (char)('0' + run);
      run = 0;
      text += letters[board_color[sq]][board_piece[sq]];
    }
    if (run) text += (char)('0' + run);
    if (row < 7) text += '/';
  }
  text += side_to_move == WHITE ? " w " : " b ";
  std::string rights;
  if (castle_rights & CASTLE_WK) rights += 'K';
  if (castle_rights & CASTLE_WQ) rights += 'Q';
  if (castle_rights & CASTLE_BK) rights += 'k';
  if (castle_rights & CASTLE_BQ) rights += 'q';
  text += rights.empty() ? "-" : rights;
  return text;
}

// The colour-mirrored text: ranks in reverse order, colours, side to move and rights exchanged.
static std::string mirrored_text(const std::string& text) {
  size_t space = text.find(' ');
  std::string board = text.substr(0, space);
  std::string rest = text.substr(space + 1);
  std::string ranks[8];
  int r = 0;
  for (char c : board) {
    if (c == '/') r++;
    else ranks[r] += c;
  }
  auto swap_case = [](std::string s) {
    for (char& c : s) {
      if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
      else if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    }
    return s;
  };
  std::string out;
  for (int i = 7; i >= 0; i--) {
    out += swap_case(ranks[i]);
    if (i > 0) out += '/';
  }
  out += rest[0] == 'w' ? " b " : " w ";
  out += swap_case(rest.substr(2));
  return out;
}

TEST(MirrorProperty, MirroredTwinsWithEqualPawnsScoreTheSame) {
  init_engine_tables();
  std::mt19937 rng(20261222);
  int compared = 0;
  int endings = 0;
  int pawnless = 0;
  int middlegames = 0;
  for (int game = 0; game < 120; game++) {
    ASSERT_EQ(read_fen(START_FEN), 1);
    search_ply = 0;
    for (int ply = 0; ply < 300; ply++) {
      if (!generate_legal_moves()) break;
      int first = ply_list_start[0];
      int count = ply_list_start[1] - first;
      if (count == 0) break;
      // Prefer captures in most games, more strongly in some, so that material comes off at
      // different speeds.
      int captures[256];
      int n_captures = 0;
      for (int i = 0; i < count && n_captures < 256; i++)
        if (move_list[first + i] & MOVE_CAPTURE) captures[n_captures++] = first + i;
      Move move;
      if (n_captures > 0 && (int)(rng() % 8) < game % 8)
        move = move_list[captures[rng() % n_captures]];
      else move = move_list[first + rng() % count];
      make_move(move);
      search_ply = 0;
      game_ply++;
      game_ply_max = game_ply;
      if (ply % 3 != 0) continue;

      std::string text = board_text();
      std::string twin = mirrored_text(text);
      ASSERT_EQ(read_fen(text.c_str()), 1) << text;
      int men = 0;
      for (int t = PAWN; t <= QUEEN; t++) men += piece_count[WHITE][t] + piece_count[BLACK][t];
      bool equal_pawns = piece_count[WHITE][PAWN] == piece_count[BLACK][PAWN];
      if (!equal_pawns) {
        ASSERT_EQ(read_fen(text.c_str()), 1);
        continue;
      }
      int score = full_score();
      ASSERT_EQ(read_fen(twin.c_str()), 1) << twin;
      int twin_score = full_score();
      EXPECT_EQ(score, twin_score) << text << "  |  " << twin;
      compared++;
      if (men <= 6) endings++;
      if (men >= 20) middlegames++;
      if (piece_count[WHITE][PAWN] == 0) pawnless++;
      // Go on playing from the original position (set up again from its text).
      ASSERT_EQ(read_fen(text.c_str()), 1);
      search_ply = 0;
      if (score != twin_score) return;
    }
  }
  // The sample must reach the kinds of position the property is about.
  EXPECT_GE(compared, 500);
  EXPECT_GE(endings, 50);
  EXPECT_GE(pawnless, 10);
  EXPECT_GE(middlegames, 200);
}
