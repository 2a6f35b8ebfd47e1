// The learned book file: byte layout, record order, round trips, damaged files, failed saves.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <map>

#include "book_test_util.h"

using book_test::BookTest;
using book_test::count_book_nodes;
using book_test::list_dir;
using book_test::play_moves;
using book_test::read_file;
using book_test::write_file;

namespace {

// A record as the file holds it, decoded here independently of the engine's reader.
struct Record {
  int32_t score, learn, side, depth, size, in_book;
  uint64_t key;
  std::string tail;  // bytes from offset 40 to the record's end: text, NUL, filler
  std::string text() const { return std::string(tail.c_str()); }
  int bucket() const { return (int)(key & 0xFFFF); }
};

int32_t get32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = (v << 8) | (unsigned char)b[at + i];
  return (int32_t)v;
}

uint64_t get64(const std::string& b, size_t at) {
  return (uint32_t)get32(b, at) | ((uint64_t)(uint32_t)get32(b, at + 4) << 32);
}

void put32(std::string& b, size_t at, int32_t value) {
  for (int i = 0; i < 4; i++) b[at + i] = (char)(((uint32_t)value >> (8 * i)) & 0xFF);
}

// Decodes a whole file; false when it does not end at a record boundary.
bool parse_records(const std::string& bytes, std::vector<Record>* out) {
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < 48) return false;
    Record r;
    r.score = get32(bytes, at);
    r.learn = get32(bytes, at + 4);
    r.side = get32(bytes, at + 8);
    r.depth = get32(bytes, at + 12);
    r.size = get32(bytes, at + 16);
    r.in_book = get32(bytes, at + 20);
    r.key = get64(bytes, at + 32);
    if (r.size < 49 || (size_t)r.size > bytes.size() - at) return false;
    r.tail = bytes.substr(at + 40, r.size - 40);
    if (r.tail.find('\0') == std::string::npos) return false;
    out->push_back(r);
    at += r.size;
  }
  return true;
}

std::string encode(const Record& r, uint64_t next_bytes = 0) {
  std::string b(40, '\0');
  put32(b, 0, r.score);
  put32(b, 4, r.learn);
  put32(b, 8, r.side);
  put32(b, 12, r.depth);
  put32(b, 16, r.size);
  put32(b, 20, r.in_book);
  for (int i = 0; i < 8; i++) b[24 + i] = (char)((next_bytes >> (8 * i)) & 0xFF);
  for (int i = 0; i < 8; i++) b[32 + i] = (char)((r.key >> (8 * i)) & 0xFF);
  return b + r.tail;
}

Record make_record(uint64_t key, int side, const std::string& text, int filler, int score) {
  Record r;
  r.score = score;
  r.learn = -score;
  r.side = side;
  r.depth = score / 10;
  r.in_book = score & 1;
  r.key = key;
  r.tail = text + std::string(1, '\0') + std::string(filler, (char)0xAB);
  r.size = 40 + (int32_t)r.tail.size();
  return r;
}

bool same_record(const Record& a, const Record& b) {
  return a.score == b.score && a.learn == b.learn && a.side == b.side && a.depth == b.depth &&
         a.size == b.size && a.in_book == b.in_book && a.key == b.key && a.tail == b.tail;
}

// Records of the table in chain order, by bucket.
std::map<int, std::vector<std::string>> table_texts() {
  std::map<int, std::vector<std::string>> texts;
  for (int bucket = 0; bucket < BOOK_BUCKETS; bucket++) {
    for (BookNode* node = book_table[bucket]; node != nullptr; node = node->next) {
      texts[bucket].push_back(std::string(node->fen) + (node->side ? " /1" : " /0"));
    }
  }
  return texts;
}

std::map<int, std::vector<Record>> by_bucket(const std::vector<Record>& records) {
  std::map<int, std::vector<Record>> buckets;
  for (const Record& r : records) buckets[r.bucket()].push_back(r);
  return buckets;
}

// A table of text book nodes, searched nodes and one bucket holding three nodes of one key.
void build_mixed_table(const std::string& text_path) {
  write_file(text_path, "e2e4 e7e5 g1f3 b8c6 f1b5\nd2d4 d7d5 c2c4\ng1f3 g8f6 c2c4 e7e6\n");
  load_text_book(text_path.c_str());
  ASSERT_EQ(read_fen(START_FEN), 1);
  ASSERT_TRUE(play_moves("e2e4 e7e5"));
  BookNode* book_node = find_book_node();
  ASSERT_NE(book_node, nullptr);
  book_node->score = -21;  // fields a search and the learning update change
  book_node->depth = 6;
  book_node->learn = -2;
  const char* searched[] = {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq", "r3k2r/8/8/8/8/8/8/R3K2R w K",
                            "r3k2r/8/8/8/8/8/8/R3K2R w", "8/8/4k3/8/8/4K3/4P3/8 b"};
  for (int i = 0; i < 4; i++) {
    ASSERT_EQ(read_fen(searched[i]), 1);
    ASSERT_EQ(find_book_node(), nullptr);
    BookNode* node = add_book_node(100 * i - 150, 5 + i, 0);
    node->learn = i;
  }
}

}  // namespace

TEST_F(BookTest, SavedFileHoldsEveryNodeInBucketAndChainOrder) {
  build_mixed_table(path("Lorvan.bk"));
  save_learned_book(path("learn.dat").c_str());
  std::vector<Record> records;
  ASSERT_TRUE(parse_records(read_file(path("learn.dat")), &records));
  ASSERT_EQ((int)records.size(), count_book_nodes());

  // Walking the table bucket by bucket and chain by chain meets the records in file order.
  size_t i = 0;
  for (int bucket = 0; bucket < BOOK_BUCKETS; bucket++) {
    for (BookNode* node = book_table[bucket]; node != nullptr; node = node->next, i++) {
      ASSERT_LT(i, records.size());
      const Record& r = records[i];
      EXPECT_EQ(r.bucket(), bucket);
      EXPECT_EQ(r.key, node->key);
      EXPECT_EQ(r.text(), node->fen);
      EXPECT_EQ(r.side, node->side);
      EXPECT_EQ(r.score, node->score);
      EXPECT_EQ(r.depth, node->depth);
      EXPECT_EQ(r.learn, node->learn);
      EXPECT_EQ(r.in_book, node->in_book);
      // Engine-made records: 48 + text length, so the NUL and 7 filler bytes follow the text.
      EXPECT_EQ(r.size, (int32_t)(48 + r.text().size()));
    }
  }
  EXPECT_EQ(i, records.size());
  EXPECT_EQ(list_dir(dir_).size(), 2u);  // the book and the learned book, no temporary file
}

TEST_F(BookTest, LoadAndSaveRoundTripReversesEachBucket) {
  build_mixed_table(path("Lorvan.bk"));
  save_learned_book(path("first.dat").c_str());
  std::vector<Record> first;
  ASSERT_TRUE(parse_records(read_file(path("first.dat")), &first));
  const auto saved_table = table_texts();

  book_test::retire_book_table();
  ASSERT_FALSE(load_learned_book(path("first.dat").c_str()));
  EXPECT_EQ(count_book_nodes(), (int)first.size());
  // Loading puts each record at the head of its chain: every chain comes back reversed.
  auto loaded_table = table_texts();
  ASSERT_EQ(loaded_table.size(), saved_table.size());
  bool some_chain_longer_than_one = false;
  for (auto& [bucket, chain] : loaded_table) {
    std::vector<std::string> expected = saved_table.at(bucket);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(chain, expected) << "bucket " << bucket;
    some_chain_longer_than_one |= chain.size() > 1;
  }
  EXPECT_TRUE(some_chain_longer_than_one);

  // The loaded nodes are found from their positions, with their flags and counters.
  ASSERT_EQ(read_fen(START_FEN), 1);
  ASSERT_TRUE(play_moves("e2e4 e7e5"));
  BookNode* node = find_book_node();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->in_book, 1);
  EXPECT_EQ(node->score, -21);
  EXPECT_EQ(node->depth, 6);
  EXPECT_EQ(node->learn, -2);
  ASSERT_EQ(read_fen("r3k2r/8/8/8/8/8/8/R3K2R w K"), 1);
  node = find_book_node();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->in_book, 0);
  EXPECT_EQ(node->score, -50);
  EXPECT_EQ(node->learn, 1);

  save_learned_book(path("second.dat").c_str());
  std::vector<Record> second;
  ASSERT_TRUE(parse_records(read_file(path("second.dat")), &second));
  auto first_buckets = by_bucket(first);
  auto second_buckets = by_bucket(second);
  ASSERT_EQ(first_buckets.size(), second_buckets.size());
  for (auto& [bucket, records] : second_buckets) {
    std::vector<Record> expected = first_buckets.at(bucket);
    std::reverse(expected.begin(), expected.end());
    ASSERT_EQ(records.size(), expected.size());
    for (size_t i = 0; i < records.size(); i++) {
      EXPECT_TRUE(same_record(records[i], expected[i])) << "bucket " << bucket << " #" << i;
    }
  }
}

// Records of other sizes keep their size and bytes; `next` on disk means nothing; nodes sit on
// 8-byte boundaries whatever the sizes before them.
TEST_F(BookTest, RecordsFromTheFileKeepTheirOwnSizeAndBytes) {
  std::vector<Record> records = {
      make_record(0x0000000000000003ull, 0, "abcdefgh", 0, 11),  // size 49, NUL in the last byte
      make_record(0x1111000000000010ull, 1, "a much longer text", 13, 22),
      make_record(0x2222000000000200ull, 0, "x", 7, 33),  // size 49 with filler
      make_record(0x3333000000004000ull, 1, "filler", 100, 44),
  };
  std::string file;
  for (const Record& r : records) file += encode(r, 0xDEADBEEFCAFEF00Dull);
  write_file(path("learn.dat"), file);

  ASSERT_FALSE(load_learned_book(path("learn.dat").c_str()));
  ASSERT_EQ(count_book_nodes(), 4);
  for (const Record& r : records) {
    BookNode* node = book_table[r.bucket()];
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->next, nullptr);  // the garbage link on disk is not followed
    EXPECT_EQ(reinterpret_cast<uintptr_t>(node) % 8, 0u);
    EXPECT_EQ(node->size, r.size);
    EXPECT_STREQ(node->fen, r.text().c_str());
  }

  save_learned_book(path("again.dat").c_str());
  std::vector<Record> again;
  ASSERT_TRUE(parse_records(read_file(path("again.dat")), &again));
  ASSERT_EQ(again.size(), records.size());
  for (size_t i = 0; i < records.size(); i++) EXPECT_TRUE(same_record(again[i], records[i])) << i;

  // Only the fields the engine changed differ after a change.
  BookNode* node = book_table[records[1].bucket()];
  node->score = 999;
  node->depth = 12;
  node->learn = -7;
  save_learned_book(path("changed.dat").c_str());
  std::vector<Record> changed;
  ASSERT_TRUE(parse_records(read_file(path("changed.dat")), &changed));
  Record expected = records[1];
  expected.score = 999;
  expected.depth = 12;
  expected.learn = -7;
  EXPECT_TRUE(same_record(changed[1], expected));
}

TEST_F(BookTest, DamagedFilesKeepTheSoundRecordsBeforeTheDamage) {
  const Record sound[3] = {
      make_record(0x0000000000000001ull, 0, "first position", 7, 10),
      make_record(0x0000000000000002ull, 1, "second position", 7, 20),
      make_record(0x0000000000000003ull, 0, "third position", 7, 30),
  };
  const std::string one = encode(sound[0]);
  const std::string two = encode(sound[1]);
  const std::string three = encode(sound[2]);
  const std::string base = one + two + three;
  const size_t third = one.size() + two.size();

  auto with32 = [&](size_t at, int32_t value) {
    std::string b = base;
    put32(b, at, value);
    return b;
  };
  std::string no_nul_last = base;  // the last record's text runs to the end of the file
  std::fill(no_nul_last.begin() + third + 40, no_nul_last.end(), 'x');
  std::string no_nul_middle = base;  // the second record's NUL would only be found in the third
  std::fill(no_nul_middle.begin() + one.size() + 40, no_nul_middle.begin() + third, 'y');

  struct DamageCase {
    const char* name;
    std::string bytes;
    bool text_book_needed;
    int nodes;
  };
  const DamageCase cases[] = {
      {"length zero", "", false, 0},
      {"sound file", base, false, 3},
      {"cut 10 bytes into a record", base.substr(0, third + 10), true, 2},
      {"cut inside the record header", base.substr(0, third + 47), true, 2},
      {"cut one byte before the end", base.substr(0, base.size() - 1), true, 2},
      {"size 48", with32(third + 16, 48), true, 2},
      {"size 0", with32(third + 16, 0), true, 2},
      {"size negative", with32(third + 16, -100), true, 2},
      {"size past the end of the file", with32(third + 16, (int32_t)three.size() + 1), true, 2},
      {"size far past the end", with32(third + 16, 0x7FFFFFFF), true, 2},
      {"no NUL inside the last record", no_nul_last, true, 2},
      {"no NUL inside a middle record", no_nul_middle, true, 1},
      {"side 2", with32(third + 8, 2), true, 2},
      {"side -1", with32(third + 8, -1), true, 2},
      {"trailing bytes shorter than a header", base + std::string(20, '\0'), true, 3},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    book_test::retire_book_table();
    write_file(path("learn.dat"), c.bytes);
    EXPECT_EQ(load_learned_book(path("learn.dat").c_str()), c.text_book_needed);
    EXPECT_EQ(count_book_nodes(), c.nodes);
    for (int i = 0; i < c.nodes; i++) {
      BookNode* node = book_table[sound[i].bucket()];
      ASSERT_NE(node, nullptr);
      EXPECT_STREQ(node->fen, sound[i].text().c_str());
      EXPECT_EQ(node->score, sound[i].score);
    }
  }
  book_test::retire_book_table();
  EXPECT_TRUE(load_learned_book(path("missing.dat").c_str()));
  ASSERT_EQ(mkdir(path("directory.dat").c_str(), 0755), 0);  // opens, but has no length to read
  EXPECT_TRUE(load_learned_book(path("directory.dat").c_str()));
  EXPECT_EQ(count_book_nodes(), 0);
}

// The text book fills in what a damaged learned book lacks, and adds nothing twice.
TEST_F(BookTest, DamagedLearnedBookIsCompletedByTheTextBook) {
  write_file(path("Lorvan.bk"), "e2e4 e7e5 g1f3\nd2d4 d7d5\n");
  load_text_book(path("Lorvan.bk").c_str());
  save_learned_book(path("learn.dat").c_str());
  const std::string full = read_file(path("learn.dat"));
  std::vector<Record> records;
  ASSERT_TRUE(parse_records(full, &records));
  ASSERT_EQ(records.size(), 5u);

  book_test::retire_book_table();
  write_file(path("learn.dat"), full.substr(0, full.size() - records.back().size + 10));
  ASSERT_TRUE(load_learned_book(path("learn.dat").c_str()));
  EXPECT_EQ(count_book_nodes(), 4);
  load_text_book(path("Lorvan.bk").c_str());
  EXPECT_EQ(count_book_nodes(), 5);
}

TEST_F(BookTest, SaveIntoAMissingDirectoryWritesNothing) {
  build_mixed_table(path("Lorvan.bk"));
  save_learned_book(path("missing/learn.dat").c_str());
  EXPECT_EQ(list_dir(dir_), std::vector<std::string>{"Lorvan.bk"});
}

TEST_F(BookTest, SaveOverADirectoryLeavesItAndNoTemporaryFile) {
  build_mixed_table(path("Lorvan.bk"));
  ASSERT_EQ(mkdir(path("learn.dat").c_str(), 0755), 0);
  save_learned_book(path("learn.dat").c_str());
  struct stat st;
  ASSERT_EQ(stat(path("learn.dat").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_TRUE(list_dir(path("learn.dat")).empty());
  std::vector<std::string> names = list_dir(dir_);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Lorvan.bk", "learn.dat"}));
}

// A write that fails part-way (the file size limit stands in for a full disk) keeps the old
// file byte for byte and leaves no temporary file behind.
TEST_F(BookTest, SaveThatFailsPartWayKeepsTheOldFile) {
  const std::string target = path("learn.dat");
  write_file(target, "old learned book contents\n");
  build_mixed_table(path("Lorvan.bk"));
  // The shipped book makes the table far larger than the limit below.
  load_text_book((std::string(VELMORA_SOURCE_DIR) + "/data/Lorvan.bk").c_str());
  ASSERT_GT(count_book_nodes(), 1000);
  const rlim_t limit_bytes = 64 * 1024;

  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {limit_bytes, limit_bytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    save_learned_book(target.c_str());
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(read_file(target) == "old learned book contents\n");  // no binary dump on failure
  std::vector<std::string> names = list_dir(dir_);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Lorvan.bk", "learn.dat"}));

  // Without the limit the same save replaces the file.
  save_learned_book(target.c_str());
  std::vector<Record> records;
  const std::string saved = read_file(target);
  EXPECT_GT(saved.size(), (size_t)limit_bytes);
  ASSERT_TRUE(parse_records(saved, &records));
  EXPECT_EQ((int)records.size(), count_book_nodes());
}

// Two engines saving into one directory at once: every file a reader sees is whole.
TEST_F(BookTest, EnginesSavingIntoOneDirectoryNeverLeaveAPartialFile) {
  const std::string target = path("learn.dat");
  build_mixed_table(path("Lorvan.bk"));
  save_learned_book(target.c_str());
  const int small_count = count_book_nodes();

  fflush(nullptr);
  pid_t children[2];
  for (int k = 0; k < 2; k++) {
    children[k] = fork();
    ASSERT_GE(children[k], 0);
    if (children[k] == 0) {
      if (k == 1) {  // the second engine knows more positions
        write_file(path("Lorvan.bk"), "c2c4 e7e5 b1c3 g8f6 g1f3 b8c6 g2g3 d7d5 c4d5 f6d5\n");
        load_text_book(path("Lorvan.bk").c_str());
      }
      for (int round = 0; round < 200; round++) save_learned_book(target.c_str());
      _exit(0);
    }
  }
  int reads = 0;
  bool all_whole = true;
  while (true) {
    int running = 0;
    for (pid_t child : children) running += waitpid(child, nullptr, WNOHANG) == 0;
    std::vector<Record> records;
    const std::string bytes = read_file(target);
    bool whole = parse_records(bytes, &records) && (int)records.size() >= small_count;
    all_whole &= whole;
    reads++;
    if (running == 0) break;
  }
  for (pid_t child : children) waitpid(child, nullptr, 0);
  EXPECT_TRUE(all_whole);
  EXPECT_GT(reads, 0);
  std::vector<std::string> names = list_dir(dir_);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Lorvan.bk", "learn.dat"}));
  book_test::retire_book_table();
  EXPECT_FALSE(load_learned_book(target.c_str()));
}

// Another engine saves the book between this run's load and its save: the save keeps the other
// engine's new positions and its values for the positions this run left alone, and this run's
// values for the positions it changed.
TEST_F(BookTest, ASaveMergesWhatAnotherEngineSavedMeanwhile) {
  const std::string target = path("learn.dat");
  build_mixed_table(path("Lorvan.bk"));
  ASSERT_TRUE(save_learned_book(target.c_str()));
  book_test::retire_book_table();
  ASSERT_FALSE(load_learned_book(target.c_str()));
  const int loaded_count = count_book_nodes();

  // The other engine: it moves every counter, changes every result and adds a position.
  std::vector<Record> theirs;
  ASSERT_TRUE(parse_records(read_file(target), &theirs));
  std::string bytes;
  for (Record& r : theirs) {
    r.learn += 100;
    r.score += 7;
    bytes += encode(r);
  }
  const Record added = make_record(0x1234567890ABCDEFull, 1, "their own position", 3, 42);
  bytes += encode(added);
  write_file(target + ".other", bytes);
  ASSERT_EQ(rename((target + ".other").c_str(), target.c_str()), 0);

  // This run: one counter moved through the learning update's mark, one new search result.
  ASSERT_EQ(read_fen(START_FEN), 1);
  ASSERT_TRUE(play_moves("e2e4 e7e5"));
  BookNode* changed = find_book_node();
  ASSERT_NE(changed, nullptr);
  changed->learn = -50;
  mark_book_node_changed(changed);
  const std::string changed_text = changed->fen;
  ASSERT_EQ(read_fen("8/8/8/3k4/8/8/3K4/8 w"), 1);
  remember_search_result(333, 9);
  const std::string ours_text = book_test::current_fen();

  ASSERT_TRUE(save_learned_book(target.c_str()));
  std::vector<Record> merged;
  ASSERT_TRUE(parse_records(read_file(target), &merged));
  EXPECT_EQ((int)merged.size(), loaded_count + 2);
  std::map<std::string, Record> by_text;
  for (const Record& r : merged) by_text[r.text() + (r.side ? " /1" : " /0")] = r;
  for (const Record& r : theirs) {
    const Record& m = by_text[r.text() + (r.side ? " /1" : " /0")];
    if (r.text() == changed_text) {
      EXPECT_EQ(m.learn, -50) << "this run's counter lost";
      EXPECT_EQ(m.score, r.score - 7) << "this run's result lost";
    } else {
      EXPECT_TRUE(same_record(m, r)) << "the other engine's values lost for " << r.text();
    }
  }
  EXPECT_TRUE(same_record(by_text["their own position /1"], added));
  ASSERT_EQ(by_text.count(ours_text + " /0"), 1u) << "this run's new position lost";
  EXPECT_EQ(by_text[ours_text + " /0"].score, 333);
  std::vector<std::string> names = list_dir(dir_);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Lorvan.bk", "learn.dat"})) << "a lock file is left";
}
