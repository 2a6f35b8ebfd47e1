// Protocol tests: the built engine driven through pipes as a GUI drives it, each run in a scratch
// directory of its own (the about file, the learned book and the log land there).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "engine_process.h"
#include "engine_setup.h"
#include "position/fen.h"
#include "position/movegen.h"
#include "position/notation.h"

namespace {

const std::string FEATURES = feature_lines();

// A scratch directory with the engine linked in and its about file already written, so that
// standard output starts with the feature lines.
class Protocol : public testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    ASSERT_STRNE(VELMORA_EXE, "") << "the engine is not built";
    dir = make_engine_dir("protocol");
    ASSERT_FALSE(dir.empty());
    write_file(dir + "/readme_2_11", ABOUT_BANNER);
  }
  void TearDown() override { remove_tree(dir); }

  SessionResult run(const std::string& input) {
    SessionResult r = run_session(dir, input);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r;
  }

  // A session in steps, as a GUI holds one: each step is sent with a "ping" behind it, and the
  // next goes out once its "pong" is back, so no line reaches the engine while it still thinks
  // about an earlier one (a line that comes during a search may end it).
  SessionResult run_in_steps(const std::vector<std::string>& steps) {
    EngineProcess engine;
    EXPECT_TRUE(engine.start(dir));
    for (size_t k = 0; k < steps.size(); k++) {
      const std::string pong = "pong " + std::to_string(k) + "\n";
      EXPECT_TRUE(engine.send(steps[k] + "ping " + std::to_string(k) + "\n"));
      EXPECT_TRUE(engine.wait_for_output(pong, 0, 60000)) << steps[k];
    }
    SessionResult r;
    r.exit_code = engine.finish(60000);
    EXPECT_EQ(r.exit_code, 0) << engine.err;
    r.err = engine.err;
    // Without the pongs the output is what a session without pings would give.
    for (const std::string& line : split_lines(engine.out))
      if (line.rfind("pong ", 0) != 0) r.out += line + "\n";
    return r;
  }
};

// Standard output after the feature lines.
std::string after_features(const std::string& out) {
  EXPECT_EQ(out.substr(0, FEATURES.size()), FEATURES);
  return out.size() >= FEATURES.size() ? out.substr(FEATURES.size()) : "";
}

// The score line before a reply is a comment: "# " and the score.
bool is_score_line(const std::string& line) {
  if (line.rfind("# ", 0) != 0) return false;
  size_t i = (line.size() > 2 && line[2] == '-') ? 3 : 2;
  if (i == line.size()) return false;
  for (; i < line.size(); i++)
    if (line[i] < '0' || line[i] > '9') return false;
  return true;
}

// The coordinate text of an engine "move" line, without any mate mark.
std::string move_of(const std::string& line) {
  if (line.rfind("move ", 0) != 0) return "";
  std::string rest = line.substr(5);
  if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "# ") == 0) rest.resize(rest.size() - 2);
  if (rest.size() != 4 && rest.size() != 5) return "";
  for (int k = 0; k < 4; k += 2)
    if (rest[k] < 'a' || rest[k] > 'h' || rest[k + 1] < '1' || rest[k + 1] > '8') return "";
  if (rest.size() == 5 && std::string("nbrq").find(rest[4]) == std::string::npos) return "";
  return rest;
}

// The lines after the features without the "Illegal move:" lines, and those lines alone.
std::vector<std::string> answer_lines(const std::string& out, bool illegal = false) {
  std::vector<std::string> kept;
  for (const std::string& line : split_lines(after_features(out)))
    if ((line.rfind("Illegal move: ", 0) == 0) == illegal) kept.push_back(line);
  return kept;
}

std::vector<std::string> move_lines(const std::string& out) {
  std::vector<std::string> moves;
  for (const std::string& line : split_lines(out))
    if (line.rfind("move ", 0) == 0) moves.push_back(line);
  return moves;
}

// ---- Start-up -------------------------------------------------------------------------------

TEST(ProtocolStart, AboutFileWrittenOnceThenLeftAlone) {
  std::string dir = make_engine_dir("about");
  ASSERT_FALSE(dir.empty());
  SessionResult first = run_session(dir, XBOARD_HELLO);
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.out, "write new about-info\n" + FEATURES);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(read_file(dir + "/readme_2_11"), ABOUT_BANNER);

  SessionResult second = run_session(dir, XBOARD_HELLO);
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.out, FEATURES);

  // One altered byte, or a file that is a directory, brings the message back.
  std::string altered = ABOUT_BANNER;
  altered[20] = 'X';
  write_file(dir + "/readme_2_11", altered);
  SessionResult third = run_session(dir, XBOARD_HELLO);
  EXPECT_EQ(third.out, "write new about-info\n" + FEATURES);
  EXPECT_EQ(read_file(dir + "/readme_2_11"), ABOUT_BANNER);

  remove_tree(dir + "/readme_2_11");
  ASSERT_EQ(system(("mkdir '" + dir + "/readme_2_11'").c_str()), 0);
  SessionResult fourth = run_session(dir, "quit\n", 20000);
  EXPECT_EQ(fourth.exit_code, 0);
  EXPECT_EQ(fourth.out, "write new about-info\n" + FEATURES);

  // A UCI session shows no XBoard line: the about file's line goes to standard error.
  remove_tree(dir + "/readme_2_11");
  SessionResult uci = run_session(dir, "uci\nquit\n", 20000);
  EXPECT_EQ(uci.exit_code, 0);
  EXPECT_EQ(uci.out.rfind("id name ", 0), 0u) << uci.out;
  EXPECT_EQ(uci.out.find("feature"), std::string::npos) << uci.out;
  EXPECT_EQ(uci.err, "write new about-info\n");
  EXPECT_EQ(read_file(dir + "/readme_2_11"), ABOUT_BANNER);
  remove_tree(dir);
}

TEST(ProtocolStart, FilesLandBesideTheExecutable) {
  std::string dir = make_engine_dir("files");
  ASSERT_FALSE(dir.empty());
  // A search leaves at least one node, and the learned book is written at end of input.
  SessionResult r = run_session(dir, "st 1\ngo\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(file_exists(dir + "/learnch_p_100.dat"));
  EXPECT_FALSE(read_file(dir + "/learnch_p_100.dat").empty());
  remove_tree(dir);
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(ProtocolStart, NoMemoryForTheHashTablesIsAnError) {
  std::string dir = make_engine_dir("nomem");
  ASSERT_FALSE(dir.empty());
  write_file(dir + "/readme_2_11", ABOUT_BANNER);
  EngineProcess engine;
  ASSERT_TRUE(engine.start(dir, 20L << 20));  // 20 MiB of address space: not even one table
  int code = engine.finish(20000);
  EXPECT_NE(code, 0);
  EXPECT_EQ(engine.out.find("feature"), std::string::npos);
  EXPECT_NE(engine.err.find("transposition table"), std::string::npos) << engine.err;
  remove_tree(dir);
}

// Address space for the least tables but not for the whole reservation: the engine starts with
// smaller tables and plays in both modes, also when the GUI offers it more memory than it has.
TEST(ProtocolStart, LittleAddressSpaceGivesSmallerTables) {
  std::string dir = make_engine_dir("littlemem");
  ASSERT_FALSE(dir.empty());
  write_file(dir + "/readme_2_11", ABOUT_BANNER);
  EngineProcess engine;
  ASSERT_TRUE(engine.start(dir, 400L << 20));
  engine.send(
      "xboard\nprotover 2\nmemory 800\noption Search=strong\nnew\nforce\n"
      "setboard r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQ1RK1 w - - 0 8\nsd 10\ngo\n");
  EXPECT_TRUE(engine.wait_for_output("move ", 0, 60000)) << engine.out << engine.err;
  engine.send("option Search=classic\nsd 4\ngo\nquit\n");
  EXPECT_EQ(engine.finish(60000), 0);
  EXPECT_EQ(engine.err, "");
  remove_tree(dir);
}
#endif

// ---- The command loop -----------------------------------------------------------------------

TEST_F(Protocol, UnknownCommandsGetOneErrorLineEach) {
  SessionResult r = run(
      "Quit\nquitx\nedit\nlevel\nexit\n.\nquit\t\nnew extra words\nprotover 2\nforce\ngo\r \n"
      "memory\nmemory lots\n");
  EXPECT_EQ(r.err,
            "#error: Quit\n#error: quitx\n#error: edit\n#error: level\n#error: exit\n#error: .\n"
            "#error: quit\t\n#error: go\r\n#error: memory\n#error: memory\n");
  EXPECT_EQ(after_features(r.out), "");
}

// Windows line ends: the carriage return belongs to the line end, so every command is known.
TEST_F(Protocol, CarriageReturnsBeforeTheNewlineAreLineEnds) {
  SessionResult r = run("new\r\nforce\r\ne2e4\r\nscore\r\nping 1\r\nquit\r\nscore\n");
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines = split_lines(after_features(r.out));
  ASSERT_EQ(lines.size(), 2u) << r.out;  // no reply to e2e4 in force mode, nothing after quit
  EXPECT_EQ(lines[0].rfind("# ", 0), 0u);
  EXPECT_EQ(lines[1], "pong 1");
}

// The protocol's commands that change nothing here are taken without a word.
TEST_F(Protocol, ProtocolCommandsAreTakenSilently) {
  SessionResult r = run(
      "xboard\nprotover 2\naccepted setboard\nrejected san\notim 100\nresult 1-0 {White mates}\n"
      "draw\nhard\neasy\ncomputer\nname Fairy-Max\nrating 2100 1800\nrandom\nics -\n"
      "memory 64\ncores 1\negtpath syzygy /tmp\noption Search=classic\nwhite\nblack\n?\n"
      "hint\nbk\npost\nnopost\nlevel 40 5 0\nsd 4\nplayother\nforce\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(after_features(r.out), "");
}

// python-chess's handshake: it stops reading at the first "feature done=1" and needs ping and
// setboard declared before it; nothing may follow that a client could take as a second set.
TEST_F(Protocol, EveryFeatureComesBeforeTheOneDone) {
  SessionResult r = run("xboard\nprotover 2\nping 7\n");
  std::vector<std::string> lines = split_lines(r.out);
  ASSERT_GE(lines.size(), 3u) << r.out;
  size_t done = 0;
  while (done < lines.size() && lines[done].find("done=1") == std::string::npos) done++;
  ASSERT_LT(done, lines.size());
  std::string declared;
  for (size_t i = 0; i < done; i++) {
    EXPECT_EQ(lines[i].rfind("feature ", 0), 0u) << lines[i];
    declared += lines[i] + " ";
  }
  for (const char* f :
       {"ping=1", "setboard=1", "playother=1", "usermove=1", "time=1", "draw=0", "sigint=0",
        "sigterm=1", "reuse=1", "analyze=1", "colors=0", "myname=\"Velmora 1.0.0\"",
        "variants=\"normal\"", "option=\"Search -combo classic /// strong\"",
        "option=\"Learning -check 1\""}) {
    EXPECT_NE(declared.find(std::string(" ") + f), std::string::npos) << f;
  }
  EXPECT_EQ(r.out.find("done=1", r.out.find("done=1") + 1), std::string::npos) << r.out;
  EXPECT_EQ(lines.back(), "pong 7");
  EXPECT_EQ(r.err, "");
}

TEST_F(Protocol, QuitEndsTheLoopWhateverFollows) {
  SessionResult r = run("quit now please\nxboard\n");
  EXPECT_EQ(r.out, FEATURES);
  EXPECT_EQ(r.err, "");
}

// Not even the feature lines: they answer the first line that says something.
TEST_F(Protocol, EmptyLinesSayNothing) {
  SessionResult r = run("\n   \n\n \n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(Protocol, SetboardWithoutTextOrWithRefusedText) {
  SessionResult r = run(
      "setboard 6k1/8/8/8/8/8/8/R5K1 w - -\nscore\n"
      "setboard\nsetboard   \nsetboard 8/8/8/8/8/8/8/8 w\nsetboard P5k1/8/8/8/8/8/8/6K1 w\n"
      "score\nsetboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\nscore\n");
  EXPECT_EQ(r.err, "#error: setboard\n#error: setboard\n#error: setboard\n#error: setboard\n");
  std::vector<std::string> lines = split_lines(after_features(r.out));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], lines[1]);  // the refused texts left the rook ending in place
  EXPECT_NE(lines[0], "# 0");
  EXPECT_EQ(lines[2], "# 0");
}

TEST_F(Protocol, OverlongLinesAreSplitAtTheBufferLimit) {
  // The reader takes 1022 characters at a time; the rest of the line comes as the next line.
  std::string xs(1021, 'x');
  SessionResult r = run(xs + "quit\n");
  EXPECT_EQ(r.err, "#error: " + xs + "q\n#error: uit\n");

  std::string longer(1022, 'y');
  r = run(longer + "quit\nxboard\n");
  EXPECT_EQ(r.err, "#error: " + longer + "\n");

  std::string many(5000, 'z');
  r = run(many + "\n");
  EXPECT_EQ(r.err, "#error: " + std::string(1022, 'z') + "\n#error: " + std::string(1022, 'z') +
                       "\n#error: " + std::string(1022, 'z') + "\n#error: " +
                       std::string(1022, 'z') + "\n#error: " + std::string(912, 'z') + "\n");
}

TEST_F(Protocol, EndOfInputExitsCleanly) {
  SessionResult r = run("force\ne2e4");  // the last line has no newline
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, FEATURES);
}

TEST_F(Protocol, ScoreAndDeb) {
  SessionResult r = run("score\ndeb\nundo\nscore\nnew\nscore\n");
  EXPECT_EQ(after_features(r.out), "# 0\nscore:  33\n# 33\n# 0\n");
  EXPECT_EQ(r.err, "");
}

// ---- Moves, replies, force, undo and redo ------------------------------------------------------

TEST_F(Protocol, ForceRecordsMovesAndGoAnswersWithoutScoreLine) {
  SessionResult r = run("force\ne2e4\ne7e5\ng1f3\nst 1\ngo\ng1f3\n");
  EXPECT_EQ(answer_lines(r.out, true), std::vector<std::string>{"Illegal move: g1f3"});
  std::vector<std::string> lines = answer_lines(r.out);
  ASSERT_FALSE(lines.empty());
  std::string go_move = move_of(lines.back());
  ASSERT_NE(go_move, "") << lines.back();
  for (const std::string& line : lines) EXPECT_FALSE(is_score_line(line)) << line;

  // The engine moved for black; g1f3 was played already, so white's knight move is refused.
  ensure_engine_ready();
  ASSERT_EQ(read_fen(START_FEN), 1);
  for (const char* text : {"e2e4", "e7e5", "g1f3"}) {
    Move m;
    ASSERT_EQ(parse_move(text, &m), 1);
    play_game_move(m);
  }
  Move m;
  EXPECT_EQ(parse_move(go_move.c_str(), &m), 1) << go_move;
  EXPECT_EQ(r.err, "#error: g1f3\n");
}

TEST_F(Protocol, ReplyPrintsScoreLineThenMoveLine) {
  SessionResult r = run("st 1\ne2e4\n");
  std::vector<std::string> lines = split_lines(after_features(r.out));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(is_score_line(lines[lines.size() - 2])) << lines[lines.size() - 2];
  std::string reply = move_of(lines.back());
  ASSERT_NE(reply, "") << lines.back();
  ensure_engine_ready();
  ASSERT_EQ(read_fen(START_FEN), 1);
  Move m;
  ASSERT_EQ(parse_move("e2e4", &m), 1);
  play_game_move(m);
  EXPECT_EQ(parse_move(reply.c_str(), &m), 1) << reply;
  EXPECT_EQ(r.err, "");
}

TEST_F(Protocol, GoTurnsForceOffSoTheNextMoveIsAnswered) {
  SessionResult r = run_in_steps({"force\nst 1\ngo\n", "d7d6\n", "force\n"});
  // The go move for white, then the reply to black's d7d6 with its score line.
  std::vector<std::string> lines = split_lines(after_features(r.out));
  std::vector<std::string> moves = move_lines(r.out);
  ASSERT_EQ(moves.size(), 2u) << r.out;
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(is_score_line(lines[lines.size() - 2]));
  EXPECT_EQ(lines.back(), moves[1]);
}

TEST_F(Protocol, UndoAndRedoWalkTheRecord) {
  SessionResult r = run(
      "force\ne2e4\ne7e5\nscore\n"
      "undo\nundo\nundo\nscore\n"  // the third undo finds nothing to take back
      "e7e5\n"                     // white is to move again: refused
      "g1f3x\n"                    // a fifth letter on a plain move is ignored; this move
                                   // replaces the taken-back record
      "undo\nredo\nredo\nredo\nredo\nscore\n"
      "e2e4\n");  // black is to move after the replayed g1f3: refused
  EXPECT_EQ(answer_lines(r.out, true),
            (std::vector<std::string>{"Illegal move: e7e5", "Illegal move: e2e4"}));
  std::vector<std::string> lines = answer_lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[1], "# 0");  // back at the start
  EXPECT_EQ(r.err, "#error: e7e5\n#error: e2e4\n");
  // Only g1f3 could be replayed: the position is the start position after Nf3.
  SessionResult check = run("force\ng1f3\nscore\n");
  EXPECT_EQ(split_lines(after_features(check.out)).back(), lines[2]);
}

TEST_F(Protocol, RedoSurvivesRefusedMoveTexts) {
  SessionResult r = run(
      "force\ne2e4\ne7e5\nscore\nundo\nundo\ne2e5\ne7e5\nredo\nredo\nscore\ng1f3\n");
  std::vector<std::string> lines = answer_lines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], lines[1]);
  EXPECT_EQ(r.err, "#error: e2e5\n#error: e7e5\n");  // and g1f3 is white's legal move again
}

TEST_F(Protocol, MateAndStalemateGivenAreFollowedByTheResult) {
  // Ra8 mates; with the reply the score line reads the mate score.
  SessionResult go = run("setboard 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - -\nst 1\ngo\n");
  EXPECT_EQ(after_features(go.out), "move a1a8\n1-0 {White mates}\n");
  EXPECT_EQ(go.err, "");

  SessionResult reply = run("setboard 6k1/5ppp/8/1p6/8/8/5PPP/R5K1 b - -\nst 1\nb5b4\n");
  EXPECT_EQ(after_features(reply.out), "# 999998\nmove a1a8\n1-0 {White mates}\n");

  SessionResult black = run("setboard r5k1/8/8/8/8/8/5PPP/6K1 b - -\nst 1\ngo\n");
  EXPECT_EQ(after_features(black.out), "move a8a1\n0-1 {Black mates}\n");

  // The mated or stalemated side has no move: "go" answers with the result, and after the
  // opponent's mating move the engine stays silent.
  SessionResult mated = run(
      "setboard R5k1/5ppp/8/8/8/8/5PPP/6K1 b - -\ngo\n"
      "setboard 7k/5Q2/6K1/8/8/8/8/8 b - -\ngo\n"
      "setboard 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - -\na1a8\nscore\n");
  EXPECT_EQ(mated.err, "");
  std::vector<std::string> lines = split_lines(after_features(mated.out));
  ASSERT_EQ(lines.size(), 3u) << mated.out;
  EXPECT_EQ(lines[0], "1-0 {White mates}");
  EXPECT_EQ(lines[1], "1/2-1/2 {Stalemate}");
  EXPECT_EQ(lines[2].substr(0, 2), "# ");
}

TEST_F(Protocol, GameThatFillsTheRecordEndsInADrawClaim) {
  // Knight moves to and fro bring back the start position; two more leave white to move two
  // plies before the record is full, far beyond any game under the fifty-move rule.
  std::string input = "force\n";
  for (int i = 0; i < MAX_GAME_MOVES / 4 - 1; i++) input += "g1f3\ng8f6\nf3g1\nf6g8\n";
  input += "g1f3\ng8f6\nst 1\ngo\n";
  SessionResult r = run_in_steps({input, "f6g8\n", "score\ngo\n", "undo\nscore\ngo\n"});
  std::vector<std::string> lines = split_lines(after_features(r.out));
  // The go two plies before the limit moves; black's f6g8 fills the record, and the engine, which
  // has no room for its reply, claims the draw; so it does for the next "go". After an undo "go"
  // moves again. Nothing is refused, and the engine is never silent.
  std::vector<std::string> answers;
  for (const std::string& line : lines) {
    if (line.rfind("move ", 0) == 0 || line.rfind("1/2-1/2", 0) == 0 || is_score_line(line)) {
      answers.push_back(line.rfind("move ", 0) == 0 ? "move"
                        : line.substr(0, 2) == "# " ? "score"
                                                    : line);
    }
  }
  const std::string claim = "1/2-1/2 {game too long}";
  EXPECT_EQ(answers, (std::vector<std::string>{"move", claim, "score", claim, "score", "move"}))
      << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(Protocol, StOneIsAnsweredWithinTheSecond) {
  EngineProcess engine;
  ASSERT_TRUE(engine.start(dir));
  ASSERT_TRUE(engine.send(XBOARD_HELLO) && engine.wait_for_output("feature done=1\n", 0, 30000));
  size_t mark = engine.out.size();
  ASSERT_TRUE(engine.send("st 1\ne2e4\n"));
  auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(engine.wait_for_output("move ", mark, 30000));
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - begin)
                     .count();
  EXPECT_LT(elapsed, 3000);  // a one-second budget on a one-second clock, with room for load
  EXPECT_EQ(engine.finish(30000), 0);
}

// ---- A whole game -------------------------------------------------------------------------------

// Draws the engine does not claim by itself: threefold repetition, fifty moves without a capture
// or a pawn move, and bare kings. The game below stops there rather than shuffle on to the end of the record.
struct DrawWatch {
  std::map<std::string, int> seen;
  int quiet_plies = 0;

  bool drawn_after(Move m) {
    quiet_plies = (move_piece(m) == PAWN || (m & (MOVE_CAPTURE | MOVE_PROMOTION)))
                      ? 0
                      : quiet_plies + 1;
    char fen[FEN_BUFFER_SIZE];
    write_fen(fen);
    std::string board(fen);
    board = board.substr(0, board.find(' ')) + (side_to_move ? " b " : " w ") +
            std::to_string(castle_rights);
    bool bare_kings = (side_bb[WHITE] | side_bb[BLACK]) == type_bb[KING];
    return ++seen[board] >= 3 || quiet_plies >= 100 || bare_kings;
  }
};

TEST_F(Protocol, WholeGameOfGoCommandsPlaysOnlyLegalMoves) {
  // Every search goes to a fixed depth ("sd 4" under a one-second budget that it never uses up),
  // so the game costs a few milliseconds a ply. Black starts without its queen: the game still
  // goes from the opening through the middlegame to its end, usually in mate.
  const char* const start = "rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
  EngineProcess engine;
  ASSERT_TRUE(engine.start(dir));
  ASSERT_TRUE(engine.send(XBOARD_HELLO) && engine.wait_for_output("feature done=1\n", 0, 30000));
  ASSERT_TRUE(engine.send(std::string("setboard ") + start + "\nst 1\nsd 4\n"));

  ensure_engine_ready();
  ASSERT_EQ(read_fen(start), 1);
  DrawWatch draws;
  bool over = false;
  const char* ending = "drawn";
  while (!over) {
    size_t out_mark = engine.out.size();
    size_t err_mark = engine.err.size();
    ASSERT_TRUE(engine.send("go\n"));
    size_t at = std::string::npos;
    ASSERT_TRUE(engine.wait_until(
        [&] {
          at = engine.out.find("move ", out_mark);
          bool line_done = at != std::string::npos &&
                           engine.out.find('\n', at) != std::string::npos;
          bool result = engine.out.find("1-0 {", out_mark) != std::string::npos ||
                        engine.out.find("0-1 {", out_mark) != std::string::npos ||
                        engine.out.find("1/2-1/2 {", out_mark) != std::string::npos;
          return line_done || result ||
                 engine.err.find("#error: go\n", err_mark) != std::string::npos;
        },
        30000));
    generate_legal_moves();
    int legal_moves = ply_list_start[1] - ply_list_start[0];
    if (at == std::string::npos) {
      // The game is over: the side to move has no move (the result line), or the record is full.
      EXPECT_TRUE(legal_moves == 0 || game_ply == MAX_GAME_MOVES) << game_ply << " plies";
      ending = legal_moves == 0 ? "no move left" : "record full";
      break;
    }
    ASSERT_GT(legal_moves, 0) << "the engine moved in a finished game at ply " << game_ply;
    std::string line = engine.out.substr(at, engine.out.find('\n', at) - at);
    std::string text = move_of(line);
    Move m;
    ASSERT_EQ(parse_move(text.c_str(), &m), 1) << "ply " << game_ply << ": " << line;
    play_game_move(m);
    over = draws.drawn_after(m);
    if (line.compare(line.size() - 2, 2, "# ") == 0) {
      // A mate announcement: the opponent has no move, and "go" is refused next.
      generate_legal_moves();
      EXPECT_EQ(ply_list_start[1] - ply_list_start[0], 0) << line;
      over = false;
    }
  }
  printf("game over after %d plies: %s\n", game_ply, ending);
  EXPECT_EQ(engine.finish(30000), 0);
  EXPECT_EQ(engine.err.find("#error: go\n#error"), std::string::npos) << engine.err;
  ASSERT_EQ(read_fen(START_FEN), 1);
}

}  // namespace
