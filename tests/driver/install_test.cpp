// Installation: "cmake --install" into a scratch prefix, then a move played through the launcher
// from another working directory, as a GUI would start the installed engine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine_process.h"

namespace {

// The build tree is the directory of the built engine.
std::string build_dir() {
  std::string exe = VELMORA_EXE;
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

int run_shell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Install, LauncherStartsTheInstalledEngineWithItsBooks) {
  ASSERT_STRNE(VELMORA_EXE, "") << "the engine is not built";
  const std::string prefix = make_scratch_dir("install");
  const std::string work = make_scratch_dir("install-work");
  ASSERT_FALSE(prefix.empty());
  ASSERT_FALSE(work.empty());
  ASSERT_EQ(run_shell("cmake --install '" + build_dir() + "' --prefix '" + prefix + "' >/dev/null"), 0);

  const std::string engine_dir = prefix + "/libexec/velmora";
  EXPECT_TRUE(file_exists(engine_dir + "/velmora"));
  EXPECT_EQ(read_file(engine_dir + "/Lorvan.bk"), read_file(VELMORA_SOURCE_DIR "/data/Lorvan.bk"));
  EXPECT_NE(read_file(prefix + "/share/man/man6/velmora.6").find(".TH VELMORA 6"), std::string::npos);
  struct stat info;
  ASSERT_EQ(stat((prefix + "/bin/velmora").c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR) << "the launcher is not executable";

  // Started by the launcher from an unrelated working directory: the engine answers, reads the
  // installed opening book (the learned book it writes beside itself is built from it; without it
  // the learned book would hold a node or two) and leaves only its about file here.
  const std::string out_file = work + "/out.txt";
  ASSERT_EQ(run_shell("cd '" + work + "' && printf 'e2e4\\nquit\\n' | '" + prefix + "/bin/velmora' > '" +
                      out_file + "' 2>/dev/null"),
            0);
  const std::string out = read_file(out_file);
  EXPECT_NE(out.find("feature done=1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nmove "), std::string::npos) << "no reply: " << out;
  EXPECT_GT(read_file(engine_dir + "/learnch_p_100.dat").size(), 100000u);
  EXPECT_FALSE(file_exists(work + "/learnch_p_100.dat"));
  EXPECT_TRUE(file_exists(work + "/readme_2_11")) << "the about file belongs in the working directory";

  remove_tree(prefix);
  remove_tree(work);
}

}  // namespace
