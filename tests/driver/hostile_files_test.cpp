// The engine's files when they are not what they should be: FIFOs and devices under its file
// names, books that do not fit in memory, books it may not read or write, a book behind a
// symbolic link, long directories, leftovers of killed saves and a damaged book. Each case runs
// the built engine as a child process in a scratch directory.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "book/book.h"
#include "driver/driver.h"
#include "engine_process.h"
#include "engine_setup.h"
#include "position/fen.h"
#include "position/makemove.h"
#include "position/movegen.h"
#include "position/notation.h"

namespace {

const std::string BOOK = "learnch_p_100.dat";
// A small text book whose second line holds a bad move, so that reading it shows on standard
// output.
const char* const SMALL_TEXT_BOOK = "e2e4 e7e5 g1f3\nd2d4 zz\n";
const char* const TEXT_BOOK_READ = "#error: line 2, lexem zz\n";
const int SMALL_TEXT_BOOK_NODES = 4;

// A learned book of made-up records laid out as the file format has them: six little-endian
// 32-bit fields (score, learn, side, depth, size, in_book), 8 bytes of link, the 64-bit key, then
// the text, its NUL and 7 filler bytes. The texts are no positions; loading never looks at that.
std::string synthetic_book(int count) {
  std::string bytes;
  bytes.reserve((size_t)count * 72);
  uint64_t x = 0x2545F4914F6CDD1Dull;
  auto put = [&bytes](uint64_t value, int width) {
    for (int i = 0; i < width; i++) bytes.push_back((char)(value >> (8 * i)));
  };
  for (int i = 0; i < count; i++) {
    char text[40];
    const int length = snprintf(text, sizeof text, "made-up position %d", i);
    const int32_t fields[6] = {i % 200 - 100, i % 7 - 3, i & 1, i % 20, 48 + length, i % 3 == 0};
    for (int32_t field : fields) put((uint32_t)field, 4);
    put(0, 8);
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    put(x, 8);
    bytes.append(text, (size_t)length);
    bytes.append(8, '\0');
  }
  return bytes;
}

uint32_t record_size_at(const std::string& bytes, size_t at) {
  uint32_t size = 0;
  for (int i = 3; i >= 0; i--) size = (size << 8) | (unsigned char)bytes[at + 16 + i];
  return size;
}

// Offset of record n of a learned book, or -1 when the records end first.
long record_offset(const std::string& bytes, long n) {
  size_t at = 0;
  for (long k = 0; k < n; k++) {
    if (at + 48 > bytes.size() || record_size_at(bytes, at) < 49) return -1;
    at += record_size_at(bytes, at);
  }
  return at <= bytes.size() ? (long)at : -1;
}

// Number of records of a learned book that parses to its end, or -1.
long record_count(const std::string& bytes) {
  long count = 0;
  for (size_t at = 0; at < bytes.size(); count++) {
    if (at + 48 > bytes.size()) return -1;
    const uint32_t size = record_size_at(bytes, at);
    if (size < 49 || at + size > bytes.size()) return -1;
    at += size;
  }
  return count;
}

// 'p' FIFO, 'l' symbolic link, 'f' regular file, 'd' directory, '?' anything else, '-' nothing.
char file_kind(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return '-';
  if (S_ISFIFO(info.st_mode)) return 'p';
  if (S_ISLNK(info.st_mode)) return 'l';
  if (S_ISREG(info.st_mode)) return 'f';
  if (S_ISDIR(info.st_mode)) return 'd';
  return '?';
}

std::string link_text(const std::string& path) {
  char buf[PATH_MAX];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  return n < 0 ? "" : std::string(buf, (size_t)n);
}

mode_t file_mode(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : (mode_t)-1;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* entry = readdir(d)) {
      if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
        names.push_back(entry->d_name);
    }
    closedir(d);
  }
  return names;
}

bool has_temporary_file(const std::string& dir) {
  for (const std::string& name : names_in(dir)) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) return true;
  }
  return false;
}

int count_lines_starting(const std::string& text, const std::string& start) {
  int n = 0;
  for (const std::string& line : split_lines(text)) n += line.rfind(start, 0) == 0;
  return n;
}

class HostileFiles : public testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    ASSERT_STRNE(VELMORA_EXE, "") << "the engine is not built";
    dir = make_engine_dir("hostile");
    ASSERT_FALSE(dir.empty());
    write_file(at("readme_2_11"), ABOUT_BANNER);
    write_file(at("Lorvan.bk"), SMALL_TEXT_BOOK);
  }
  void TearDown() override {
    chmod(dir.c_str(), 0755);
    remove_tree(dir);
  }
  std::string at(const std::string& name) const { return dir + "/" + name; }

  // The engine as a copy of its own, for a user who may not reach the build tree.
  void copy_engine_in() {
    unlink(at("velmora").c_str());
    std::string cmd = "cp '" VELMORA_EXE "' '" + at("velmora") + "' && chmod 755 '" +
                      at("velmora") + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
};

// ---- Files that are no regular files -----------------------------------------------------------

TEST_F(HostileFiles, FifosAndDevicesUnderTheFileNamesNeverHoldTheEngineUp) {
  struct Case {
    const char* name;
    const char* kind;  // "fifo", or the device a symbolic link leads to
  } cases[] = {
      {"learnch_p_100.dat", "fifo"}, {"learnch_p_100.dat", "/dev/zero"}, {"Lorvan.bk", "fifo"},
      {"Lorvan.bk", "/dev/zero"},    {"Lorvan.bk", "/dev/urandom"},      {"readme_2_11", "fifo"},
      {"readme_2_11", "/dev/zero"},  {"readme_2_11", "/dev/urandom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " as " + c.kind);
    const std::string file = at(c.name);
    unlink(file.c_str());
    const bool fifo = strcmp(c.kind, "fifo") == 0;
    ASSERT_EQ(fifo ? mkfifo(file.c_str(), 0644) : symlink(c.kind, file.c_str()), 0);

    SessionResult r = run_session(dir, "quit\n", 15000);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("feature done=1\n"), std::string::npos);
    // Never written into nor replaced.
    EXPECT_EQ(file_kind(file), fifo ? 'p' : 'l');
    if (!fifo) {
      EXPECT_EQ(link_text(file), c.kind);
    }
    if (c.name == BOOK) {
      EXPECT_NE(r.out.find(TEXT_BOOK_READ), std::string::npos) << "read as if missing";
      EXPECT_NE(r.err.find("# learned book"), std::string::npos) << r.err;
    }
    if (strcmp(c.name, "readme_2_11") == 0) {
      EXPECT_NE(r.out.find("write new about-info\n"), std::string::npos) << "read as if missing";
    }

    unlink(file.c_str());
    unlink(at(BOOK).c_str());
    write_file(at("readme_2_11"), ABOUT_BANNER);
    write_file(at("Lorvan.bk"), SMALL_TEXT_BOOK);
  }
}

// The engine playing black is mated in one after either of the two opponent moves: the second
// reply sees the mate against it again, which writes the learning line to the event log.
const char* const MATED_GAME =
    "setboard k7/7p/1K6/8/8/8/8/3R3R w - - 0 1\nst 1\nh1h2\nh2g2\nquit\n";

TEST_F(HostileFiles, EventLogThatIsAFifoDropsOnlyItsLines) {
  SessionResult regular = run_session(dir, MATED_GAME, 60000);
  ASSERT_EQ(regular.exit_code, 0);
  ASSERT_NE(read_file(at("velmora.log")).find("score is down"), std::string::npos)
      << "the game no longer reaches the learning line: " << regular.out;

  unlink(at("velmora.log").c_str());
  unlink(at(BOOK).c_str());
  ASSERT_EQ(mkfifo(at("velmora.log").c_str(), 0644), 0);
  SessionResult r = run_session(dir, MATED_GAME, 30000);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(count_lines_starting(r.out, "move "), 2) << r.out;
  EXPECT_EQ(file_kind(at("velmora.log")), 'p');
}

// ---- Running out of memory ---------------------------------------------------------------------

#if !defined(__SANITIZE_ADDRESS__)
// 64 MiB of address space: room for the engine and the small text book, never for the books below.
const long SMALL_ADDRESS_SPACE = 64L << 20;

// A limit on file sizes (ulimit -f) makes a longer write fail instead of killing the engine: the
// learned book is not saved, the old one stays and a "#" line says so; a log beyond the limit
// loses its line and the game goes on.
TEST_F(HostileFiles, FileSizeLimitNeverKillsTheEngine) {
  write_file(at("Lorvan.bk"), read_file(VELMORA_SOURCE_DIR "/data/Lorvan.bk"));
  ASSERT_EQ(run_session(dir, "quit\n").exit_code, 0);
  const std::string old_book = read_file(at(BOOK));
  ASSERT_GT(old_book.size(), 64u * 1024) << "the learned book must be larger than the limit";

  auto limited = [&](const std::string& input) {
    const std::string cmd = "cd '" + dir + "' && bash -c 'ulimit -f 64; printf \"" + input +
                            "\" | ./velmora; echo status=$?' 2>" + at("stderr.txt");
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (p) pclose(p);
    return out;
  };
  std::string out = limited("new\\nst 1\\nd2d4\\nping 1\\nquit\\n");
  EXPECT_NE(out.find("status=0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("move "), std::string::npos) << out;
  const std::string err = read_file(at("stderr.txt"));
  EXPECT_EQ(count_lines_starting(err, "# "), 1) << err;
  EXPECT_NE(err.find("not saved"), std::string::npos) << err;
  EXPECT_TRUE(read_file(at(BOOK)) == old_book) << "the old learned book was not kept";

  // A log already past the limit: both replies of the mated game still come.
  write_file(at("velmora.log"), std::string(70 * 1024, 'x') + "\n");
  out = limited(
      "setboard k7/7p/1K6/8/8/8/8/3R3R w - - 0 1\\nst 1\\nh1h2\\nh2g2\\nping 2\\nquit\\n");
  EXPECT_NE(out.find("status=0\n"), std::string::npos) << out;
  EXPECT_EQ(count_lines_starting(out, "move "), 2) << out;
  EXPECT_NE(out.find("pong 2"), std::string::npos) << out;
  // The log lines of the mated game are dropped, and said once.
  const std::string log_err = read_file(at("stderr.txt"));
  EXPECT_EQ(count_lines_starting(log_err, "# cannot write the log"), 1) << log_err;
}

TEST_F(HostileFiles, LearnedBookThatDoesNotFitInMemoryIsNeverReplaced) {
  // Longer than the whole address space the engine gets: it can never be staged.
  const std::string book = synthetic_book(1000000);
  ASSERT_GT((long)book.size(), SMALL_ADDRESS_SPACE);
  write_file(at(BOOK), book);

  EngineProcess engine;
  ASSERT_TRUE(engine.start(dir, SMALL_ADDRESS_SPACE));
  ASSERT_TRUE(engine.send("quit\n"));
  EXPECT_EQ(engine.finish(60000), 0) << engine.err;
  EXPECT_NE(engine.out.find(TEXT_BOOK_READ), std::string::npos) << "plays on with the text book";
  EXPECT_EQ(count_lines_starting(engine.err, "# "), 1) << engine.err;
  EXPECT_NE(engine.err.find(BOOK), std::string::npos) << engine.err;
  EXPECT_TRUE(read_file(at(BOOK)) == book) << "the learned book was written over";
  EXPECT_FALSE(has_temporary_file(dir));
}

// A text book of random games from the start position, one line per game.
std::string random_games_book(int games, int plies, long* positions) {
  ensure_engine_ready();
  uint64_t x = 0x9E3779B97F4A7C15ull;
  std::string text;
  *positions = 0;
  for (int g = 0; g < games; g++) {
    read_fen(START_FEN);
    for (int ply = 0; ply < plies; ply++) {
      search_ply = 0;
      generate_legal_moves();
      const int count = ply_list_start[1] - ply_list_start[0];
      if (count <= 0) break;
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      const Move move = move_list[ply_list_start[0] + (int)(x % (uint64_t)count)];
      char buf[16];
      text += move_text(move, buf);
      text += ' ';
      make_move(move);
      search_ply = 0;
      game_ply++;
      game_ply_max = game_ply;
      ++*positions;
    }
    text += '\n';
  }
  read_fen(START_FEN);
  return text;
}

TEST_F(HostileFiles, TextBookCutShortByMemoryIsNotSavedAsALearnedBook) {
  // About 600 000 positions, more nodes than the address space holds.
  long positions = 0;
  write_file(at("Lorvan.bk"), random_games_book(6000, 100, &positions));
  ASSERT_GT(positions, 500000);

  EngineProcess engine;
  ASSERT_TRUE(engine.start(dir, SMALL_ADDRESS_SPACE));
  ASSERT_TRUE(engine.send("quit\n"));
  EXPECT_EQ(engine.finish(120000), 0) << engine.err;
  EXPECT_NE(engine.out.find("feature done=1\n"), std::string::npos);
  EXPECT_EQ(count_lines_starting(engine.err, "# "), 1) << engine.err;
  EXPECT_NE(engine.err.find("text book"), std::string::npos) << engine.err;
  EXPECT_FALSE(file_exists(at(BOOK))) << "a partial text book saved as a sound learned book";

  // With memory enough the same book is read whole and saved.
  SessionResult r = run_session(dir, "quit\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_GT(record_count(read_file(at(BOOK))), 500000);
}
#endif

// ---- Limits ------------------------------------------------------------------------------------

// A small stack limit: a soft one is raised to what the search needs, so a game search runs to
// its move; a hard one the engine cannot raise is said on standard error, and it does not start,
// instead of crashing in the middle of a game.
TEST_F(HostileFiles, SmallStackLimitsAreRaisedOrSaid) {
  struct Case {
    const char* limit;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {"ulimit -S -s 24", 0, "\nmove ", ""},
      {"ulimit -s 64", 1, "",
       "velmora: the stack limit of 64 KiB is below the 256 KiB the search needs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    const std::string cmd = "cd '" + dir + "' && (" + c.limit +
                            " && printf 'new\\nsetboard "
                            "r2q1rk1/pb1nbppp/1p2pn2/2pp4/3P4/1PNBPN2/PBQ2PPP/R4RK1 w - - 0 10"
                            "\\nsd 7\\ngo\\nquit\\n' | ./velmora > out 2> err)";
    const int status = system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    const std::string out = read_file(at("out"));
    const std::string err = read_file(at("err"));
    if (c.out[0] != '\0') {
      EXPECT_NE(out.find(c.out), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, "");
    }
    EXPECT_EQ(err.substr(0, strlen(c.err)), c.err);
  }
}

// ---- Permissions and links ---------------------------------------------------------------------

// Run as an ordinary user (nobody when the tests run as root), for whom permissions hold.
TEST_F(HostileFiles, BooksTheEngineMayNotReadOrWriteAreLeftExactlyAsTheyAre) {
  unsigned uid = 0, gid = 0;
  if (!ordinary_user(&uid, &gid)) GTEST_SKIP() << "no ordinary user to run the engine as";
  copy_engine_in();
  const std::string book = synthetic_book(1000);
  struct Case {
    const char* what;
    mode_t book_mode;
    mode_t dir_mode;
    const char* said;  // the start of the "#" line on standard error
  } cases[] = {
      {"unreadable book", 0000, 0755, "# cannot read the learned book"},
      {"write-protected book", 0444, 0755, "# learned book"},
      {"directory not writable", 0644, 0555, "# learned book"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    chmod(dir.c_str(), 0755);
    unlink(at(BOOK).c_str());
    write_file(at(BOOK), book);
    ASSERT_EQ(chmod(at(BOOK).c_str(), c.book_mode), 0);
    ASSERT_TRUE(hand_to_ordinary_user(dir));
    ASSERT_EQ(chmod(dir.c_str(), c.dir_mode), 0);

    EngineProcess engine;
    engine.as_ordinary_user = true;
    ASSERT_TRUE(engine.start(dir));
    engine.send("quit\n");
    const int code = engine.finish(30000);
    chmod(dir.c_str(), 0755);
    if (code == 125) GTEST_SKIP() << "cannot start the engine as user " << uid;
    EXPECT_EQ(code, 0) << engine.err;
    EXPECT_NE(engine.out.find("feature done=1\n"), std::string::npos);
    EXPECT_EQ(file_mode(at(BOOK)), c.book_mode);
    chmod(at(BOOK).c_str(), 0644);
    EXPECT_TRUE(read_file(at(BOOK)) == book) << "the learned book was written over";
    EXPECT_EQ(count_lines_starting(engine.err, c.said), 1) << engine.err;
    EXPECT_FALSE(has_temporary_file(dir));
  }
}

// A middle-game position the books do not know: "go" searches it and adds its node.
const char* const SEARCH_FEN = "r2q1rk1/pb1nbppp/1p2pn2/2pp4/3P4/1PNBPN2/PBQ2PPP/R4RK1 w - - 0 10";

// Root running the engine in a user's directory (sudo -E keeps the user's HOME): the book it
// writes, over the user's or where there was none, stays the user's, so that the user's own
// engine goes on saving its learning. And an ordinary user's engine leaves a book of another
// user alone, saying so.
TEST_F(HostileFiles, BooksKeepTheirOwnerWhenRootSavesThem) {
  unsigned uid = 0, gid = 0;
  if (geteuid() != 0) GTEST_SKIP() << "only root can save a book of another user";
  if (!ordinary_user(&uid, &gid) || uid == 0) GTEST_SKIP() << "no ordinary user";
  copy_engine_in();
  const std::string input = std::string("setboard ") + SEARCH_FEN + "\nsd 2\ngo\nquit\n";
  for (bool book_there : {true, false}) {
    SCOPED_TRACE(book_there ? "root replaces the user's book" : "root makes the book");
    unlink(at(BOOK).c_str());
    if (book_there) write_file(at(BOOK), synthetic_book(100));
    ASSERT_TRUE(hand_to_ordinary_user(dir));
    SessionResult as_root = run_session(dir, input);
    EXPECT_EQ(as_root.exit_code, 0);
    EXPECT_EQ(as_root.err, "");
    struct stat info;
    ASSERT_EQ(stat(at(BOOK).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, (uid_t)uid) << "root took the user's book";
    EXPECT_EQ(info.st_gid, (gid_t)gid);
    const int after_root = record_count(read_file(at(BOOK)));

    EngineProcess user;
    user.as_ordinary_user = true;
    ASSERT_TRUE(user.start(dir));
    user.send("setboard 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\nsd 2\ngo\nquit\n");
    const int code = user.finish(30000);
    if (code == 125) GTEST_SKIP() << "cannot start the engine as user " << uid;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(user.err, "") << "the user's engine could not save";
    EXPECT_GT(record_count(read_file(at(BOOK))), after_root);
  }

  // The other way round: the user's engine meets a book that belongs to root.
  ASSERT_EQ(chown(at(BOOK).c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(at(BOOK).c_str(), 0666), 0);
  const std::string before = read_file(at(BOOK));
  EngineProcess user;
  user.as_ordinary_user = true;
  ASSERT_TRUE(user.start(dir));
  user.send("setboard 4k3/8/8/8/8/8/3P4/4K3 w - - 0 1\nsd 2\ngo\nquit\n");
  EXPECT_EQ(user.finish(30000), 0);
  EXPECT_EQ(count_lines_starting(user.err, "# learned book"), 1) << user.err;
  EXPECT_NE(user.err.find("belongs to another user"), std::string::npos) << user.err;
  EXPECT_TRUE(read_file(at(BOOK)) == before);
  EXPECT_FALSE(has_temporary_file(dir));
}

TEST_F(HostileFiles, LearnedBookThatIsALinkIsSavedThroughTheLink) {
  ASSERT_EQ(mkdir(at("shared").c_str(), 0755), 0);
  const std::string shared = at("shared/book.dat");
  write_file(shared, synthetic_book(1000));
  ASSERT_EQ(chmod(shared.c_str(), 0600), 0);
  ASSERT_EQ(symlink("shared/book.dat", at(BOOK).c_str()), 0);

  SessionResult r = run_session(dir, std::string("setboard ") + SEARCH_FEN + "\nst 1\ngo\nquit\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(file_kind(at(BOOK)), 'l');
  EXPECT_EQ(link_text(at(BOOK)), "shared/book.dat");
  EXPECT_GT(record_count(read_file(shared)), 1000) << "the search's node is not in the shared book";
  EXPECT_EQ(file_mode(shared), (mode_t)0600);
  EXPECT_FALSE(has_temporary_file(dir));
  EXPECT_FALSE(has_temporary_file(at("shared")));
}

// A link planted under one of the engine's names by a user who is neither the engine's user nor
// the owner of the directory is never followed, nor a link of the directory's owner to a file
// that is not that owner's: the engine runs as root, the link leads to a root-only file, and the
// file, its directory and the link stay exactly as they were, with one "#" line for the file
// skipped. The directory's owner may still link the book to a book of its own elsewhere.
TEST_F(HostileFiles, LinksOfOtherUsersAreNeverWrittenThrough) {
  unsigned uid = 0, gid = 0;
  if (geteuid() != 0) GTEST_SKIP() << "only root can plant links of other users";
  if (!ordinary_user(&uid, &gid) || uid == 0) GTEST_SKIP() << "no ordinary user";
  const unsigned stranger = uid - 1;  // a third user, who needs no account for owning a link
  const std::string victim = make_scratch_dir("victim");
  ASSERT_FALSE(victim.empty());
  ASSERT_EQ(chmod(victim.c_str(), 0700), 0);
  const std::string secret = victim + "/secret";
  const std::string search = std::string("setboard ") + SEARCH_FEN + "\nsd 2\ngo\nquit\n";
  struct Case {
    const char* name;
    const char* input;
    bool dir_of_user;  // the directory belongs to the ordinary user, else to root
    unsigned link_owner;
    const char* said;  // the "#" line, or nullptr when the link is followed
  } cases[] = {
      {"learnch_p_100.dat", search.c_str(), true, stranger, "# learned book"},
      {"learnch_p_100.dat", search.c_str(), false, uid, "# learned book"},
      {"velmora.log", MATED_GAME, true, stranger, "# log"},
      {"velmora.log", MATED_GAME, false, uid, "# log"},
      {"readme_2_11", "quit\n", true, stranger, "# about file"},
      {"readme_2_11", "quit\n", false, uid, "# about file"},
      // The directory's owner may link to a file of its own, not to one it could not write.
      {"learnch_p_100.dat", search.c_str(), true, uid, "# learned book"},
      {"velmora.log", MATED_GAME, true, uid, "# log"},
      {"learnch_p_100.dat", search.c_str(), true, uid, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) +
                 (c.dir_of_user ? " in the user's directory, link of uid "
                                : " in root's directory, link of uid ") +
                 std::to_string(c.link_owner));
    for (const std::string& name : names_in(dir)) {
      if (name != "velmora") remove_tree(at(name));
    }
    write_file(at("readme_2_11"), ABOUT_BANNER);
    write_file(at("Lorvan.bk"), SMALL_TEXT_BOOK);
    const bool followed = c.said == nullptr;
    const std::string target = followed ? at("elsewhere/book.dat") : secret;
    if (followed) {
      ASSERT_EQ(mkdir(at("elsewhere").c_str(), 0755), 0);
      write_file(target, synthetic_book(100));
    } else {
      for (const std::string& name : names_in(victim)) unlink((victim + "/" + name).c_str());
      write_file(secret, "root only\n");
      ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    }
    if (c.dir_of_user) {
      ASSERT_TRUE(hand_to_ordinary_user(dir));
    } else {
      ASSERT_EQ(chown(dir.c_str(), 0, 0), 0);
    }
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    unlink(at(c.name).c_str());
    ASSERT_EQ(symlink(target.c_str(), at(c.name).c_str()), 0);
    ASSERT_EQ(lchown(at(c.name).c_str(), c.link_owner, c.link_owner), 0);

    SessionResult r = run_session(dir, c.input, 60000);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("feature done=1\n"), std::string::npos);
    EXPECT_EQ(file_kind(at(c.name)), 'l');
    EXPECT_EQ(link_text(at(c.name)), target);
    if (followed) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(record_count(read_file(target)), 101) << "the search's node is not saved there";
      continue;
    }
    EXPECT_EQ(read_file(secret), "root only\n") << "written through the link";
    EXPECT_EQ(file_mode(secret), (mode_t)0600);
    EXPECT_EQ(names_in(victim), std::vector<std::string>{"secret"});
    EXPECT_EQ(count_lines_starting(r.err, c.said), 1) << r.err;
    EXPECT_EQ(count_lines_starting(r.err, "# "), 1) << r.err;
    if (c.name == BOOK) {
      EXPECT_NE(r.out.find(TEXT_BOOK_READ), std::string::npos) << "read as if missing";
    }
  }
  chmod(dir.c_str(), 0755);
  remove_tree(victim);
}

// The lock of a save is on the book's directory, so that no file under the lock's old name, of
// whatever kind, lets a save go ahead while another holds the lock: with the directory locked
// here, the engine's save waits, and goes ahead once the lock is let go. The engine runs as the
// ordinary user, for whom a file of root's without permissions is one it cannot open.
TEST_F(HostileFiles, SavesTakeTurnsWhateverIsUnderTheLockFileName) {
  unsigned uid = 0, gid = 0;
  if (!ordinary_user(&uid, &gid)) GTEST_SKIP() << "no ordinary user to run the engine as";
  copy_engine_in();
  const std::string lock = at(BOOK + ".lock");
  const std::string book = synthetic_book(100);
  for (const char* kind : {"directory", "fifo", "link", "unreadable file"}) {
    SCOPED_TRACE(std::string(".lock as a ") + kind);
    remove_tree(lock);
    write_file(at(BOOK), book);
    ASSERT_TRUE(hand_to_ordinary_user(dir));
    if (strcmp(kind, "directory") == 0) {
      ASSERT_EQ(mkdir(lock.c_str(), 0755), 0);
    }
    if (strcmp(kind, "fifo") == 0) {
      ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0);
    }
    if (strcmp(kind, "link") == 0) {
      ASSERT_EQ(symlink("/nonexistent/lock", lock.c_str()), 0);
    }
    if (strcmp(kind, "unreadable file") == 0) {
      write_file(lock, "");
      ASSERT_EQ(chmod(lock.c_str(), 0000), 0);
    }
    const int held = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    EngineProcess engine;
    engine.as_ordinary_user = true;
    ASSERT_TRUE(engine.start(dir));
    ASSERT_TRUE(engine.send(std::string("setboard ") + SEARCH_FEN + "\nsd 2\ngo\n"));
    ASSERT_TRUE(engine.wait_for_output("move ", 0, 30000)) << engine.out;
    ASSERT_TRUE(engine.send("quit\n"));
    usleep(1500 * 1000);
    EXPECT_EQ(waitpid(engine.pid, nullptr, WNOHANG), 0) << "the save did not wait for the lock";
    EXPECT_TRUE(read_file(at(BOOK)) == book) << "saved while the directory was locked";
    flock(held, LOCK_UN);
    close(held);
    const int code = engine.finish(30000);
    if (code == 125) GTEST_SKIP() << "cannot start the engine as user " << uid;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(engine.err, "");
    EXPECT_EQ(record_count(read_file(at(BOOK))), 101) << "the search's node is not saved";
    struct stat info;
    EXPECT_EQ(lstat(lock.c_str(), &info), 0) << "the name is not the engine's to remove";
  }
  remove_tree(lock);
}

// A directory the engine may write into but not open for reading gives no lock: one "#" line
// says so, and the save goes ahead all the same.
TEST_F(HostileFiles, LockThatCannotBeHadIsSaidAndTheLearningKept) {
  unsigned uid = 0, gid = 0;
  if (!ordinary_user(&uid, &gid)) GTEST_SKIP() << "no ordinary user to run the engine as";
  copy_engine_in();
  write_file(at(BOOK), synthetic_book(100));
  ASSERT_TRUE(hand_to_ordinary_user(dir));
  ASSERT_EQ(chmod(dir.c_str(), 0333), 0);
  EngineProcess engine;
  engine.as_ordinary_user = true;
  ASSERT_TRUE(engine.start(dir));
  ASSERT_TRUE(engine.send(std::string("setboard ") + SEARCH_FEN + "\nsd 2\ngo\nquit\n"));
  const int code = engine.finish(30000);
  chmod(dir.c_str(), 0755);
  if (code == 125) GTEST_SKIP() << "cannot start the engine as user " << uid;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(count_lines_starting(engine.err, "# learned book"), 1) << engine.err;
  EXPECT_NE(engine.err.find("cannot be locked"), std::string::npos) << engine.err;
  EXPECT_EQ(record_count(read_file(at(BOOK))), 101) << "the search's node is not saved";
  EXPECT_FALSE(has_temporary_file(dir));
}

// A file under the book's name longer than the node table could ever hold is none of this
// engine's books: it is refused without being read, at start-up or when it appears before the
// save, and left as it is.
TEST_F(HostileFiles, BookLongerThanTheTableCanHoldIsRefusedUnread) {
  const std::string start = synthetic_book(100);
  for (bool at_start : {true, false}) {
    SCOPED_TRACE(at_start ? "there at start-up" : "put there before the save");
    unlink(at(BOOK + ".damaged").c_str());
    write_file(at(BOOK), start);
    if (at_start) {
      ASSERT_EQ(truncate(at(BOOK).c_str(), BOOK_MOST_BYTES + 1), 0);
    }
    EngineProcess engine;
    ASSERT_TRUE(engine.start(dir));
    ASSERT_TRUE(engine.send("xboard\n"));
    ASSERT_TRUE(engine.wait_for_output("feature done=1\n", 0, 30000));
    if (!at_start) {
      ASSERT_EQ(truncate(at(BOOK).c_str(), BOOK_MOST_BYTES + 1), 0);
    }
    ASSERT_TRUE(engine.send(std::string("setboard ") + SEARCH_FEN + "\nsd 2\ngo\nquit\n"));
    EXPECT_EQ(engine.finish(60000), 0);
    EXPECT_EQ(count_lines_starting(engine.err, "# "), 1) << engine.err;
    EXPECT_NE(engine.err.find(strerror(EFBIG)), std::string::npos) << engine.err;
    struct stat info;
    ASSERT_EQ(stat(at(BOOK).c_str(), &info), 0);
    EXPECT_EQ(info.st_size, BOOK_MOST_BYTES + 1);
    EXPECT_EQ(read_file(at(BOOK)).compare(0, start.size(), start), 0) << "written over";
    EXPECT_FALSE(file_exists(at(BOOK + ".damaged")));
    EXPECT_FALSE(has_temporary_file(dir));
  }
}

// The resident memory of a process, in KiB, from the kernel's status page; -1 when unknown.
long resident_kib(int pid) {
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : atol(status.c_str() + at + 6);
}

// The first strong search after the GUI gives the tables much memory takes in only the memory
// of the entries it writes, through either protocol, not the whole of the tables.
TEST_F(HostileFiles, FirstStrongSearchAfterALargeHashTakesOnlyTheMemoryItUses) {
  struct Case {
    const char* protocol;
    const char* setup;  // 800 MiB for the tables, the strong search
    const char* search;
    const char* answer;
  } cases[] = {
      {"UCI", "uci\nsetoption name Search value strong\nsetoption name Hash value 800\nisready\n",
       "position startpos moves e2e4 c7c5 g1f3\ngo depth 7\n", "bestmove "},
      {"XBoard", "xboard\nprotover 2\noption Search=strong\nmemory 800\nforce\n",
       "e2e4\nc7c5\ng1f3\nsd 7\ngo\n", "move "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol);
    unlink(at(BOOK).c_str());
    EngineProcess engine;
    ASSERT_TRUE(engine.start(dir));
    ASSERT_TRUE(engine.send(c.setup));
    ASSERT_TRUE(engine.send(c.search));
    ASSERT_TRUE(engine.wait_for_output(c.answer, 0, 60000)) << engine.out;
    const long kib = resident_kib(engine.pid);
    ASSERT_GT(kib, 0);
    EXPECT_LT(kib, 200 * 1024) << "of the 800 MiB of the tables";
    ASSERT_TRUE(engine.send("quit\n"));
    EXPECT_EQ(engine.finish(30000), 0);
  }
}

// ---- Long directories --------------------------------------------------------------------------

TEST_F(HostileFiles, DirectoriesUpToTheLongestPathHoldTheBooks) {
  // A file name holds at most 255 bytes: two of them make a directory of over 300 characters.
  const std::string deep = dir + "/" + std::string(150, 'a') + "/" + std::string(150, 'b');
  ASSERT_EQ(system(("mkdir -p '" + deep + "'").c_str()), 0);
  ASSERT_EQ(symlink(VELMORA_EXE, (deep + "/velmora").c_str()), 0);
  write_file(deep + "/Lorvan.bk", SMALL_TEXT_BOOK);
  unlink(at("Lorvan.bk").c_str());
  {
    EngineProcess engine;
    engine.exe = deep + "/velmora";
    engine.work_dir = dir;  // the GUI's directory is elsewhere
    ASSERT_TRUE(engine.start(dir));
    engine.send("quit\n");
    EXPECT_EQ(engine.finish(30000), 0);
    EXPECT_NE(engine.out.find(TEXT_BOOK_READ), std::string::npos) << "its own text book";
    EXPECT_EQ(engine.err, "");
    EXPECT_TRUE(file_exists(deep + "/" + BOOK));
    EXPECT_FALSE(file_exists(at(BOOK))) << "the learned book went to the working directory";
  }
  {
    // A start path beyond the system's longest path: the bare names, and one line that says so.
    EngineProcess engine;
    engine.argv0 = "/" + std::string(PATH_MAX, 'd') + "/velmora";
    ASSERT_TRUE(engine.start(dir));
    engine.send("quit\n");
    EXPECT_EQ(engine.finish(30000), 0);
    EXPECT_NE(engine.out.find("feature done=1\n"), std::string::npos);
    EXPECT_EQ(count_lines_starting(engine.err, "# "), 1) << engine.err;
    EXPECT_EQ(split_lines(engine.err).size(), 1u) << engine.err;
    EXPECT_TRUE(file_exists(at(BOOK)));
  }
}

// ---- Leftovers and damage ----------------------------------------------------------------------

TEST_F(HostileFiles, TemporaryFilesOfKilledSavesAreRemovedAtStartUp) {
  pid_t dead = fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) _exit(0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const std::string d = std::to_string(dead);
  const std::string live = std::to_string(getpid());
  const std::vector<std::string> removed = {BOOK + "." + d + ".0.tmp", BOOK + "." + d + ".17.tmp"};
  const std::vector<std::string> kept = {
      BOOK + "." + live + ".0.tmp",  // a save of a live process
      BOOK + ".1.3.tmp",             // the first process of the system is always alive
      BOOK + "." + d + ".tmp",
      BOOK + "." + d + ".0.tmpx",
      BOOK + ".x" + d + ".0.tmp",
      "other.dat." + d + ".0.tmp",
  };
  for (const std::string& name : removed) write_file(at(name), "partial");
  for (const std::string& name : kept) write_file(at(name), "partial");

  SessionResult r = run_session(dir, "quit\n");
  EXPECT_EQ(r.exit_code, 0);
  for (const std::string& name : removed) EXPECT_FALSE(file_exists(at(name))) << name;
  for (const std::string& name : kept) EXPECT_TRUE(file_exists(at(name))) << name;
  EXPECT_GT(record_count(read_file(at(BOOK))), 0);
}

TEST_F(HostileFiles, DamagedLearnedBookIsKeptAsideBeforeTheSaveShrinksIt) {
  std::string book = synthetic_book(20000);
  const long middle = record_offset(book, 10000);
  ASSERT_GT(middle, 0);
  book[middle + 8] = 2;  // a side field of 2 stops the loading at record 10000
  write_file(at(BOOK), book);
  write_file(at(BOOK + ".damaged"), "an older damaged book\n");

  SessionResult first = run_session(dir, "quit\n");
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_NE(first.out.find(TEXT_BOOK_READ), std::string::npos);
  EXPECT_TRUE(read_file(at(BOOK + ".damaged")) == book) << "the damaged book is not kept";
  EXPECT_EQ(count_lines_starting(first.err, "# "), 1) << first.err;
  EXPECT_NE(first.err.find(".damaged"), std::string::npos) << first.err;
  EXPECT_EQ(record_count(read_file(at(BOOK))), 10000 + SMALL_TEXT_BOOK_NODES);

  // The new book is sound: nothing more is kept or said.
  SessionResult second = run_session(dir, "quit\n");
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.err, "");
  EXPECT_TRUE(read_file(at(BOOK + ".damaged")) == book);
}

}  // namespace
