// Writing the helper tools into the data folder, their shims, and their usage against the guide.
#include "agents/agent_tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>

#include "engine/engine.h"
#include "projects/instruction_files.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Gives the permission bits, including setuid, setgid and sticky, through the 07777 mask. It gives
// 0 when stat fails, so a missing file never equals 0755.
mode_t mode_of(const fs::path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Runs a shell command line; answers its standard output and exit status.
std::pair<std::string, int> run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {"", -1};
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  int status = ::pclose(pipe);
  // Gives a status of -1 when popen fails or the child did not exit normally, such as when killed
  // by a signal, so such a run never matches an expected exit code.
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// For each of the two tools: the node script, a sh shim and a .cmd shim, in that order.
const char* const kFiles[] = {"glimmerdeck-voice.mjs", "glimmerdeck-voice", "glimmerdeck-voice.cmd",
                              "glimmerdeck-sfx.mjs",   "glimmerdeck-sfx",   "glimmerdeck-sfx.cmd"};

// write_helper_tools creates the missing parent "nested" and answers its "tools" folder. The sh
// shim runs node on the sibling .mjs found through dirname "$0". The .cmd shim uses %~dp0 and a
// CRLF ending. The .mjs file equals the embedded source, and both sh shims are 0755.
TEST(AgentTools, WritesSixFilesWithTheirShims) {
  gdtest::TempDir data;
  auto tools = gd::write_helper_tools(data.path() / "nested");
  ASSERT_TRUE(tools) << tools.error();
  EXPECT_EQ(*tools, data.path() / "nested/tools");
  for (const char* f : kFiles) EXPECT_TRUE(fs::is_regular_file(*tools / f)) << f;
  EXPECT_EQ(gdtest::read_text(*tools / "glimmerdeck-sfx"),
            "#!/bin/sh\nexec node \"$(dirname \"$0\")/glimmerdeck-sfx.mjs\" \"$@\"\n");
  EXPECT_EQ(gdtest::read_text(*tools / "glimmerdeck-voice.cmd"),
            "@node \"%~dp0glimmerdeck-voice.mjs\" %*\r\n");
  EXPECT_EQ(gdtest::read_text(*tools / "glimmerdeck-voice.mjs"),
            gd::embedded_helper_tool_source("glimmerdeck-voice"));
  EXPECT_NE(gd::embedded_helper_tool_source("glimmerdeck-sfx").find("glimmerdeck-sfx"),
            std::string::npos);
  EXPECT_EQ(mode_of(*tools / "glimmerdeck-voice"), 0755u);
  EXPECT_EQ(mode_of(*tools / "glimmerdeck-sfx"), 0755u);
}

TEST(AgentTools, SecondCallWritesNothingButRestoresModesAndEditedFiles) {
  gdtest::TempDir data;
  auto tools = *gd::write_helper_tools(data.path());
  // Mark every file with an old time; an unchanged file keeps it.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const char* f : kFiles) fs::last_write_time(tools / f, old_time);
  // The exec bits are removed here; the second call must put 0755 back without rewriting the file,
  // since its time is checked below to still be old.
  fs::permissions(tools / "glimmerdeck-sfx", fs::perms(0644));
  gdtest::write_text(tools / "glimmerdeck-voice", "#!/bin/sh\necho edited\n");
  // The time is reset after editing, so only the changed content can explain a rewrite of this
  // shim.
  fs::last_write_time(tools / "glimmerdeck-voice", old_time);

  ASSERT_TRUE(gd::write_helper_tools(data.path()));
  for (const char* f : kFiles) {
    if (std::string(f) == "glimmerdeck-voice")
      EXPECT_NE(fs::last_write_time(tools / f), old_time) << f;
    else
      EXPECT_EQ(fs::last_write_time(tools / f), old_time) << f;
  }
  EXPECT_EQ(gdtest::read_text(tools / "glimmerdeck-voice"),
            "#!/bin/sh\nexec node \"$(dirname \"$0\")/glimmerdeck-voice.mjs\" \"$@\"\n");
  EXPECT_EQ(mode_of(tools / "glimmerdeck-sfx"), 0755u);
}

// A plain file named tools blocks the folder. The error reads "Could not create <path>: " followed
// by the system's reason.
TEST(AgentTools, FailureTexts) {
  gdtest::TempDir data;
  gdtest::write_text(data / "tools", "a file");
  auto r = gd::write_helper_tools(data.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Could not create " + (data / "tools").string() + ": Not a directory");

  gdtest::TempDir data2;
  // A directory where the voice script belongs makes its write fail with "Could not write".
  fs::create_directories(data2 / "tools/glimmerdeck-voice.mjs");
  r = gd::write_helper_tools(data2.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Could not write " + (data2 / "tools/glimmerdeck-voice.mjs").string() +
                           ": Is a directory");
  // The voice sh shim is not written after its script fails to write, so no shim is left pointing
  // at a missing script.
  EXPECT_FALSE(fs::exists(data2 / "tools/glimmerdeck-voice"));
}

TEST(AgentTools, SearchPathPutsTheToolsFirst) {
  // agent_search_path puts the tools folder first, joined with ':', ahead of the given path.
  EXPECT_EQ(gd::agent_search_path("/d/tools", "/d/engine/node_modules/.bin:/usr/bin"),
            "/d/tools:/d/engine/node_modules/.bin:/usr/bin");
  const std::string engine = gd::engine_search_path("/d/engine");
  // rfind at position 0 is a prefix check: the engine path must start with the engine's
  // node_modules/.bin.
  EXPECT_EQ(engine.rfind("/d/engine/node_modules/.bin:", 0), 0u) << engine;
}

// The shims run the tools; every synopsis the guide quotes is a line of a tool's usage.
TEST(AgentTools, UsageAgreesWithTheGuide) {
  gdtest::TempDir data;
  auto tools = *gd::write_helper_tools(data.path());
  auto [voice, voice_code] =
      run("cd " + data.path().string() + " && " + (tools / "glimmerdeck-voice").string());
  auto [sfx, sfx_code] = run("cd " + data.path().string() + " && " +
                             (tools / "glimmerdeck-sfx").string() + " </dev/null");
  EXPECT_EQ(voice_code, 0);
  EXPECT_EQ(sfx_code, 0);
  const std::string guide(gd::authoring_guide());
  for (std::string_view synopsis : gd::kHelperToolSynopses) {
    const std::string line = std::string(synopsis);
    // A synopsis belongs to the voice tool when it starts with that name; every other synopsis is
    // looked up in the sfx usage.
    const std::string& usage = line.rfind("glimmerdeck-voice", 0) == 0 ? voice : sfx;
    // The usage must hold the synopsis as a whole line indented by two spaces, and the guide must
    // hold it as a whole unindented line. Either mismatch names the missing line.
    EXPECT_NE(usage.find("\n  " + line + "\n"), std::string::npos)
        << "usage lacks: " << line << "\n"
        << usage;
    EXPECT_NE(guide.find("\n" + line + "\n"), std::string::npos) << "guide lacks: " << line;
  }
  // An argument that is not a known command makes each tool exit 1; "help" counts as unknown for
  // the sfx tool.
  EXPECT_EQ(run(tools.string() + "/glimmerdeck-sfx help >/dev/null").second, 1);
  EXPECT_EQ(run(tools.string() + "/glimmerdeck-voice bogus >/dev/null").second, 1);
}

}  // namespace
