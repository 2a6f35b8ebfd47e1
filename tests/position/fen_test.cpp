// Position text: what the reader accepts and refuses, and the writer's identity text.
#include <string>

#include "test_support.h"

namespace {

// Plays a move as the driver does with a game move.
void play_game_move(const char* text) {
  const Move m = legal_move(text);
  make_move(m);
  search_ply = 0;
  game_ply++;
  game_ply_max = game_ply;
}

std::string fen_now() {
  char buf[FEN_BUFFER_SIZE];
  write_fen(buf);
  return buf;
}

const std::string START = START_FEN;

}  // namespace

TEST(ReadFen, AcceptedTexts) {
  struct Case {
    const char* text;
    int side, rights, ep;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", WHITE, 15, 0},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", WHITE, 0, 0},  // board alone
      {"4k3/8/8/8/8/8/8/4K3 - -", WHITE, 0, 0},                      // "-" leaves white to move
      {"4k3/8/8/8/8/8/8/4K3 b KKQ", BLACK, 3, 0},                    // letters may repeat
      {"4k3/8/8/8/8/8/8/4K3 b qk", BLACK, 12, 0},
      {"4k3/8/8/8/8/8/8/4K3 w KQkqKQkqKK", WHITE, 15, 0},  // longer than four letters
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3", BLACK, 15, 44},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", BLACK, 15, 44},
      {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6xyz", WHITE, 15, 19},
      {"\n 4k3/8/8/8/8/8/8/4K3   b\n-  -\n", BLACK, 0, 0},  // spaces and newlines separate
  };
  for (const Case& c : cases) {
    set_position(START_FEN);
    ASSERT_EQ(read_fen(c.text), 1) << c.text;
    EXPECT_EQ(side_to_move, c.side) << c.text;
    EXPECT_EQ(side_waiting, 1 - c.side) << c.text;
    EXPECT_EQ(castle_rights, c.rights) << c.text;
    EXPECT_EQ(ep_square, c.ep) << c.text;
    EXPECT_STREQ(position_fault(), nullptr) << c.text;
  }
}

TEST(ReadFen, SquaresRunOnFromA8ToH1) {
  // Rank boundaries play no part: a surplus continues on the next rank.
  set_position("4k38/8/8/8/8/8/4K3 w");
  const uint64_t key = hash_key;
  EXPECT_EQ(fen_now(), "4k3/8/8/8/8/8/8/4K3 w");
  set_position("4k3/8/8/8/8/8/8/4K3 w");
  EXPECT_EQ(hash_key, key);
  // Slashes are ignored wherever they stand.
  set_position("4k3////8/8/8/8/8/8/4K3/");
  EXPECT_EQ(hash_key, key);
}

TEST(ReadFen, AcceptsTheLongestTextAndRefusesLonger) {
  init_position_tables();
  std::string text = START + " ";
  text += std::string(263 - text.size() - 1, ' ') + "0";
  ASSERT_EQ(text.size(), 263u);
  EXPECT_EQ(read_fen(text.c_str()), 1);
  text.insert(text.size() - 1, " ");
  EXPECT_EQ(read_fen(text.c_str()), 0);
  // A castling token may fill the rest of the buffer; every letter counts, however often.
  text = "4k3/8/8/8/8/8/8/4K3 b ";
  text += std::string(263 - text.size() - 1, 'K') + "q";
  ASSERT_EQ(text.size(), 263u);
  ASSERT_EQ(read_fen(text.c_str()), 1);
  EXPECT_EQ(castle_rights, CASTLE_WK | CASTLE_BQ);
  EXPECT_EQ(side_to_move, BLACK);
}

TEST(ReadFen, RefusalsLeaveTheBlockUnchanged) {
  const std::string long_tail(300, ' ');
  const std::string refused[] = {
      "",
      "   \n ",
      "8/8/8/8/8/8/8/8 w",                    // no kings
      "4k3/8/8/8/8/8/8/8 w",                  // no white king
      "4k3/8/8/8/8/8/8/3KK3 w",               // two white kings
      "4k3/8/8/8/PPPPPPPP/PPPPPPPP/8/4K3 w",  // seventeen white men
      "4k3/8/8/8/8/8/8/4K2x w",               // character outside the table
      "4k3/9/8/8/8/8/4K3 w",                  // 9 is no digit of the table
      "4k3/8/8/8/8/8/8/4K3N",                 // a man beyond h1
      "4k3/8/8/8/8/8/8/4K38p",
      "P3k3/8/8/8/8/8/8/4K3 w",  // white pawn on rank 8
      "4k3/8/8/8/8/8/8/p3K3 b",  // black pawn on rank 1
      "4k3/8/8/8/8/8/8/4K3 x",
      "4k3/8/8/8/8/8/8/4K3 wb",  // side token longer than one
      "4k3/8/8/8/8/8/8/4K3 " + std::string(200, 'w'),
      "4k3/8/8/8/8/8/8/4K3 w -K",
      "4k3/8/8/8/8/8/8/4K3 w KQx",
      "4k3/8/8/8/8/8/8/4K3 w " + std::string(200, 'K') + "-",  // a dash inside a long token
      "4k3/8/8/8/8/8/8/4K3 w - e",                             // names no square
      "4k3/8/8/8/8/8/8/4K3 w - i3",
      "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e6",    // wrong rank for black
      "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq d3",    // no white pawn on d4
      "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e3",    // wrong rank for white
      "rnbqkbnr/pppppppp/8/8/4P3/4N3/PPPP1PPP/RNBQKBNR b KQkq e3",  // target occupied
      "rnbqkbnr/pppppppp/8/8/4P3/8/PPPPPPPP/RNBQKBN1 b KQkq e3",    // origin occupied
      START + long_tail + "0",                                      // longer than 263 characters
      std::string(400, '1') + "k6K",
  };
  for (const std::string& text : refused) {
    set_position("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq -");
    play_game_move("d2d4");
    play_game_move("d7d5");
    game_ply_max = 2;
    learned_this_game = 1;
    resign_stage = 2;
    static PositionState before;
    before = position_state;
    EXPECT_EQ(read_fen(text.c_str()), 0) << '"' << text << '"';
    EXPECT_EQ(memcmp(&before, &position_state, sizeof before), 0) << '"' << text << '"';
  }
  EXPECT_EQ(read_fen(nullptr), 0);
}

TEST(ReadFen, SetUpClearsTheGameRecord) {
  set_position(START_FEN);
  play_game_move("e2e4");
  play_game_move("e7e5");
  play_game_move("e1e2");
  ASSERT_EQ(read_fen(START_FEN), 1);
  static PositionState fresh;
  fresh = position_state;
  EXPECT_EQ(game_ply, 0);
  EXPECT_EQ(move_history[0] | move_history[1] | move_history[2], 0u);
  EXPECT_EQ(key_history[0] | key_history[2], 0u);
  EXPECT_EQ(undo_stack[2].rights_before, 0);
  ASSERT_EQ(read_fen(START_FEN), 1);
  EXPECT_EQ(memcmp(&fresh, &position_state, sizeof fresh), 0);
}

TEST(WriteFen, IdentityTexts) {
  set_position(START_FEN);
  EXPECT_EQ(fen_now(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w QKqk");
  play_game_move("e2e4");
  EXPECT_EQ(fen_now(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b QKqk e1");
  play_game_move("e7e5");
  EXPECT_EQ(fen_now(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w QKqk e8");
  play_game_move("g1f3");
  EXPECT_EQ(fen_now(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b QKqk");

  // The text's en-passant square is not written; only the last move decides the field.
  set_position("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
  EXPECT_EQ(fen_now(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b QKqk");

  // No rights and no pawn move: the text ends right after the side.
  set_position("4k3/8/8/8/8/8/4P3/4K3 b - -");
  EXPECT_EQ(fen_now(), "4k3/8/8/8/8/8/4P3/4K3 b");
  // No rights but a pawn move last: a dash, then the square.
  set_position("4k3/8/8/8/8/8/4P3/4K3 w - -");
  play_game_move("e2e4");
  EXPECT_EQ(fen_now(), "4k3/8/8/8/4P3/8/8/4K3 b - e1");

  // A pawn that leaves its own back rank has no square behind it to name.
  set_position("4k3/8/8/8/8/8/8/P3K3 w - -");
  play_game_move("a1a2");
  EXPECT_EQ(fen_now(), "4k3/8/8/8/8/8/P7/4K3 b");
  set_position("p3k3/8/8/8/8/8/8/4K3 b - -");
  play_game_move("a8a7");
  EXPECT_EQ(fen_now(), "4k3/p7/8/8/8/8/8/4K3 w");

  // A right is written only with the king at home and the rook in its corner.
  set_position("r3k3/8/8/8/8/8/8/4K2R w KQkq -");
  EXPECT_EQ(fen_now(), "r3k3/8/8/8/8/8/8/4K2R w Kq");
  set_position("r3k2r/8/8/8/8/8/8/R2K3R b KQkq -");
  EXPECT_EQ(fen_now(), "r3k2r/8/8/8/8/8/8/R2K3R b qk");

  // The longest board fits the buffer: 71 characters plus the other fields.
  set_position("k1n1b1r1/1p1p1p1p/p1p1p1p1/1q1r1b1n/Q1R1B1N1/1P1P1P1P/P1P1P1P1/1K1N1B1R w");
  EXPECT_EQ(fen_now().size(), 73u);
}

TEST(ReadFen, MutatedTextsAreAcceptedWholeOrRefusedWhole) {
  // Texts cut, spliced and sprinkled with random characters: an accepted one must give a
  // consistent position whose moves can be generated and played; a refused one must change
  // nothing.
  const std::string seeds[] = {
      START,
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
      "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6",
      "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - -",
  };
  const char alphabet[] = "pnbrqkPNBRQK12345678/ wb-KQkqabcdefgh36x9\n";
  uint32_t state = 12345;
  auto next = [&state](uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  };
  static PositionState before;
  int accepted = 0;
  for (int round = 0; round < 4000; round++) {
    std::string text = seeds[next(4)];
    const int edits = 1 + (int)next(4);
    for (int e = 0; e < edits; e++) {
      const size_t at = next((uint32_t)text.size() + 1);
      switch (next(4)) {
        case 0: text.insert(at, 1, alphabet[next(sizeof alphabet - 1)]); break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        case 2:
          if (at < text.size()) text[at] = alphabet[next(sizeof alphabet - 1)];
          break;
        default: text.insert(at, seeds[next(4)].substr(0, next(40))); break;
      }
    }
    set_position(START_FEN);
    before = position_state;
    if (read_fen(text.c_str())) {
      accepted++;
      ASSERT_STREQ(position_fault(), nullptr) << text;
      char buf[FEN_BUFFER_SIZE];
      write_fen(buf);
      ASSERT_LE(strlen(buf), 81u);
      if (generate_legal_moves()) {
        for (int i = ply_list_start[0]; i < ply_list_start[1]; i++) {
          make_move(move_list[i]);
          generate_moves();
          unmake_move(move_list[i]);
        }
      }
      ASSERT_STREQ(position_fault(), nullptr) << text;
    } else {
      ASSERT_EQ(memcmp(&before, &position_state, sizeof before), 0) << text;
    }
  }
  // Both outcomes occur often enough for the test to mean something.
  EXPECT_GT(accepted, 200);
  EXPECT_LT(accepted, 3800);
}
