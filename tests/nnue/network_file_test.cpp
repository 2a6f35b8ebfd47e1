// Network files: a good one is taken; a missing, short, long, foreign, damaged or out-of-bounds
// one is refused with one line naming the file and the fault, and the network in use stays. In
// process through nnue_load_file, and through the engine as a UCI and an XBoard GUI set it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "engine_process.h"
#include "nnue_test_util.h"

namespace {

struct Damage {
  const char* name;
  std::function<void(std::string&)> apply;
  bool fix_checksum;  // write a matching checksum after the damage
  const char* fault;  // a word of the message
};

// Sets the file's checksum to match its bytes.
void seal(std::string& bytes) {
  if (bytes.size() != NNUE_FILE_BYTES) return;
  nnue_write_u32((uint8_t*)&bytes[NNUE_CHECKSUM_OFFSET],
                 nnue_checksum((const uint8_t*)bytes.data(), NNUE_CHECKSUM_OFFSET));
}

const std::vector<Damage>& damages() {
  static const std::vector<Damage> list = {
      {"empty", [](std::string& b) { b.clear(); }, false, "short"},
      {"short", [](std::string& b) { b.resize(NNUE_FILE_BYTES - 1); }, false, "short"},
      {"long", [](std::string& b) { b.push_back('\0'); }, false, "longer"},
      {"magic", [](std::string& b) { b[7] = '2'; }, true, "magic"},
      {"hidden", [](std::string& b) { nnue_write_u32((uint8_t*)&b[12], 128); }, true, "layer"},
      {"qa", [](std::string& b) { nnue_write_u32((uint8_t*)&b[16], 127); }, true, "quantisation"},
      {"checksum", [](std::string& b) { b[1000] ^= 1; }, false, "checksum"},
      {"ft_weight",
       [](std::string& b) {
         nnue_write_i16((uint8_t*)&b[NNUE_FT_WEIGHT_OFFSET + 2 * 777], NNUE_FT_LIMIT + 1);
       },
       true, "992"},
      {"ft_bias",
       [](std::string& b) {
         nnue_write_i16((uint8_t*)&b[NNUE_FT_BIAS_OFFSET + 2 * 255], -NNUE_FT_LIMIT - 1);
       },
       true, "992"},
      {"out_weight",
       [](std::string& b) { nnue_write_i16((uint8_t*)&b[NNUE_OUT_WEIGHT_OFFSET + 2 * 300], 128); },
       true, "127"},
  };
  return list;
}

std::string damaged(const Damage& d) {
  std::string bytes = random_network_file(21);
  d.apply(bytes);
  if (d.fix_checksum) seal(bytes);
  return bytes;
}

// The bounds themselves are allowed.
TEST(NnueFile, ParseTakesTheBoundsAndRefusesEachFault) {
  static NnueNetwork net;
  std::string bytes = random_network_file(21);
  nnue_write_i16((uint8_t*)&bytes[NNUE_FT_WEIGHT_OFFSET], -NNUE_FT_LIMIT);
  nnue_write_i16((uint8_t*)&bytes[NNUE_FT_BIAS_OFFSET], NNUE_FT_LIMIT);
  nnue_write_i16((uint8_t*)&bytes[NNUE_OUT_WEIGHT_OFFSET], -127);
  nnue_write_u32((uint8_t*)&bytes[NNUE_OUT_BIAS_OFFSET], (uint32_t)-123456);
  seal(bytes);
  ASSERT_EQ(nnue_parse((const uint8_t*)bytes.data(), bytes.size(), &net), nullptr);
  EXPECT_EQ(net.ft_weight[0][0], -NNUE_FT_LIMIT);
  EXPECT_EQ(net.ft_bias[0], NNUE_FT_LIMIT);
  EXPECT_EQ(net.out_weight[0], -127);
  EXPECT_EQ(net.out_bias, -123456);
  // Feature-major: byte pairs 256 * f + i are weight i of feature f.
  EXPECT_EQ(net.ft_weight[3][5],
            nnue_read_i16((const uint8_t*)&bytes[NNUE_FT_WEIGHT_OFFSET + 2 * (256 * 3 + 5)]));
  for (const Damage& d : damages()) {
    const std::string bad = damaged(d);
    const char* fault = nnue_parse((const uint8_t*)bad.data(), bad.size(), &net);
    ASSERT_NE(fault, nullptr) << d.name;
    EXPECT_NE(std::string(fault).find(d.fault), std::string::npos) << d.name << ": " << fault;
  }
  EXPECT_EQ(net.out_bias, -123456);  // refused files leave the network alone
  EXPECT_EQ(nnue_parse(nnue_builtin_bytes, nnue_builtin_size, &net), nullptr)
      << "the built-in network";
}

TEST(NnueFile, LoadKeepsTheNetworkInUseOnEveryRefusal) {
  nnue_prepare();
  nnue_use_builtin();
  const std::string dir = make_scratch_dir("nnue-load");
  ASSERT_FALSE(dir.empty());
  static NnueNetwork before;
  before = nnue_network;
  std::vector<std::string> paths = {dir + "/missing.nnue", dir};  // absent, and a directory
  for (const Damage& d : damages()) {
    paths.push_back(dir + "/" + d.name + ".nnue");
    write_file(paths.back(), damaged(d));
  }
  ASSERT_EQ(mkfifo((dir + "/fifo.nnue").c_str(), 0600), 0);
  paths.push_back(dir + "/fifo.nnue");  // never waited on
  for (const std::string& path : paths) {
    const char* message = nnue_load_file(path.c_str());
    ASSERT_NE(message, nullptr) << path;
    EXPECT_NE(std::string(message).find(path), std::string::npos) << message;
    EXPECT_EQ(std::string(message).find('\n'), std::string::npos) << message;
    EXPECT_EQ(memcmp(&before, &nnue_network, sizeof before), 0) << path;
    EXPECT_STREQ(nnue_network_source, "built-in");
  }
  const std::string good = dir + "/good.nnue";
  write_file(good, random_network_file(22));
  EXPECT_EQ(nnue_load_file(good.c_str()), nullptr);
  EXPECT_STREQ(nnue_network_source, good.c_str());
  EXPECT_NE(memcmp(&before, &nnue_network, sizeof before), 0);
  nnue_use_builtin();
  EXPECT_EQ(memcmp(&before, &nnue_network, sizeof before), 0);
  remove_tree(dir);
}

// ---- Through the engine ----------------------------------------------------------------------

// The nodes and move of a fixed-depth strong search with the network, from the UCI session's
// output: the last "info depth" line's nodes and the best move.
std::string search_signature(const std::string& out) {
  std::string nodes, best;
  for (const std::string& line : split_lines(out)) {
    size_t at = line.find(" nodes ");
    if (line.rfind("info depth", 0) == 0 && at != std::string::npos)
      nodes = line.substr(at + 7, line.find(' ', at + 7) - at - 7);
    if (line.rfind("bestmove", 0) == 0) best = line;
  }
  return nodes + " " + best;
}

class NnueEngine : public testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    ASSERT_STRNE(VELMORA_EXE, "") << "the engine is not built";
    dir = make_engine_dir("nnue");
    ASSERT_FALSE(dir.empty());
    write_file(dir + "/" + ABOUT_FILE_NAME, ABOUT_BANNER);
    write_file(dir + "/good.nnue", random_network_file(31));
    for (const Damage& d : damages()) write_file(dir + "/" + d.name + ".nnue", damaged(d));
  }
  void TearDown() override { remove_tree(dir); }

  // A UCI session that sets EvalFile to each of `files` in turn and then searches with the
  // network to depth 6.
  SessionResult uci(const std::vector<std::string>& files) {
    std::string input = "uci\nsetoption name OwnBook value false\n";
    input += "setoption name Learning value false\nsetoption name Search value strong\n";
    input += "setoption name UseNetwork value true\n";
    for (const std::string& f : files) input += "setoption name EvalFile value " + f + "\n";
    input += "position fen " + std::string(MIDDLEGAME) + "\ngo depth 6\n";
    SessionResult r = run_session(dir, input);
    EXPECT_EQ(r.exit_code, 0);
    return r;
  }
};

TEST_F(NnueEngine, UciRefusesABadFileWithOneInfoLineAndKeepsTheBuiltInNetwork) {
  const SessionResult plain = uci({});
  const std::string builtin = search_signature(plain.out);
  ASSERT_NE(builtin.find("bestmove"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("option name EvalFile type string default <empty>"), std::string::npos);

  std::vector<std::string> bad = {dir + "/absent.nnue"};
  for (const Damage& d : damages()) bad.push_back(dir + "/" + d.name + ".nnue");
  const SessionResult refused = uci(bad);
  int refusals = 0;
  for (const std::string& line : split_lines(refused.out))
    if (line.rfind("info string ", 0) == 0 && line.find("stays") != std::string::npos) refusals++;
  EXPECT_EQ(refusals, (int)bad.size()) << refused.out;
  EXPECT_EQ(search_signature(refused.out), builtin);

  const SessionResult taken = uci({dir + "/good.nnue"});
  EXPECT_NE(taken.out.find("info string network loaded: " + dir + "/good.nnue"), std::string::npos)
      << taken.out;
  EXPECT_NE(search_signature(taken.out), builtin);
  // A bad file after a good one keeps the good one; <empty> goes back to the built-in network.
  EXPECT_EQ(search_signature(uci({dir + "/good.nnue", dir + "/short.nnue"}).out),
            search_signature(taken.out));
  EXPECT_EQ(search_signature(uci({dir + "/good.nnue", "<empty>"}).out), builtin);
}

TEST_F(NnueEngine, XboardRefusesABadFileWithOneCommentLine) {
  const std::string features = "xboard\nprotover 2\n";
  const std::string input = features + "option EvalFile=" + dir + "/checksum.nnue\n" +
                            "option EvalFile=" + dir + "/good.nnue\nquit\n";
  const SessionResult r = run_session(dir, input);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("feature option=\"EvalFile -file \"\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n# network file " + dir +
                       "/checksum.nnue refused: the checksum does not "
                       "match; the network in use stays\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n# network loaded: " + dir + "/good.nnue\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
}

}  // namespace
