// One user's engines sharing a directory, as two GUIs or a GUI and a tournament do: sessions that
// run at the same time and save the learned book at the same moment must each keep what they
// learned. Each session searches a position of its own, whose node must be in the final book.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "book/book.h"
#include "driver/driver.h"
#include "engine_process.h"
#include "engine_setup.h"
#include "position/fen.h"

namespace {

// Positions no two sessions share: kings on e1 and e8, a white pawn on ranks 2-7 (never where
// it would give check) and a black knight on the first or last rank, white to move.
std::vector<std::string> session_positions(int count) {
  std::vector<std::string> fens;
  for (int pawn = 8; pawn < 56 && (int)fens.size() < count; pawn++) {
    if (pawn == 51 || pawn == 53) continue;  // d7 and f7 check the black king
    for (int knight = 0; knight < 64 && (int)fens.size() < count; knight++) {
      if ((knight >= 8 && knight < 56) || knight == 4 || knight == 60) continue;
      char board[64];
      for (char& square : board) square = '.';
      board[4] = 'K';
      board[60] = 'k';
      board[pawn] = 'P';
      board[knight] = 'n';
      std::string fen;
      for (int rank = 7; rank >= 0; rank--) {
        int empty = 0;
        for (int file = 0; file < 8; file++) {
          const char man = board[rank * 8 + file];
          if (man == '.') {
            empty++;
            continue;
          }
          if (empty > 0) fen += (char)('0' + empty);
          empty = 0;
          fen += man;
        }
        if (empty > 0) fen += (char)('0' + empty);
        if (rank > 0) fen += '/';
      }
      fens.push_back(fen + " w - - 0 1");
    }
  }
  return fens;
}

// Sessions in waves of `together` engines started in one directory; each searches its own
// position, and only when all of a wave have moved are they told to quit, so that their saves
// overlap. VELMORA_SHARED_SESSIONS sets the number of sessions for a longer run.
TEST(SharedBook, OverlappingSessionsKeepEverySessionsLearning) {
  ASSERT_STRNE(VELMORA_EXE, "") << "the engine is not built";
  const char* wanted = getenv("VELMORA_SHARED_SESSIONS");
  const int sessions = wanted != nullptr && atoi(wanted) > 0 ? atoi(wanted) : 24;
  const int together = 8;
  const std::vector<std::string> fens = session_positions(sessions);
  ASSERT_EQ((int)fens.size(), sessions) << "not that many distinct positions";
  const std::string dir = make_engine_dir("shared-book");
  ASSERT_FALSE(dir.empty());

  int failed_sessions = 0;
  for (int first = 0; first < sessions; first += together) {
    const int last = std::min(sessions, first + together);
    std::vector<std::unique_ptr<EngineProcess>> engines;
    for (int i = first; i < last; i++) {
      engines.push_back(std::make_unique<EngineProcess>());
      EngineProcess& engine = *engines.back();
      ASSERT_TRUE(engine.start(dir));
      ASSERT_TRUE(engine.send("new\nforce\nsetboard " + fens[i] + "\nsd 2\ngo\n"));
    }
    for (auto& engine : engines) {
      if (!engine->wait_for_output("\nmove ", 0, 60000)) failed_sessions++;
    }
    for (auto& engine : engines) engine->send("quit\n");
    for (auto& engine : engines) {
      if (engine->finish(60000) != 0 || engine->err.find("# learned book") != std::string::npos) {
        failed_sessions++;
        ADD_FAILURE() << "a session failed: " << engine->err;
      }
    }
  }
  EXPECT_EQ(failed_sessions, 0);

  ensure_engine_ready();
  const std::string book = dir + "/learnch_p_100.dat";
  EXPECT_FALSE(load_learned_book(book.c_str())) << "damaged or missing learned book";
  EXPECT_EQ(learned_book_status, LEARNED_BOOK_READ);
  int lost = 0;
  for (const std::string& fen : fens) {
    ASSERT_EQ(read_fen(fen.c_str()), 1) << fen;
    if (find_book_node() == nullptr) lost++;
  }
  EXPECT_EQ(lost, 0) << "sessions whose searched position is missing from the book, of "
                     << sessions;
  ASSERT_EQ(read_fen(START_FEN), 1);
  remove_tree(dir);
}

}  // namespace
