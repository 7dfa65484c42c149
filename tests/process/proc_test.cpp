// The tool search path, version keys, program lookup, child environments and run_capture.
#include "process/proc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <limits>

#include "runner_helpers.h"
#include "support/test_support.h"

using namespace runnertest;
namespace fs = std::filesystem;

namespace {

// The flag only forces setup_test_process to run before any test. It makes this process ignore
// SIGPIPE and adopt orphaned grandchildren, which LimitKillsTheChildAndWhatItStarted needs so that
// gone() can reap the grandchild it started.
[[maybe_unused]] const bool process_ready = setup_test_process();

// Every expected augmented_path result begins with these folders, in this order. Then come the
// home folders, the nvm version bins, the n bins and finally PATH.
const std::string kFixed =
    "/opt/homebrew/bin:/opt/homebrew/sbin:/usr/local/bin:/usr/local/sbin:/usr/bin:/usr/sbin:"
    "/bin:/sbin";

// Changes the working folder for one scope.
class CwdGuard {
 public:
  // The old folder is saved before the switch, and the destructor restores it, so later tests see
  // the original working folder even when an expectation in the scope fails.
  explicit CwdGuard(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
  ~CwdGuard() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// Only decimal digits with at most one leading '+' count. Empty text, a sign alone, '-', spaces,
// letters and overflow all give 0: "18446744073709551616" is one past the maximum and gives 0,
// while "+18446744073709551615" gives the maximum.
TEST(ParseVersionPart, Table) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* piece;
    std::uint64_t value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"007", 7},
      {"+7", 7},
      {"++7", 0},
      {"+", 0},
      {"-", 0},
      {"-1", 0},
      {"", 0},
      {"1a", 0},
      {" 1", 0},
      {"rc", 0},
      {"1_0", 0},
      {"18446744073709551615", max},
      {"18446744073709551616", 0},
      {"+18446744073709551615", max},
  };
  for (const auto& c : cases) EXPECT_EQ(gd::parse_version_part(c.piece), c.value) << c.piece;
}

// The key is built from the last path part after trailing "/" and "." are dropped, with leading
// 'v's stripped. That part is split on '.' and each piece is parsed as above. So "v20.0.0-rc.1"
// gives pieces 20, 0, "0-rc" and 1, which is {20,0,0,1}. ".DS_Store" gives {0,0}, and invalid
// UTF-8 gives {0}.
TEST(NvmVersionKey, Table) {
  using Key = std::vector<std::uint64_t>;
  struct Case {
    std::string path;
    Key key;
  } cases[] = {
      {"/h/.nvm/versions/node/v22.11.0", {22, 11, 0}},
      {"v8.17.0", {8, 17, 0}},
      {"v20.0.0-rc.1", {20, 0, 0, 1}},
      {"/h/.nvm/versions/node/.DS_Store", {0, 0}},
      {"", {0}},
      {"vv22.1.0", {22, 1, 0}},
      {"22.1.", {22, 1, 0}},
      {"v22..1", {22, 0, 1}},
      {"/a/b/v1.2/", {1, 2}},
      {"/a/b/v1.2/.", {1, 2}},
      {"/a/b/..", {0}},
      {"/", {0}},
      {"v1.2\xff", {0}},
      {"v+5.-1.x", {5, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(gd::nvm_version_key(c.path), c.key) << c.path;

  // Numbers, not texts, are compared; a key that is a prefix of another is the smaller.
  EXPECT_LT(gd::nvm_version_key("v8.17.0"), gd::nvm_version_key("v22.11.0"));
  // Keys compare as vectors, element by element, so {22,1} is below {22,1,0}.
  EXPECT_LT(gd::nvm_version_key("v22.1"), gd::nvm_version_key("v22.1.0"));
  // {0,0} is below {0,1}, so a stray non-version entry sorts below every real version.
  EXPECT_LT(gd::nvm_version_key(".DS_Store"), gd::nvm_version_key("v0.1"));
}

// The tree holds a home with three nvm versions and a stray file, and a home without nvm. It also
// holds a custom NVM_DIR, a working folder for the empty NVM_DIR case, and an NVM_DIR whose
// versions/node is a file.
TEST(AugmentedPath, Table) {
  gdtest::TempDir dir;
  const fs::path home = dir / "home";
  const fs::path versions = home / ".nvm" / "versions" / "node";
  for (const char* v : {"v8.17.0", "v22.11.0", "v20.18.1"}) fs::create_directories(versions / v);
  gdtest::write_text(versions / ".DS_Store", "");
  const fs::path bare = dir / "bare";
  fs::create_directories(bare);
  const fs::path custom = dir / "custom";
  fs::create_directories(custom / "versions" / "node" / "v1.2.3");
  const fs::path work = dir / "work";
  fs::create_directories(work / "versions" / "node" / "v3.0.0");
  // A versions folder that is a plain file lists nothing.
  const fs::path broken = dir / "broken";
  fs::create_directories(broken / "versions");
  gdtest::write_text(broken / "versions" / "node", "");

  const std::string h = home.string(), b = bare.string(), c = custom.string();
  const std::string v = h + "/.nvm/versions/node/";
  // The bins are newest first by key, 22.11.0 then 20.18.1 then 8.17.0. ".DS_Store", with key
  // {0,0}, is still listed, and it comes last.
  const std::string nvm_bins =
      v + "v22.11.0/bin:" + v + "v20.18.1/bin:" + v + "v8.17.0/bin:" + v + ".DS_Store/bin";
  auto homes = [](const std::string& home) {
    return home + "/.local/bin:" + home + "/.volta/bin:" + home + "/.npm-global/bin";
  };
  using Opt = std::optional<std::string>;
  // nullopt leaves the variable unset. n_prefix defaults to unset, so only the N_PREFIX cases give
  // it.
  struct Case {
    const char* name;
    Opt home, nvm_dir, path;
    std::string expect;
    Opt n_prefix = std::nullopt;
  } cases[] = {
      {"nvm versions newest first, duplicate /usr/bin kept", h, std::nullopt, "/usr/bin:/opt/x",
       kFixed + ":" + homes(h) + ":" + nvm_bins + ":" + h + "/n/bin:/usr/bin:/opt/x"},
      {"no nvm, PATH unset", b, std::nullopt, std::nullopt,
       kFixed + ":" + homes(b) + ":" + b + "/n/bin"},
      {"no nvm, PATH empty", b, std::nullopt, "", kFixed + ":" + homes(b) + ":" + b + "/n/bin"},
      {"PATH kept character for character", b, std::nullopt,
       "::/a::b:", kFixed + ":" + homes(b) + ":" + b + "/n/bin:::/a::b:"},
      {"HOME unset", std::nullopt, std::nullopt, "/p",
       kFixed + ":/.local/bin:/.volta/bin:/.npm-global/bin:/n/bin:/p"},
      {"HOME not UTF-8", "/h\xff", std::nullopt, "/p",
       kFixed + ":/.local/bin:/.volta/bin:/.npm-global/bin:/n/bin:/p"},
      {"NVM_DIR set", h, c, "/p",
       kFixed + ":" + homes(h) + ":" + c + "/versions/node/v1.2.3/bin:" + h + "/n/bin:/p"},
      {"NVM_DIR with trailing slash", b, c + "/", std::nullopt,
       kFixed + ":" + homes(b) + ":" + c + "/versions/node/v1.2.3/bin:" + b + "/n/bin"},
      {"NVM_DIR empty: relative to the working folder", b, "", std::nullopt,
       kFixed + ":" + homes(b) + ":versions/node/v3.0.0/bin:" + b + "/n/bin"},
      {"NVM versions folder is a file", b, broken.string(), std::nullopt,
       kFixed + ":" + homes(b) + ":" + b + "/n/bin"},
      // n installs into N_PREFIX when it is set: its bin folder comes before ~/n/bin.
      {"N_PREFIX set", h, std::nullopt, "/p",
       kFixed + ":" + homes(h) + ":" + nvm_bins + ":" + h + "/.n/bin:" + h + "/n/bin:/p",
       h + "/.n"},
      {"N_PREFIX with trailing slash", b, std::nullopt, std::nullopt,
       kFixed + ":" + homes(b) + ":/opt/n/bin:" + b + "/n/bin", "/opt/n/"},
      {"N_PREFIX empty", b, std::nullopt, "/p", kFixed + ":" + homes(b) + ":" + b + "/n/bin:/p",
       ""},
  };
  // An empty NVM_DIR is resolved against the working folder, so the guard pins it to "work" for
  // the whole table. That yields the relative "versions/node/v3.0.0/bin".
  CwdGuard cwd(work);
  for (const auto& k : cases) {
    // The guards are recreated for each case, so each case sees exactly its own four values, and
    // they are restored before the next case.
    gdtest::EnvGuard g1("HOME", k.home), g2("NVM_DIR", k.nvm_dir), g3("PATH", k.path),
        g4("N_PREFIX", k.n_prefix);
    EXPECT_EQ(gd::augmented_path(), k.expect) << k.name;
  }
}

// The path is recomputed on each call rather than cached, so a version folder created between two
// calls shows up in the second.
TEST(AugmentedPath, SeesANewlyInstalledVersionAtOnce) {
  gdtest::TempDir dir;
  gdtest::EnvGuard g1("HOME", dir.path().string()), g2("NVM_DIR", std::nullopt);
  std::string before = gd::augmented_path();
  fs::create_directories(dir / ".nvm/versions/node/v24.0.0");
  std::string after = gd::augmented_path();
  EXPECT_EQ(before.find("v24.0.0"), std::string::npos);
  EXPECT_NE(after.find(dir.path().string() + "/.nvm/versions/node/v24.0.0/bin"), std::string::npos);
}

// With HOME pointing at an empty folder, the PATH value is predictable. It must equal
// augmented_path as computed at the time of the check.
TEST(NewCommand, SetsOnlyPath) {
  gdtest::TempDir dir;
  gdtest::EnvGuard g1("HOME", dir.path().string());
  gd::Command c = gd::new_command("node");
  EXPECT_EQ(c.program, "node");
  EXPECT_TRUE(c.args.empty());
  EXPECT_FALSE(c.cwd);
  ASSERT_EQ(c.env.size(), 1u);
  EXPECT_EQ(c.env.at("PATH"), gd::augmented_path());
}

// The child environment starts from this process's environment. set_env replaces an existing
// value, leaving exactly one entry; a value may itself contain '='. remove_env drops the variable
// entirely.
TEST(ChildEnvironment, AppliesSetsAndRemovals) {
  gdtest::EnvGuard g1("GD_TEST_KEEP", "kept"), g2("GD_TEST_DROP", "x"), g3("GD_TEST_SET", "old");
  gd::Command c;
  c.set_env("GD_TEST_SET", "new").set_env("GD_TEST_ADD", "a=b").remove_env("GD_TEST_DROP");
  auto env = gd::child_environment(c);
  auto count = [&](const std::string& entry) { return std::count(env.begin(), env.end(), entry); };
  EXPECT_EQ(count("GD_TEST_KEEP=kept"), 1);
  EXPECT_EQ(count("GD_TEST_SET=new"), 1);
  EXPECT_EQ(count("GD_TEST_SET=old"), 0);
  EXPECT_EQ(count("GD_TEST_ADD=a=b"), 1);
  for (const auto& e : env) EXPECT_NE(e.rfind("GD_TEST_DROP=", 0), 0u) << e;
}

// The search runs on an explicit path and working folder. Files that are not executable and
// folders are skipped. An empty path or an empty element means the working folder, and relative
// elements are resolved against it. A name containing '/' is returned as given, even if nothing
// exists there.
TEST(FindProgram, ExecvpRulesOnTheGivenPath) {
  gdtest::TempDir dir;
  const fs::path a = dir / "a", b = dir / "b", c = dir / "c", cwd = dir / "cwd";
  for (const auto& d : {a, b, c, cwd}) fs::create_directories(d);
  gdtest::write_text(a / "tool", "#!/bin/sh\n");  // not executable
  fs::create_directories(b / "tool");             // a folder, not a file
  ::chmod((b / "tool").c_str(), 0755);
  gdtest::write_script(c / "tool", "#!/bin/sh\n");
  gdtest::write_script(cwd / "tool", "#!/bin/sh\n");
  fs::create_directories(cwd / "rel");
  gdtest::write_script(cwd / "rel" / "tool", "#!/bin/sh\n");

  const std::string A = a.string(), B = b.string(), C = c.string();
  struct Case {
    std::string program, path;
    std::optional<fs::path> expect;
  } cases[] = {
      {"tool", A + ":" + B + ":" + C, c / "tool"},
      {"tool", A + ":" + B, std::nullopt},
      {"tool", A + "::" + C, cwd / "tool"},  // an empty element is the working folder
      {"tool", "", cwd / "tool"},
      {"tool", A + ":", cwd / "tool"},
      {"tool", "rel:" + C, cwd / "rel" / "tool"},
      {"missing", C, std::nullopt},
      {"", C, std::nullopt},
      {"./x/y", C, fs::path("./x/y")},  // a name with '/' is taken as a path
      {"/bin/sh", A, fs::path("/bin/sh")},
  };
  for (const auto& k : cases)
    EXPECT_EQ(gd::find_program(k.program, k.path, cwd), k.expect) << k.program << " on " << k.path;
}

// Tools for run_capture live in the temporary HOME's .local/bin, which only the tool search
// path holds: the test's own PATH does not.
class RunCapture : public ::testing::Test {
 protected:
  // dir_ is declared before the guards, so it is constructed first and its path is ready for
  // home_guard_. The guards are destroyed first, restoring the environment before the folder is
  // removed. NVM_DIR is unset so the user's nvm stays out of the search.
  RunCapture()
      : home_guard_("HOME", dir_.path().string()),
        nvm_guard_("NVM_DIR", std::nullopt),
        path_guard_("PATH", "/usr/bin:/bin") {
    fs::create_directories(bin());
  }
  fs::path bin() const { return dir_ / ".local" / "bin"; }
  void tool(const std::string& name, const std::string& body) {
    gdtest::write_script(bin() / name, "#!/bin/sh\n" + body);
  }

  gdtest::TempDir dir_;
  gdtest::EnvGuard home_guard_, nvm_guard_, path_guard_;
};

// Output is trimmed of surrounding whitespace, Unicode spaces included. Invalid bytes become
// U+FFFD, and empty output is "" rather than nullopt. A nonzero exit, a signal, a missing tool or
// an empty name all give nullopt, even after output was printed.
TEST_F(RunCapture, Table) {
  tool("gd-version", "echo v22.11.0\n");
  tool("gd-fails", "echo v22.11.0; exit 1\n");
  tool("gd-signal", "echo v1; kill -TERM $$; echo after\n");
  tool("gd-args", "printf '%s|' \"$@\"\n");
  tool("gd-empty", "exit 0\n");
  tool("gd-unicode-space", "printf '\\342\\200\\203 v1 b\\302\\240\\n\\n'\n");
  tool("gd-invalid", "printf 'a\\377b\\n'\n");
  // Four MiB on stderr comes before "ok". If stderr were not drained while running, the child
  // would block on the full pipe and never write to stdout.
  tool("gd-big-stderr", "head -c 4194304 /dev/zero >&2; echo ok; head -c 1048576 /dev/zero >&2\n");
  // Three million bytes checks that a large stdout comes back whole.
  tool("gd-big-stdout", "head -c 3000000 /dev/zero | tr '\\0' 'x'\n");
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::optional<std::string> expect;
  } cases[] = {
      {"gd-version", {}, "v22.11.0"},
      {"gd-fails", {}, std::nullopt},
      {"gd-signal", {}, std::nullopt},
      {"gd-args", {"a", "b c", ""}, "a|b c||"},
      {"gd-empty", {}, ""},
      {"gd-unicode-space", {}, "v1 b"},
      {"gd-invalid",
       {},
       "a\xEF\xBF\xBD"
       "b"},
      {"gd-big-stderr", {}, "ok"},
      {"gd-big-stdout", {}, std::string(3000000, 'x')},
      {"gd-missing-tool", {}, std::nullopt},
      {"", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(gd::run_capture(c.program, c.args), c.expect) << c.program;
}

// This passes only because run_capture searches the augmented path: PATH here is just
// /usr/bin:/bin.
TEST_F(RunCapture, FindsToolsOnTheToolSearchPath) {
  // The temporary HOME's .local/bin is on the tool search path, not on the test's PATH.
  tool("gd-child-only", "echo found\n");
  EXPECT_EQ(gd::run_capture("gd-child-only", {}), "found");
}

// The script records its background grandchild's pid, then execs a long sleep so the child itself
// never ends. After the scaled five-second limit, the result must be nullopt, and the grandchild
// too must have been killed.
TEST_F(RunCapture, LimitKillsTheChildAndWhatItStarted) {
  const fs::path pid_file = dir_ / "grandchild.pid";
  // The limit leaves a busy machine time to start the script and its grandchild.
  tool("gd-hangs", "sleep 300 & echo $! > \"$1\"; echo started; exec sleep 300\n");
  auto result =
      gd::run_capture("gd-hangs", {pid_file.string()}, gdtest::scaled(std::chrono::seconds(5)));
  EXPECT_EQ(result, std::nullopt);
  // If the pid file is missing, the limit fired before the script got far enough, so the
  // grandchild check would mean nothing.
  ASSERT_TRUE(fs::exists(pid_file)) << "the script did not get to start its grandchild";
  auto pids = pids_of(gdtest::read_text(pid_file));
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(gone(pids[0]));
}

// With a 60-second limit that is never reached, trimming and failure behave exactly as with no
// limit.
TEST_F(RunCapture, ALimitThatIsNotReachedChangesNothing) {
  tool("gd-quick", "echo ' v1 '\n");
  EXPECT_EQ(gd::run_capture("gd-quick", {}, std::chrono::seconds(60)), "v1");
  tool("gd-quick-fail", "echo v1; exit 2\n");
  EXPECT_EQ(gd::run_capture("gd-quick-fail", {}, std::chrono::seconds(60)), std::nullopt);
}

}  // namespace
