// Installation: "cmake --install" into a scratch prefix and the Debian package unpacked into a
// scratch root, each run through the installed launcher as a GUI would start it: every user gets
// a directory of their own for the learned book, the about file and the log, and the installed
// tree is never written to.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine_process.h"

namespace {

// The unprivileged user the root-only tests play as (Debian's "nobody" and "nogroup").
constexpr int NOBODY_ID = 65534;

const char* const LEARNED_BOOK = "learnch_p_100.dat";

// Piece placements of positions off the opening book, as the engine writes them into its
// learned book once it has searched them: after 1.a3 and after 1.g3.
const char* const AFTER_A3 = "rnbqkbnr/pppppppp/8/8/8/P7/1PPPPPPP/RNBQKBNR b";
const char* const AFTER_G3 = "rnbqkbnr/pppppppp/8/8/8/6P1/PPPPPP1P/RNBQKBNR b";

// The build tree is the directory of the built engine.
std::string build_dir() {
  std::string exe = VELMORA_EXE;
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

std::string shell_quote(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

int run_shell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shell_output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool have_program(const char* name) {
  return run_shell(std::string("command -v ") + name + " >/dev/null 2>&1") == 0;
}

std::vector<std::string> dir_entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// An installed tree: the launcher and the engine's directory.
struct Tree {
  std::string root;  // removed at the end
  std::string launcher;
  std::string engine_dir;
};

// Scratch directories are made private; what another user must reach is opened up.
std::string make_dir(const char* tag, mode_t mode) {
  std::string dir = make_scratch_dir(tag);
  if (!dir.empty()) chmod(dir.c_str(), mode);
  return dir;
}

bool install_tree(Tree* tree) {
  tree->root = make_dir("install", 0755);
  tree->launcher = tree->root + "/bin/velmora";
  tree->engine_dir = tree->root + "/libexec/velmora";
  return !tree->root.empty() &&
         run_shell("cmake --install " + shell_quote(build_dir()) + " --prefix " +
                   shell_quote(tree->root) + " >/dev/null") == 0;
}

struct LauncherRun {
  std::string out;
  std::string err;
  int status = -1;
};

// Runs the launcher with a clean environment (PATH, the given variables and the sanitizers'
// options), from working directory cwd, with input on standard input; as user NOBODY_ID when
// as_nobody is set.
LauncherRun run_launcher(const std::string& launcher, const std::string& args,
                         const std::string& env, const std::string& cwd, const std::string& input,
                         bool as_nobody) {
  LauncherRun run;
  std::string io = make_scratch_dir("launcher-io");
  if (io.empty()) return run;
  write_file(io + "/in", input);
  std::string vars = "PATH=/usr/bin:/bin " + env;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = getenv(name))
      vars += std::string(" ") + name + "=" + shell_quote(value);
  }
  std::string user = as_nobody ? "setpriv --reuid=" + std::to_string(NOBODY_ID) +
                                     " --regid=" + std::to_string(NOBODY_ID) + " --clear-groups -- "
                               : "";
  run.status = run_shell("cd " + shell_quote(cwd) + " && " + user + "env -i " + vars + " " +
                         shell_quote(launcher) + " " + args + " < " + shell_quote(io + "/in") +
                         " > " + shell_quote(io + "/out") + " 2> " + shell_quote(io + "/err"));
  run.out = read_file(io + "/out");
  run.err = read_file(io + "/err");
  remove_tree(io);
  return run;
}

int count_moves(const std::string& out) {
  int moves = 0;
  for (const std::string& line : split_lines(out)) moves += line.rfind("move ", 0) == 0;
  return moves;
}

uid_t owner_of(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? info.st_uid : (uid_t)-1;
}

// Two sessions through the launcher as one user (nobody when as_nobody, else the current user),
// from a working directory anybody may write to, as the directory a GUI was started in. The
// first plays a short game out of the opening book; the learned book must appear in the user's
// own directory with the positions searched. Before the second the user's copy of the opening
// book is emptied, so what the second start knows can only come from the learned book.
void check_user_learns(const Tree& tree, bool as_nobody) {
  const std::string home = make_dir("user-home", 0700);
  const std::string gui_dir = make_dir("gui-dir", 01777);
  ASSERT_FALSE(home.empty());
  ASSERT_FALSE(gui_dir.empty());
  const uid_t user = as_nobody ? (uid_t)NOBODY_ID : geteuid();
  if (as_nobody) {
    ASSERT_EQ(chown(home.c_str(), NOBODY_ID, NOBODY_ID), 0);
  }
  const std::string data = home + "/.local/share/velmora";
  const std::vector<std::string> installed = dir_entries(tree.engine_dir);

  LauncherRun first = run_launcher(tree.launcher, "", "HOME=" + shell_quote(home), gui_dir,
                                   "new\nst 1\na2a3\nh2h3\nb2b3\nquit\n", as_nobody);
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_NE(first.out.find("feature done=1\n"), std::string::npos) << first.out;
  EXPECT_EQ(count_moves(first.out), 3) << first.out;

  const std::string book = read_file(data + "/" + LEARNED_BOOK);
  EXPECT_GT(book.size(), 100000u) << "the opening book did not reach the learned book";
  EXPECT_NE(book.find(AFTER_A3), std::string::npos) << "the game was not learned";
  EXPECT_EQ(owner_of(data + "/" + LEARNED_BOOK), user);
  EXPECT_EQ(read_file(data + "/Lorvan.bk"), read_file(tree.engine_dir + "/Lorvan.bk"));
  EXPECT_TRUE(file_exists(data + "/readme_2_11"))
      << "the about file belongs in the user's directory";
  EXPECT_EQ(dir_entries(gui_dir), std::vector<std::string>{}) << "files left where the GUI started";
  EXPECT_EQ(dir_entries(tree.engine_dir), installed) << "the installed tree was written to";

  write_file(data + "/Lorvan.bk", "");
  LauncherRun second = run_launcher(tree.launcher, "", "HOME=" + shell_quote(home), gui_dir,
                                    "new\nst 1\ng2g3\nquit\n", as_nobody);
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(count_moves(second.out), 1) << second.out;
  EXPECT_EQ(second.out.find("write new about-info"), std::string::npos) << "the about file moved";
  const std::string again = read_file(data + "/" + LEARNED_BOOK);
  EXPECT_GT(again.size(), book.size());
  EXPECT_NE(again.find(AFTER_A3), std::string::npos) << "the learned book was not read again";
  EXPECT_NE(again.find(AFTER_G3), std::string::npos);
  EXPECT_EQ(dir_entries(tree.engine_dir), installed);

  remove_tree(home);
  remove_tree(gui_dir);
}

TEST(Install, PutsTheEngineItsBookLauncherManualAndPluginInPlace) {
  ASSERT_STRNE(VELMORA_EXE, "") << "the engine is not built";
  Tree tree;
  ASSERT_TRUE(install_tree(&tree));
  EXPECT_EQ(dir_entries(tree.engine_dir), (std::vector<std::string>{"Lorvan.bk", "velmora"}));
  EXPECT_EQ(read_file(tree.engine_dir + "/Lorvan.bk"),
            read_file(VELMORA_SOURCE_DIR "/data/Lorvan.bk"));
  struct stat info;
  ASSERT_EQ(stat(tree.launcher.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u) << "the launcher is not executable for everybody";

  const std::string manual = tree.root + "/share/man/man6/velmora.6.gz";
  EXPECT_EQ(
      shell_output("gzip -dc " + shell_quote(manual) + " | head -n 1").rfind(".TH VELMORA 6", 0),
      0u);

  // XBoard's plugin file: its format line, the command XBoard runs (the launcher by its name, found
  // on PATH as Debian's engines are), the variants.
  std::vector<std::string> plugin = split_lines(
      read_file(tree.root + "/share/games/plugins/xboard/velmora.eng"));
  ASSERT_EQ(plugin.size(), 3u);
  EXPECT_EQ(plugin[0], "plugin spec 0.0");
  EXPECT_EQ(plugin[1], "velmora");
  EXPECT_EQ(plugin[2], "chess");
  EXPECT_NE(read_file(tree.root + "/share/doc/velmora/copyright").find("License: GPL-2+"),
            std::string::npos);
  remove_tree(tree.root);
}

TEST(Install, LauncherOptions) {
  Tree tree;
  ASSERT_TRUE(install_tree(&tree));
  const std::string home = make_dir("options-home", 0700);
  const std::string env = "HOME=" + shell_quote(home);
  const std::string data = home + "/.local/share/velmora";
  struct Case {
    const char* args;
    int status;
    const char* out_start;  // what standard output starts with
    const char* err_has;    // what standard error holds (one line), or "" for nothing
  };
  const std::string version_line = std::string("velmora ") + VELMORA_VERSION + "\n";
  const Case cases[] = {
      {"--version", 0, version_line.c_str(), ""},
      {"--help", 0, "Usage: velmora", ""},
      {"-h", 0, "Usage: velmora", ""},
      {"--reset-learning", 0, "", "nothing to reset"},
      {"--bogus", 2, "", "unknown option '--bogus'"},
      {"-x", 2, "", "unknown option '-x'"},
      {"e2e4", 2, "", "unexpected argument 'e2e4'"},
      {"--help --version", 2, "", "one option at most"},
      {"bench 2", 0, "bench: depth 2", ""},  // the engine's benchmark, with no file touched
      {"bench 2 strong", 0, "bench: depth 2", ""},
      {"bench 2 strong 3", 2, "", "one option at most"},
      {"bench 2 3", 2, "", "usage: bench"},  // the engine's own refusal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    LauncherRun run = run_launcher(tree.launcher, c.args, env, home, "quit\n", false);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out.rfind(c.out_start, 0), 0u) << run.out;
    EXPECT_EQ(run.out.find("feature done=1"), std::string::npos) << "the engine was started";
    if (*c.err_has) {
      EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
      EXPECT_EQ(split_lines(run.err).size(), 1u) << run.err;
    } else {
      EXPECT_EQ(run.err, "");
    }
    EXPECT_FALSE(file_exists(data)) << "an option touched the user's directory";
  }
  // The help names the user's directory.
  EXPECT_NE(run_launcher(tree.launcher, "--help", env, home, "", false).out.find(data + "\n"),
            std::string::npos);
  remove_tree(home);
  remove_tree(tree.root);
}

// As the current user: the directory follows XDG_DATA_HOME when it is an absolute path, else
// HOME; --reset-learning deletes the learned book, and the next start builds it again from the
// opening book.
TEST(Install, LauncherKeepsTheUsersFilesInTheirDataDirectory) {
  Tree tree;
  ASSERT_TRUE(install_tree(&tree));
  const std::string home = make_dir("files-home", 0700);
  const std::string xdg = make_dir("files-xdg", 0700);
  const std::string gui_dir = make_dir("files-gui", 0700);
  struct Case {
    std::string env;
    std::string data;
  };
  const Case cases[] = {
      {"HOME=" + shell_quote(home), home + "/.local/share/velmora"},
      {"HOME=" + shell_quote(home + "/") + " XDG_DATA_HOME=", home + "/.local/share/velmora"},
      {"HOME=" + shell_quote(home) + " XDG_DATA_HOME=relative/dir", home + "/.local/share/velmora"},
      {"HOME=" + shell_quote(home) + " XDG_DATA_HOME=" + shell_quote(xdg), xdg + "/velmora"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    LauncherRun run = run_launcher(tree.launcher, "", c.env, gui_dir, "e2e4\nquit\n", false);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(count_moves(run.out), 1) << run.out;
    EXPECT_EQ(dir_entries(c.data),
              (std::vector<std::string>{"Lorvan.bk", LEARNED_BOOK, "readme_2_11", "velmora"}));
    EXPECT_GT(read_file(c.data + "/" + LEARNED_BOOK).size(), 100000u);
    EXPECT_EQ(dir_entries(gui_dir), std::vector<std::string>{});

    LauncherRun reset = run_launcher(tree.launcher, "--reset-learning", c.env, gui_dir, "", false);
    EXPECT_EQ(reset.status, 0);
    EXPECT_NE(reset.err.find("deleted the learned book " + c.data + "/" + LEARNED_BOOK),
              std::string::npos)
        << reset.err;
    EXPECT_FALSE(file_exists(c.data + "/" + LEARNED_BOOK));
    remove_tree(c.data);
  }
  remove_tree(home);
  remove_tree(xdg);
  remove_tree(gui_dir);
  remove_tree(tree.root);
}

// The process the GUI starts is the engine itself once it answers, so the GUI's signals reach the
// engine: SIGTERM ends it as the end of input does, learned book written.
TEST(Install, LauncherBecomesTheEngine) {
  Tree tree;
  ASSERT_TRUE(install_tree(&tree));
  const std::string home = make_dir("exec-home", 0700);
  ASSERT_EQ(setenv("HOME", home.c_str(), 1), 0);
  unsetenv("XDG_DATA_HOME");
  EngineProcess engine;
  ASSERT_TRUE(engine.start(tree.root + "/bin"));
  ASSERT_TRUE(engine.send(XBOARD_HELLO) && engine.wait_for_output("feature done=1\n", 0, 60000))
      << engine.out << engine.err;
  char exe[4096] = {0};
  ASSERT_GT(readlink(("/proc/" + std::to_string(engine.pid) + "/exe").c_str(), exe, sizeof exe - 1),
            0);
  char* installed = realpath((tree.engine_dir + "/velmora").c_str(), nullptr);
  ASSERT_NE(installed, nullptr);
  EXPECT_STREQ(exe, installed);
  free(installed);
  ASSERT_EQ(kill(engine.pid, SIGTERM), 0);
  EXPECT_EQ(engine.finish(60000), 0) << engine.err;
  EXPECT_GT(read_file(home + "/.local/share/velmora/" + LEARNED_BOOK).size(), 100000u);
  remove_tree(home);
  remove_tree(tree.root);
}

// A home that cannot hold the user's directory: one message on standard error, and the engine
// still plays.
TEST(Install, LauncherWithoutAWritableHomeSaysSoAndPlays) {
  Tree tree;
  ASSERT_TRUE(install_tree(&tree));
  const std::string gui_dir = make_dir("nohome-gui", 0700);
  for (const char* env : {"HOME=/dev/null", "HOME="}) {
    SCOPED_TRACE(env);
    LauncherRun run = run_launcher(tree.launcher, "", env, gui_dir, "e2e4\nquit\n", false);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(count_moves(run.out), 1) << run.out;
    ASSERT_EQ(split_lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("playing without learning"), std::string::npos) << run.err;
    EXPECT_EQ(dir_entries(gui_dir), std::vector<std::string>{});
  }
  remove_tree(gui_dir);
  remove_tree(tree.root);
}

// Root with a user's HOME, as "sudo -E" gives it: the launcher does not start the engine there,
// where it would leave files that the user's own engine could not replace, and says why.
TEST(Install, RootWithAnotherUsersHomeIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Tree tree;
  ASSERT_TRUE(install_tree(&tree));
  const std::string home = make_dir("their-home", 0755);
  ASSERT_EQ(chown(home.c_str(), NOBODY_ID, NOBODY_ID), 0);
  const std::string gui_dir = make_dir("root-gui", 0700);
  LauncherRun run = run_launcher(tree.launcher, "", "HOME=" + shell_quote(home), gui_dir,
                                 "e2e4\nquit\n", false);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(count_moves(run.out), 0) << run.out;
  ASSERT_EQ(split_lines(run.err).size(), 1u) << run.err;
  EXPECT_NE(run.err.find("refusing to run as root in " + home + "/.local/share/velmora"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(dir_entries(home), std::vector<std::string>{}) << "root wrote into the user's home";
  remove_tree(home);
  remove_tree(gui_dir);
  remove_tree(tree.root);
}

TEST(Install, UnprivilegedUserLearnsInTheirOwnDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "installs as root and plays as another user: needs root";
  if (!have_program("setpriv")) GTEST_SKIP() << "setpriv (util-linux) is missing";
  Tree tree;
  ASSERT_TRUE(install_tree(&tree));
  check_user_learns(tree, true);
  remove_tree(tree.root);
}

bool have_packaging_tools() {
  return have_program("cpack") && have_program("dpkg-deb") && have_program("dpkg-shlibdeps");
}

// Builds the Debian package of this build tree into the scratch directory out_dir (each test its
// own, so that CPack's staging trees do not meet). Returns its path, or "" when it was not made.
std::string build_package(const std::string& out_dir) {
  if (run_shell("cd " + shell_quote(build_dir()) + " && cpack -G DEB -B " + shell_quote(out_dir) +
                " >/dev/null") != 0) {
    return "";
  }
  std::vector<std::string> debs;
  for (const std::string& name : dir_entries(out_dir)) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".deb") == 0) debs.push_back(name);
  }
  return debs.size() == 1 ? out_dir + "/" + debs[0] : "";
}

// The Debian package built by CPack from this build tree: its fields and files, then the same
// sessions as above from the package unpacked into a scratch root.
TEST(Package, DebianPackageInstallsUnderUsrAndEveryUserLearns) {
  if (!have_packaging_tools()) {
    GTEST_SKIP() << "cpack, dpkg-deb and dpkg-shlibdeps (dpkg-dev) are needed";
  }
  const std::string out_dir = make_dir("package", 0755);
  const std::string deb = build_package(out_dir);
  ASSERT_NE(deb, "");

  auto field = [&](const char* name) {
    return shell_output("dpkg-deb -f " + shell_quote(deb) + " " + name + " | tr -d '\\n'");
  };
  // The version: the engine's, and the Debian revision of its packaging, as the newest entry of
  // the Debian changelog names it; the file name follows Debian's.
  const std::string version = field("Version");
  EXPECT_EQ(version.rfind(std::string(VELMORA_VERSION) + "-", 0), 0u) << version;
  EXPECT_EQ(deb, out_dir + "/velmora_" + version + "_" +
                     shell_output("dpkg --print-architecture | tr -d '\\n'") + ".deb");
  EXPECT_EQ(shell_output("dpkg-deb --fsys-tarfile " + shell_quote(deb) +
                         " | tar -xO ./usr/share/doc/velmora/changelog.Debian.gz | gzip -dc |"
                         " head -n 1"),
            "velmora (" + version + ") unstable; urgency=medium\n");
  EXPECT_EQ(field("Package"), "velmora");
  EXPECT_EQ(field("Section"), "games");
  EXPECT_NE(field("Depends").find("libc6"), std::string::npos) << field("Depends");
  EXPECT_NE(field("Depends").find("libstdc++6"), std::string::npos) << field("Depends");
  EXPECT_NE(field("Description").find("version 2 or later"), std::string::npos);

  // Every file under /usr, owned by root, and these among them.
  std::vector<std::string> files;
  for (const std::string& line : split_lines(shell_output("dpkg-deb -c " + shell_quote(deb)))) {
    SCOPED_TRACE(line);
    EXPECT_NE(line.find(" root/root "), std::string::npos);
    size_t path = line.find(" ./");
    ASSERT_NE(path, std::string::npos);
    files.push_back(line.substr(path + 1));
    if (files.back() != "./usr/") {
      EXPECT_EQ(files.back().rfind("./usr/", 0), 0u);
    }
  }
  // The launcher in /usr/games, where Debian's chess engines have their programs.
  for (const char* wanted :
       {"./usr/games/velmora", "./usr/libexec/velmora/velmora", "./usr/libexec/velmora/Lorvan.bk",
        "./usr/share/man/man6/velmora.6.gz", "./usr/share/games/plugins/xboard/velmora.eng",
        "./usr/share/doc/velmora/copyright", "./usr/share/doc/velmora/changelog.Debian.gz"}) {
    EXPECT_NE(std::find(files.begin(), files.end(), wanted), files.end()) << wanted;
  }
  EXPECT_EQ(std::find(files.begin(), files.end(), "./usr/bin/"), files.end());

  Tree tree;
  tree.root = make_dir("package-root", 0755);
  ASSERT_EQ(run_shell("dpkg-deb -x " + shell_quote(deb) + " " + shell_quote(tree.root)), 0);
  tree.launcher = tree.root + "/usr/games/velmora";
  tree.engine_dir = tree.root + "/usr/libexec/velmora";
  check_user_learns(tree, geteuid() == 0 && have_program("setpriv"));
  remove_tree(tree.root);
  remove_tree(out_dir);
}

// Debian's own package checker on the package: no error, and no warning but the one a first
// package outside Debian cannot help (its changelog closes no "intent to package" bug).
TEST(Package, LintianReportsNoErrorOnThePackage) {
  if (!have_packaging_tools() || !have_program("lintian")) {
    GTEST_SKIP() << "cpack, dpkg-dev and lintian are needed";
  }
  const std::string out_dir = make_dir("lintian", 0755);
  const std::string deb = build_package(out_dir);
  ASSERT_NE(deb, "");
  const std::string report = shell_output("lintian " + shell_quote(deb) + " 2>/dev/null");
  for (const std::string& line : split_lines(report)) {
    SCOPED_TRACE(line);
    EXPECT_NE(line.rfind("E: ", 0), 0u);
    if (line.rfind("W: ", 0) == 0) {
      EXPECT_NE(line.find(" initial-upload-closes-no-bugs "), std::string::npos);
    }
  }
  remove_tree(out_dir);
}

}  // namespace
