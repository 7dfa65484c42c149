// Reading the tool probes' outputs: the first line, Node.js's version, FFmpeg's version word;
// and the choice of Node.js among real `node` programs in real folders.
#include "process/tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_node.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(Tools, FirstLineTable) {
  struct Case {
    std::optional<std::string> in, out;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"  \t\n2.0", std::nullopt},
      {"v22.11.0", "v22.11.0"},
      {"  v22.1.0  \r\nsecond", "v22.1.0"},
      {"ffmpeg version 5.1\r", "ffmpeg version 5.1"},
      {"\xE2\x80\x83"
       "1.0.3 (Claude Code)\xC2\xA0",
       "1.0.3 (Claude Code)"},
  };
  for (const auto& c : cases) EXPECT_EQ(gd::first_line(c.in), c.out) << c.in.value_or("<none>");
}

TEST(Tools, NodeVersionTable) {
  struct Case {
    std::optional<std::string> in;
    bool ok;
  } cases[] = {
      {"v22.0.0", true},
      {"v21.7.3", false},
      {"v100.1.0", true},
      {"22", true},
      {"vv22.1", true},
      {" v22.1.0 ", true},
      {"v.1", false},
      {"vx", false},
      {"", false},
      {std::nullopt, false},
      {"v+22.0", false},
      {"v-22", false},
      {"v99999999999999999999999.0", false},
      {"v18.20.4", false},
  };
  for (const auto& c : cases) EXPECT_EQ(gd::node_version_ok(c.in), c.ok) << c.in.value_or("<none>");
}

TEST(Tools, FfmpegWordTable) {
  struct Case {
    const char* output;
    std::optional<std::string> word;
  } cases[] = {
      {"ffmpeg version 7.1 Copyright (c) 2000-2024", "7.1"},
      {"ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2026 the FFmpeg developers\nbuilt with "
       "gcc",
       "5.1.9-0+deb12u1"},
      {"ffmpeg\tversion\t\tn6.0", "n6.0"},
      {"ffmpeg version", "ffmpeg version"},
      {"ffmpeg\xE2\x80\x83version\xC2\xA0"
       "6.1 x",
       "6.1"},
      {"", std::nullopt},
      // Ill-formed bytes are no white space: each stays in its word, a truncated sequence whole.
      {"ffmpeg version \xE2\x80 7.1", "\xE2\x80"},
      {"ffmpeg\xE2\x80version \xFF"
       "6.1",
       "ffmpeg\xE2\x80version \xFF"
       "6.1"},
      {"ffmpeg version 6.1\xF0\x9F\x8E", "6.1\xF0\x9F\x8E"},
      {"ffmpeg \xED\xA0\x80 version", "version"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gd::ffmpeg_version_word(gd::first_line(std::string(c.output))), c.word) << c.output;
}

// What a folder on the search path holds.
enum class Holds {
  version,      // a node printing the case's text
  fails,        // a node printing v22.1.0 and exiting with 1
  silent,       // a node printing nothing
  hangs,        // a node that never answers
  not_program,  // a file named node that is not executable, printing v22.9.0 if run
  folder,       // a folder named node
  nothing,      // no node at all
};

struct Folder {
  Holds holds;
  std::string text = {};
};

// The first `node` of 22 or newer on the path is chosen, asked in path order and no further;
// without one the first one found is shown (nothing when it gives no version), and none is put
// in front.
TEST(Tools, NodeChoiceTable) {
  struct Case {
    const char* name;
    std::vector<Folder> folders;
    std::optional<size_t> chosen;        // the folder whose node is chosen
    std::optional<std::string> version;  // what the status shows
    std::vector<size_t> asked;           // the folders whose node was run, in order
  } cases[] = {
      {"none is 22 or newer",
       {{Holds::version, "v18.20.4"}, {Holds::version, "v20.18.1"}},
       std::nullopt,
       "v18.20.4",
       {0, 1}},
      {"the first 22 after older ones",
       {{Holds::version, "v18.20.4"},
        {Holds::version, "v21.7.3"},
        {Holds::version, "v22.11.0"},
        {Holds::version, "v23.1.0"}},
       2,
       "v22.11.0",
       {0, 1, 2}},
      {"a newer one later on the path is not asked",
       {{Holds::version, "v22.0.0"}, {Holds::version, "v24.0.0"}},
       0,
       "v22.0.0",
       {0}},
      {"unreadable versions are passed over",
       {{Holds::version, "garbage"}, {Holds::fails}, {Holds::silent}, {Holds::version, "22"}},
       3,
       "22",
       {0, 1, 2, 3}},
      {"the first one found is shown even when it gives no version",
       {{Holds::fails}, {Holds::version, "v18.20.4"}},
       std::nullopt,
       std::nullopt,
       {0, 1}},
      {"a file that cannot run and a folder named node are no node",
       {{Holds::not_program}, {Holds::folder}, {Holds::nothing}, {Holds::version, "v20.1.0"}},
       std::nullopt,
       "v20.1.0",
       {3}},
      {"a node that never answers is passed over",
       {{Holds::hangs}, {Holds::version, "v22.3.0"}},
       1,
       "v22.3.0",
       {0, 1}},
      {"a line break after the version",
       {{Holds::version, "v22.1.0\r\nsecond line"}},
       0,
       "v22.1.0",
       {0}},
      {"no node at all", {{Holds::nothing}}, std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    gdtest::TempDir tmp;
    const fs::path runs = tmp / "runs.log";
    gdtest::EnvGuard note(gdtest::kNodeRunsVariable, runs.string());
    std::string path;
    std::vector<fs::path> dirs;
    for (size_t i = 0; i < c.folders.size(); ++i) {
      const fs::path dir = tmp / ("f" + std::to_string(i)) / "bin";
      dirs.push_back(dir);
      fs::create_directories(dir);
      switch (c.folders[i].holds) {
        case Holds::version:
          gdtest::write_node_script(dir, "printf '" + c.folders[i].text + "\\n'");
          break;
        case Holds::fails:
          gdtest::write_node_script(dir, "echo v22.1.0; exit 1");
          break;
        case Holds::silent:
          gdtest::write_node_script(dir, ":");
          break;
        case Holds::hangs:
          gdtest::write_node_script(dir, "exec sleep 600");
          break;
        case Holds::not_program:
          gdtest::write_fake_node(dir, "v22.9.0");
          ::chmod((dir / "node").c_str(), 0644);
          break;
        case Holds::folder:
          fs::create_directories(dir / "node");
          break;
        case Holds::nothing:
          break;
      }
      path += (i ? ":" : "") + dir.string();
    }
    auto choice = gd::choose_node(path, gdtest::scaled(std::chrono::seconds(2)));
    if (c.chosen) {
      EXPECT_EQ(choice.program, dirs[*c.chosen] / "node") << c.name;
      EXPECT_EQ(gd::with_node_folder(choice, "/x:/y"), dirs[*c.chosen].string() + ":/x:/y")
          << c.name;
    } else {
      EXPECT_EQ(choice.program, std::nullopt) << c.name;
      EXPECT_EQ(gd::with_node_folder(choice, "/x:/y"), "/x:/y") << c.name;
    }
    EXPECT_EQ(choice.version, c.version) << c.name;
    std::vector<size_t> asked;
    for (const auto& run : gdtest::node_runs(runs)) {
      EXPECT_EQ(run.argument, "--version") << c.name;
      for (size_t i = 0; i < dirs.size(); ++i)
        if (run.node == (dirs[i] / "node").string()) asked.push_back(i);
    }
    EXPECT_EQ(asked, c.asked) << c.name;
  }
}

// Empty and relative folders do not count: a relative folder names another place in every
// child's working folder. One file reached through two folders is asked once.
TEST(Tools, NodeChoiceSkipsRelativeFoldersAndAsksEachFileOnce) {
  gdtest::TempDir tmp;
  const fs::path runs = tmp / "runs.log";
  gdtest::EnvGuard note(gdtest::kNodeRunsVariable, runs.string());
  gdtest::write_fake_node(tmp / "rel" / "bin", "v22.11.0");
  gdtest::write_fake_node(tmp / "usr" / "bin", "v18.20.4");
  fs::create_symlink(tmp / "usr" / "bin", tmp / "bin");
  gdtest::write_fake_node(tmp / "nvm" / "bin", "v22.12.0");
  const std::string relative = fs::relative(tmp / "rel" / "bin", fs::current_path()).string();
  ASSERT_NE(relative.front(), '/');
  const std::string path = "::" + relative + ":" + (tmp / "usr" / "bin").string() + ":" +
                           (tmp / "bin").string() + ":" + (tmp / "nvm" / "bin").string() + ":";
  auto choice = gd::choose_node(path);
  EXPECT_EQ(choice.program, tmp / "nvm" / "bin" / "node");
  EXPECT_EQ(choice.version, "v22.12.0");
  auto asked = gdtest::node_runs(runs);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].node, (tmp / "usr" / "bin" / "node").string());
  EXPECT_EQ(asked[1].node, (tmp / "nvm" / "bin" / "node").string());

  EXPECT_EQ(gd::choose_node("").program, std::nullopt);
  EXPECT_EQ(gd::choose_node("").version, std::nullopt);
}

// A probe's answer is remembered while the program's file stays the same: a node that never
// answers costs its time limit once, for every turn after it, and probes at once from several
// threads run each node once. The setup check asks every node again, the one that ran out of
// time too; a changed file is asked again.
TEST(Tools, NodeAnswersAreRememberedWhileTheFileStaysTheSame) {
  gdtest::TempDir tmp;
  const fs::path runs = tmp / "runs.log";
  gdtest::EnvGuard note(gdtest::kNodeRunsVariable, runs.string());
  const fs::path hangs = tmp / "hangs" / "bin", good = tmp / "good" / "bin";
  gdtest::write_node_script(hangs, "exec sleep 600");
  gdtest::write_fake_node(good, "v22.3.0");
  const std::string path = hangs.string() + ":" + good.string();
  const std::string h = (hangs / "node").string(), g = (good / "node").string();
  const auto limit = gdtest::scaled(std::chrono::seconds(2));
  auto asked = [&] {
    std::vector<std::string> out;
    for (const auto& run : gdtest::node_runs(runs)) out.push_back(run.node);
    return out;
  };
  using gd::Remembered;

  // A check, a turn, a render and the model list at once.
  std::vector<std::future<gd::NodeChoice>> at_once;
  for (int i = 0; i < 4; ++i)
    at_once.push_back(std::async(std::launch::async,
                                 [&] { return gd::choose_node(path, limit, Remembered::any); }));
  for (auto& choice : at_once) {
    auto chosen = choice.get();
    EXPECT_EQ(chosen.program, good / "node");
    EXPECT_EQ(chosen.version, "v22.3.0");
  }
  EXPECT_EQ(asked(), (std::vector<std::string>{h, g}));

  // Later turns take both answers; the setup check asks both again.
  EXPECT_EQ(gd::choose_node(path, limit, Remembered::any).version, "v22.3.0");
  EXPECT_EQ(asked(), (std::vector<std::string>{h, g}));
  EXPECT_EQ(gd::choose_node(path, limit, Remembered::none).version, "v22.3.0");
  EXPECT_EQ(asked(), (std::vector<std::string>{h, g, h, g}));

  // Both files change: each is asked again, and their new answers count.
  gdtest::write_fake_node(hangs, "v18.20.4");
  gdtest::write_fake_node(good, "v22.10.1");
  auto changed = gd::choose_node(path, limit, Remembered::any);
  EXPECT_EQ(changed.program, good / "node");
  EXPECT_EQ(changed.version, "v22.10.1");
  EXPECT_EQ(asked(), (std::vector<std::string>{h, g, h, g, h, g}));
  // The same file under a new name (a link in its place) is another program: it is asked.
  fs::remove(good / "node");
  fs::create_symlink(hangs / "node", good / "node");
  EXPECT_EQ(gd::choose_node(good.string(), limit, Remembered::any).version, "v18.20.4");
  EXPECT_EQ(asked().size(), 7u);
}

// A Node.js 22 that hangs on its first `--version` (a cold mount, a slow disk) and answers
// after: the first check passes it over and finds no other of 22 or newer, and so do the turns
// that take that answer; the next check asks it again and finds it, and the turns after that check
// run on it. Checks ask every node each time.
TEST(Tools, TheNextCheckAsksANodeThatRanOutOfTimeAgain) {
  gdtest::TempDir tmp;
  const fs::path runs = tmp / "runs.log";
  gdtest::EnvGuard note(gdtest::kNodeRunsVariable, runs.string());
  const fs::path slow = tmp / "slow" / "bin", old = tmp / "old" / "bin";
  // The first start makes a folder beside the program and hangs; every later one answers.
  gdtest::write_node_script(slow, "mkdir \"$0.asked\" 2>/dev/null && exec sleep 600\necho v22.5.0");
  gdtest::write_fake_node(old, "v18.20.4");
  const std::string path = slow.string() + ":" + old.string();
  const std::string s = (slow / "node").string(), o = (old / "node").string();
  const auto limit = gdtest::scaled(std::chrono::seconds(2));
  auto asked = [&] {
    std::vector<std::string> out;
    for (const auto& run : gdtest::node_runs(runs)) out.push_back(run.node);
    return out;
  };
  using gd::Remembered;

  auto first = gd::choose_node(path, limit, Remembered::none);
  EXPECT_EQ(first.program, std::nullopt);
  EXPECT_EQ(first.version, std::nullopt);  // the first node found gave none
  EXPECT_TRUE(fs::is_directory(slow / "node.asked"));
  EXPECT_EQ(asked(), (std::vector<std::string>{s, o}));
  // A turn takes the check's answers and waits for nothing.
  EXPECT_EQ(gd::choose_node(path, limit, Remembered::any).program, std::nullopt);
  EXPECT_EQ(asked(), (std::vector<std::string>{s, o}));

  // "Check again": the node that ran out of time answers now.
  auto again = gd::choose_node(path, limit, Remembered::none);
  EXPECT_EQ(again.program, slow / "node");
  EXPECT_EQ(again.version, "v22.5.0");
  EXPECT_EQ(asked(), (std::vector<std::string>{s, o, s}));
  // The turns after it take the new answer.
  EXPECT_EQ(gd::choose_node(path, limit, Remembered::any).program, slow / "node");
  EXPECT_EQ(asked(), (std::vector<std::string>{s, o, s}));
  EXPECT_EQ(gd::choose_node(path, limit, Remembered::none).version, "v22.5.0");
  EXPECT_EQ(asked(), (std::vector<std::string>{s, o, s, s}));
}

// A probe's three ends: an answer, a failure, and a program that outlives its limit, which is
// killed (a child it started, in its process group, too) and said to have run out of time.
TEST(Tools, AProbePastItsLimitIsKilledAndToldFromAFailure) {
  gdtest::TempDir tmp;
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> output;
    bool timed_out;
  } cases[] = {
      {"answers", "echo 1.2.3", "1.2.3", false},
      {"fails", "echo 1.2.3; exit 1", std::nullopt, false},
      {"hangs", "sleep 600 & echo $! > \"$0.child\"; echo $$ > \"$0.pid\"; exec sleep 600",
       std::nullopt, true},
  };
  for (const auto& c : cases) {
    const fs::path program = tmp / c.name;
    gdtest::write_script(program, "#!/bin/sh\n" + c.body + "\n");
    gd::Command command = gd::new_command(program.string());
    command.arg("--version");
    const auto limit = gdtest::scaled(std::chrono::milliseconds(1500));
    for (auto remembered : {gd::Remembered::none, gd::Remembered::any}) {
      gd::Capture found = gd::probe_version(command, limit, remembered);
      EXPECT_EQ(found.output, c.output) << c.name;
      EXPECT_EQ(found.timed_out, c.timed_out) << c.name;
    }
    if (c.timed_out) {
      for (const char* which : {".pid", ".child"}) {
        const int pid = std::stoi(gdtest::read_text(program.string() + which));
        EXPECT_TRUE(gdtest::wait_process_ended(pid, gdtest::scaled(std::chrono::seconds(10))))
            << which;
      }
    }
  }
}

// A program that hangs on its first `--version` and answers after. While the first check waits
// on it, a second check asks it afresh and has its answer at once; the first check's probe runs
// on to its limit and is counted as unanswered. A turn takes the newest answer.
TEST(Tools, ASecondCheckAsksAfreshWhileTheFirstWaitsOnAHangingProgram) {
  gdtest::TempDir tmp;
  const fs::path program = tmp / "claude";
  gdtest::write_script(program,
                       "#!/bin/sh\nmkdir \"$0.asked\" 2>/dev/null && exec sleep 600\n"
                       "echo '2.1.0 (Claude Code)'\n");
  gd::Command command = gd::new_command(program.string());
  command.arg("--version");
  const auto limit = gdtest::scaled(std::chrono::seconds(8));
  using gd::Remembered;

  auto first = std::async(std::launch::async,
                          [&] { return gd::probe_version(command, limit, Remembered::none); });
  ASSERT_TRUE(gdtest::wait_until([&] { return fs::is_directory(tmp / "claude.asked"); }));
  gd::Capture second = gd::probe_version(command, limit, Remembered::none);
  EXPECT_EQ(second.output, "2.1.0 (Claude Code)");
  EXPECT_FALSE(second.timed_out);
  EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(gd::probe_version(command, limit, Remembered::any).output, "2.1.0 (Claude Code)");

  gd::Capture late = first.get();
  EXPECT_EQ(late.output, std::nullopt);
  EXPECT_TRUE(late.timed_out);
}

// The agents' version probes run on the search path they are given, so an agent installed with
// npm (a `#!/usr/bin/env node` script) runs on the Node.js chosen there, in front of an older
// one that cannot run it.
TEST(Tools, AgentProbesRunOnTheGivenNodePath) {
  gdtest::TempDir tmp;
  const fs::path runs = tmp / "runs.log";
  gdtest::EnvGuard note(gdtest::kNodeRunsVariable, runs.string());
  const fs::path system = tmp / "system" / "bin", nvm = tmp / "nvm" / "bin";
  // An old node that answers its version and fails at everything else.
  fs::create_directories(system);
  gdtest::write_script(system / "node",
                       "#!/bin/sh\nprintf '%s %s\\n' \"$0\" \"$1\" >> \"$FAKE_NODE_RUNS\"\n"
                       "[ \"$1\" = --version ] && { echo v18.20.4; exit 0; }\n"
                       "echo 'SyntaxError: Unexpected token' >&2; exit 1\n");
  gdtest::write_fake_node(nvm, "v22.11.0");
  for (const char* agent : {"claude", "codex"})
    gdtest::write_script(system / agent,
                         std::string("#!/usr/bin/env node\nconsole.log('") + agent + " 1.2.3');\n");
  const std::string path = system.string() + ":" + nvm.string();
  const std::string node_path = gd::with_node_folder(gd::choose_node(path), path);
  ASSERT_EQ(node_path, nvm.string() + ":" + path);
  auto found = gd::probe_agents(node_path, std::nullopt, gd::Remembered::none);
  EXPECT_EQ(found.claude, "claude 1.2.3");
  EXPECT_EQ(found.codex, "codex 1.2.3");
  // On the path without the chosen node's folder in front, the old node runs them and fails.
  auto old = gd::probe_agents(path, std::nullopt, gd::Remembered::none);
  EXPECT_EQ(old.claude, std::nullopt);
  EXPECT_EQ(old.codex, std::nullopt);
}

}  // namespace
