// Fuzz-style protocol test: many random and mutated lines (position texts, move texts, commands,
// over-long lines, stray bytes) fed to the engine, which must stay alive and end with status 0 at
// the end of its input. Searches are few: the engine stays in force mode except in short blocks
// that set a one-second budget, search, and go back to force mode.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "engine_process.h"
#include "engine_setup.h"
#include "position/fen.h"
#include "position/movegen.h"
#include "position/notation.h"

namespace {

struct LineMaker {
  std::mt19937 rng;
  explicit LineMaker(uint32_t seed) : rng(seed) {}

  int below(int n) { return (int)(rng() % (uint32_t)n); }
  bool chance(int percent) { return below(100) < percent; }
  char pick(const char* chars) { return chars[below((int)strlen(chars))]; }

  std::string square() { return {(char)('a' + below(8)), (char)('1' + below(8))}; }

  std::string number() {
    static const char* const specials[] = {"0",
                                           "-1",
                                           "1",
                                           "2147483647",
                                           "2147483648",
                                           "-2147483648",
                                           "99999999999999999999",
                                           "-99999999999",
                                           "12abc",
                                           "x",
                                           "+5",
                                           "00000000000000000000000000007"};
    if (chance(40)) return specials[below(12)];
    return std::to_string((int)(rng() % 200000) - 1000);
  }

  std::string move_text() {
    switch (below(6)) {
      case 0: return "o-o";
      case 1: return "o-o-o";
      case 2: return square() + square() + pick("qrbnkpxQR#");
      case 3: return square() + square() + std::string(below(4), pick("q1 -"));
      default: return square() + square();
    }
  }

  // A board that read_fen may well accept: kings and a random army, occasionally an illegal
  // twist (pawns on the last ranks, extra kings, too many men).
  std::string board() {
    if (chance(25)) {
      std::string s;
      int n = below(300);
      for (int i = 0; i < n; i++) s += pick("pnbrqkPNBRQK1234567889/x ");
      return s;
    }
    char cells[64];
    for (int sq = 0; sq < 64; sq++) {
      bool last_rank = sq < 8 || sq >= 56;
      cells[sq] = chance(20) ? pick(last_rank ? "nbrqNBRQQq" : "pnbrqPNBRQppPPQQ") : '.';
    }
    cells[below(64)] = 'K';
    cells[below(64)] = 'k';
    if (chance(5)) cells[below(64)] = pick("Kk");
    if (chance(5)) cells[below(8)] = 'P';
    if (chance(5)) cells[56 + below(8)] = 'p';
    std::string s;
    for (int row = 0; row < 8; row++) {
      int empty = 0;
      for (int file = 0; file < 8; file++) {
        char c = cells[row * 8 + file];
        if (c == '.') {
          empty++;
          continue;
        }
        if (empty) s += (char)('0' + empty);
        empty = 0;
        s += c;
      }
      if (empty) s += (char)('0' + empty);
      if (row < 7) s += '/';
    }
    return s;
  }

  // The fields after the board come in order, each one only when the one before it is there.
  std::string position_text() {
    std::string s = board();
    if (chance(15)) return s;
    s += std::string(" ") +
         (chance(90) ? std::string(1, pick("wb")) : std::string(below(4), pick("wb-x")));
    if (chance(20)) return s;
    s += ' ';
    if (chance(30)) {
      s += "-";
    } else {
      int n = 1 + below(5);
      for (int i = 0; i < n; i++) s += pick(chance(90) ? "KQkq" : "KQkq-x");
    }
    if (chance(30)) return s;
    s += " " + (chance(30) ? square() : chance(80) ? "-" : std::string(below(6), pick("a3e6-9")));
    if (chance(50)) s += " 0 1";
    return s;
  }

  std::string command() {
    static const char* const words[] = {
        "st",       "time",      "score",    "force",  "undo",   "redo",  "new",
        "protover", "deb",       "setboard", "xboard", "level",  "otim",  "post",
        "nopost",   "accepted",  "hard",     "random", "result", "Quit",  "quitx",
        "ST",       "st\t",      "undo\r",   "?",      ".",      "ping",  "sd",
        "usermove", "playother", "remove",   "draw",   "exit",   "option"};
    std::string s = words[below(34)];
    int args = below(4);
    for (int i = 0; i < args; i++) s += " " + (chance(70) ? number() : move_text());
    return s;
  }

  std::string mutate(std::string s) {
    int edits = 1 + below(4);
    for (int e = 0; e < edits; e++) {
      size_t at = s.empty() ? 0 : (size_t)below((int)s.size());
      switch (below(5)) {
        case 0:
          if (!s.empty()) s[at] = (char)(1 + below(255));
          break;
        case 1: s.insert(at, 1, (char)pick(" \t\r\n\x7f\xff\x80/-0")); break;
        case 2:
          if (!s.empty()) s.erase(at, 1);
          break;
        case 3: s.insert(at, s.substr(at, (size_t)below(40))); break;
        default: s.insert(at, 1, '\0'); break;
      }
    }
    return s;
  }

  std::string long_line() {
    std::string s;
    int n = 900 + below(3000);
    while ((int)s.size() < n) s += chance(50) ? move_text() + " " : position_text() + " ";
    return chance(50) ? "setboard " + s : s;
  }

  // A stretch of real play in force mode, moves found by the engine's own move generator.
  std::string playout() {
    std::string s = "new\nforce\n";
    read_fen(START_FEN);
    int plies = below(120);
    for (int i = 0; i < plies; i++) {
      generate_legal_moves();
      int n = ply_list_start[1] - ply_list_start[0];
      if (n == 0) break;
      Move m = move_list[ply_list_start[0] + below(n)];
      char text[8];
      s += ::move_text(m, text);
      s += '\n';
      play_game_move(m);
      if (chance(5)) s += chance(50) ? "undo\nredo\n" : "score\n";
    }
    read_fen(START_FEN);
    return s;
  }
};

// The first token of every piece the engine's line reader will hand to the loop.
std::vector<std::string> first_tokens(const std::string& text) {
  std::vector<std::string> tokens;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && end - pos < (size_t)LINE_READ_LIMIT - 1 && text[end] != '\n') end++;
    if (end < text.size() && text[end] == '\n') end++;
    std::string piece = text.substr(pos, end - pos);
    piece = piece.substr(0, piece.find('\0'));
    size_t a = piece.find_first_not_of(" \n");
    if (a != std::string::npos)
      tokens.push_back(piece.substr(a, piece.find_first_of(" \n", a) - a));
    pos = end;
  }
  return tokens;
}

// Whether one of the pieces of a line leaves force mode.
bool leaves_force_mode(const std::string& line) {
  for (const std::string& t : first_tokens(line))
    if (t == "new" || t == "playother") return true;
  return false;
}

// Lines of random content never search and never quit; those words appear only where the
// generator puts them on purpose.
bool harmless(const std::string& line) {
  for (const std::string& t : first_tokens(line))
    if (t == "go" || t == "quit") return false;
  return true;
}

std::string fuzz_input(uint32_t seed, int lines) {
  LineMaker make(seed);
  std::string in = "force\n";
  int searches = 0;
  for (int i = 0; i < lines; i++) {
    std::string line;
    int kind = make.below(100);
    if (kind < 3) {
      in += make.playout();
      continue;
    }
    if (kind < 4 && searches < 8) {
      // A search in whatever position the junk has left, then perhaps a reply to a move.
      searches++;
      in += "st 1\ngo\n";
      if (make.chance(50)) in += make.move_text() + "\n";
      in += "force\n";
      continue;
    }
    if (kind < 25) line = "setboard " + make.position_text();
    else if (kind < 45) line = make.move_text();
    else if (kind < 65) line = make.command();
    else if (kind < 90) {
      const std::string bases[] = {
          "setboard " + make.position_text(), make.move_text(), make.command(),
          "setboard rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3"};
      line = make.mutate(bases[make.below(4)]);
    } else if (kind < 95) line = make.long_line();
    else line = std::string((size_t)make.below(30), make.pick(" \t\r"));
    line += '\n';
    if (!harmless(line)) continue;
    in += line;
    // "new" and "playother" leave force mode: back into it before the next move text.
    if (leaves_force_mode(line)) in += "force\n";
  }
  return in;
}

TEST(Fuzz, TokenFilterSeesWhatTheLineReaderSees) {
  EXPECT_FALSE(harmless("go\n"));
  EXPECT_FALSE(harmless("  quit now\n"));
  EXPECT_FALSE(harmless("x\ngo\n"));
  EXPECT_FALSE(harmless(std::string(1022, 'a') + "go\n"));  // the second piece starts with go
  EXPECT_TRUE(harmless(std::string(1021, 'a') + "go\n"));
  EXPECT_TRUE(harmless(std::string("x\0go\n", 5)));
  EXPECT_TRUE(harmless("go\t\n"));
}

TEST(Fuzz, RandomAndMutatedLinesNeverBringTheEngineDown) {
  ASSERT_STRNE(VELMORA_EXE, "") << "the engine is not built";
  ensure_engine_ready();
  for (uint32_t seed : {20261222u, 7u, 1234567u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::string dir = make_engine_dir("fuzz");
    ASSERT_FALSE(dir.empty());
    std::string input = fuzz_input(seed, 1500);
    SessionResult r = run_session(dir, input, 600000);
    EXPECT_EQ(r.exit_code, 0) << r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos);
    EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos);
    for (const std::string& line : split_lines(r.out)) {
      if (line.rfind("move", 0) == 0) {
        EXPECT_TRUE(line.size() >= 9 && line.size() <= 12) << line;
      }
    }
    if (testing::Test::HasFailure()) {
      write_file(dir + "/fuzz_input.txt", input);
      ADD_FAILURE() << "input kept in " << dir << "/fuzz_input.txt";
      break;
    }
    remove_tree(dir);
  }
}

}  // namespace
