// The engine's pure pieces: layout and version, tool status rules, install messages, render
// names, progress lines and failure messages.
#include <gtest/gtest.h>
#include <signal.h>

#include "core/files.h"
#include "engine/deps.h"
#include "engine/engine.h"
#include "engine/engine_support.h"
#include "engine/install.h"
#include "engine/render.h"

using gd::Json;
namespace fs = std::filesystem;

namespace {

TEST(EngineLayout, PinnedVersionIsTheOneTheRegistryHas) {
  EXPECT_STREQ(gd::ENGINE_VERSION, "0.8.170");
}

TEST(EngineLayout, InstalledVersionTable) {
  const std::string pinned = gd::ENGINE_VERSION;
  struct Case {
    const char* name;
    const char* manifest;  // nullptr: no manifest
    enum { file, none, folder, link } script;
    std::optional<std::string> expect;
  } cases[] = {
      {"pinned", R"({"version":"0.8.170"})", Case::file, pinned},
      {"other version", R"({"name":"hyperframes","version":"9.9.9"})", Case::file, "9.9.9"},
      {"leading blank kept", R"({"version":" 0.8.170"})", Case::file, " 0.8.170"},
      {"no manifest", nullptr, Case::file, std::nullopt},
      {"not json", "{version", Case::file, std::nullopt},
      {"array", R"(["0.8.170"])", Case::file, std::nullopt},
      {"number", R"({"version":8})", Case::file, std::nullopt},
      {"null", R"({"version":null})", Case::file, std::nullopt},
      {"no version", R"({"name":"hyperframes"})", Case::file, std::nullopt},
      {"no script", R"({"version":"0.8.170"})", Case::none, std::nullopt},
      {"script is a folder", R"({"version":"0.8.170"})", Case::folder, std::nullopt},
      {"script is a link to a file", R"({"version":"0.8.170"})", Case::link, pinned},
  };
  for (const auto& c : cases) {
    gdtest::TempDir tmp;
    const auto engine = tmp / "engine";
    const auto package = engine / "node_modules" / "hyperframes";
    fs::create_directories(package / "bin");
    if (c.manifest) gdtest::write_text(package / "package.json", c.manifest);
    const auto script = gd::engine_cli_script(engine);
    switch (c.script) {
      case Case::file:
        gdtest::write_text(script, "// engine");
        break;
      case Case::none:
        break;
      case Case::folder:
        fs::create_directories(script);
        break;
      case Case::link:
        gdtest::write_text(tmp / "real.mjs", "// engine");
        fs::create_symlink(tmp / "real.mjs", script);
        break;
    }
    EXPECT_EQ(gd::installed_engine_version(engine), c.expect) << c.name;
  }
  gdtest::TempDir tmp;
  EXPECT_EQ(gd::installed_engine_version(tmp / "missing"), std::nullopt);
}

TEST(EngineLayout, EngineCommandForBrowserPath) {
  gdtest::EnvGuard path("PATH", "/opt/tools");
  gdtest::EnvGuard home("HOME", "/home/u");
  gdtest::EnvGuard nvm("NVM_DIR", "/nonexistent-nvm");
  const fs::path engine = "/data/engine";
  auto command = gd::engine_command(engine, {"browser", "path"});
  EXPECT_EQ(command.program, "node");
  EXPECT_EQ(command.args,
            (std::vector<std::string>{"/data/engine/node_modules/hyperframes/bin/hyperframes.mjs",
                                      "browser", "path"}));
  const std::string search = gd::engine_search_path(engine);
  const std::string tools = gd::augmented_path();
  EXPECT_EQ(search, "/data/engine/node_modules/.bin:" +
                        gd::with_node_folder(gd::choose_node(tools), tools));
  EXPECT_TRUE(search.ends_with(":/opt/tools"));
  EXPECT_EQ(gd::engine_search_path(engine, "/n/bin:/usr/bin"),
            "/data/engine/node_modules/.bin:/n/bin:/usr/bin");
  EXPECT_EQ(gd::engine_command(engine, {"x"}, "/n/bin:/usr/bin").env.at("PATH"),
            "/data/engine/node_modules/.bin:/n/bin:/usr/bin");
  std::map<std::string, std::optional<std::string>> env = {{"PATH", search},
                                                           {"HYPERFRAMES_NO_TELEMETRY", "1"},
                                                           {"DO_NOT_TRACK", "1"},
                                                           {"NO_COLOR", "1"},
                                                           {"HYPERFRAMES_SKIP_SKILLS", "1"}};
  EXPECT_EQ(command.env, env);
  EXPECT_FALSE(command.cwd);
}

TEST(EngineLayout, LossyPathText) {
  EXPECT_EQ(gd::lossy_path_text(fs::path("/a/\xff"
                                         "b")),
            "/a/\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(gd::engine_search_path(fs::path("/x\xfe")).substr(0, 24),
            "/x\xEF\xBF\xBD/node_modules/.bin:");
}

TEST(Deps, StatusFromProbes) {
  const std::string pinned = gd::ENGINE_VERSION;
  gd::ProbeOutputs all{"v22.11.0", "10.9.0", "ffmpeg version 7.1 Copyright", "2.1.3 (Claude Code)",
                       "codex-cli 0.171.0"};
  struct Case {
    const char* name;
    gd::ProbeOutputs probes;
    std::optional<std::string> engine;
    bool browser;          // what the engine's browser check answers
    bool browser_checked;  // whether the check may run
    bool chrome, ready;
  } cases[] = {
      {"everything", all, pinned, true, true, true, true},
      {"only codex",
       {"v22.0.0", "10", "ffmpeg version 7.1", std::nullopt, "codex 1"},
       pinned,
       true,
       true,
       true,
       true},
      {"npm missing",
       {"v22.0.0", std::nullopt, "ffmpeg version 7.1", "c", std::nullopt},
       pinned,
       true,
       true,
       true,
       true},
      {"no agent",
       {"v22.0.0", "10", "ffmpeg version 7.1", std::nullopt, std::nullopt},
       pinned,
       true,
       true,
       true,
       false},
      {"node missing",
       {std::nullopt, "10", "ffmpeg version 7.1", "c", "x"},
       pinned,
       true,
       false,
       false,
       false},
      {"node too old",
       {"v21.7.3", "10", "ffmpeg version 7.1", "c", "x"},
       pinned,
       true,
       false,
       false,
       false},
      {"ffmpeg missing",
       {"v22.0.0", "10", std::nullopt, "c", "x"},
       pinned,
       true,
       true,
       true,
       false},
      {"other engine version", all, "0.8.169", true, true, true, false},
      {"engine with a blank", all, " " + pinned, true, true, true, false},
      {"no engine", all, std::nullopt, true, false, false, false},
      {"no browser", all, pinned, false, true, false, false},
  };
  for (const auto& c : cases) {
    bool checked = false;
    auto status = gd::deps_status_from(c.probes, c.engine, [&] {
      checked = true;
      return c.browser;
    });
    EXPECT_EQ(checked, c.browser_checked) << c.name;
    EXPECT_EQ(status.chrome, c.chrome) << c.name;
    EXPECT_EQ(status.ready, c.ready) << c.name;
    EXPECT_EQ(status.engineExpected, pinned);
  }
}

TEST(Deps, StatusJsonKeysInOrder) {
  auto status =
      gd::deps_status_from({"v20.1.0\nx", std::nullopt, "ffmpeg version 5.1.9-0+deb12u1 C",
                            std::nullopt, "codex-cli 0.171.0"},
                           std::nullopt, [] { return true; });
  EXPECT_EQ(
      gd::dump_compact(gd::deps_status_to_json(status)),
      R"({"node":"v20.1.0","nodeOk":false,"npm":null,"ffmpeg":"5.1.9-0+deb12u1","engine":null,)"
      R"("engineExpected":"0.8.170","chrome":false,"claude":null,"codex":"codex-cli 0.171.0","ready":false,"unanswered":[]})");
}

// Programs that did not answer in time count as missing and are named, the version probes' in
// their order and the browser check last; a check that was not run is not named.
TEST(Deps, UnansweredProgramsCountAsMissing) {
  const std::string pinned = gd::ENGINE_VERSION;
  gd::ProbeOutputs probes{"v22.11.0", std::nullopt, "ffmpeg version 7.1", std::nullopt,
                          "codex-cli 0.171.0"};
  probes.unanswered = {"npm", "claude"};
  auto status = gd::deps_status_from(probes, pinned, [] { return std::optional<bool>(); });
  EXPECT_FALSE(status.chrome);
  EXPECT_FALSE(status.ready);
  EXPECT_EQ(status.unanswered, (std::vector<std::string>{"npm", "claude", "browser"}));
  EXPECT_NE(gd::dump_compact(gd::deps_status_to_json(status))
                .find(R"("ready":false,"unanswered":["npm","claude","browser"]})"),
            std::string::npos);

  // Without the engine the browser check is not run, so it is not named.
  probes.unanswered = {"node"};
  probes.node = std::nullopt;
  status = gd::deps_status_from(probes, std::nullopt, [] { return std::optional<bool>(); });
  EXPECT_EQ(status.unanswered, (std::vector<std::string>{"node"}));
}

TEST(Install, StepsAsBuilt) {
  const fs::path engine = "/d/engine";
  auto steps = gd::install_steps(engine);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].label, "Installing the video engine");
  EXPECT_EQ(steps[0].command.program, "npm");
  EXPECT_EQ(steps[0].command.args,
            (std::vector<std::string>{"install", "hyperframes@0.8.170", "--no-audit", "--no-fund",
                                      "--save-exact"}));
  EXPECT_EQ(steps[0].command.cwd, engine);
  EXPECT_EQ(steps[0].command.env.size(), 1u);
  EXPECT_EQ(steps[1].label, "Downloading the renderer");
  EXPECT_EQ(steps[1].command.args,
            (std::vector<std::string>{"/d/engine/node_modules/hyperframes/bin/hyperframes.mjs",
                                      "browser", "ensure"}));
  EXPECT_FALSE(steps[1].command.cwd);
  EXPECT_EQ(std::string(gd::kEnginePackageJson).size(), 49u);
}

TEST(Install, FailureMessageTable) {
  gd::InstallTail tail;
  for (int i = 1; i <= 20; ++i) tail.push("line " + std::to_string(i));
  gd::InstallTail empty;
  const std::string label = "Installing the video engine";
  EXPECT_EQ(gd::install_step_failure(label, gd::JobOutcome::succeeded, tail), std::nullopt);
  EXPECT_EQ(
      gd::install_step_failure(label, gd::JobOutcome::failed, tail),
      "Installing the video engine failed:\nline 13\nline 14\nline 15\nline 16\nline 17\nline 18\n"
      "line 19\nline 20");
  EXPECT_EQ(gd::install_step_failure(label, gd::JobOutcome::failed, empty),
            "Installing the video engine failed:\n");
  EXPECT_EQ(
      gd::install_step_failure(label, gd::Result<gd::JobOutcome>(gd::fail(gd::kBusyMessage)), tail),
      "Installing the video engine could not start. Is Node.js installed? (This project is already "
      "busy. "
      "Wait for it to finish or stop it.)");
}

TEST(Install, EventsSerialised) {
  EXPECT_EQ(gd::dump_compact(gd::install_step_event("Downloading the renderer")),
            R"({"type":"step","label":"Downloading the renderer"})");
  EXPECT_EQ(gd::dump_compact(gd::install_line_event("added 71 packages")),
            R"({"type":"line","text":"added 71 packages"})");
  EXPECT_EQ(gd::dump_compact(gd::install_done_event()), R"({"type":"done"})");
  EXPECT_EQ(gd::dump_compact(gd::install_failed_event("x")), R"({"type":"failed","message":"x"})");
}

TEST(Render, TitleSlugTable) {
  struct Case {
    std::string title, slug;
  } cases[] = {
      {"Hello, World!", "hello-world"},
      {"\xC3\x9Cn\xC3\xAF"
       "code Stra\xC3\x9F"
       "e 2",
       "\xC3\x9Cn\xC3\xAF"
       "code-stra\xC3\x9F"
       "e-2"},
      {"?!... ---", "video"},
      {"", "video"},
      {std::string(60, 'A'), std::string(48, 'a')},
      {std::string(47, 'b') + " word", std::string(47, 'b') + "-"},
      {"--a--b--", "a-b"},
      {"\xE6\x97\xA5\xE6\x9C\xAC \xE2\x85\xA0 \xC2\xBD \xD9\xA3",
       "\xE6\x97\xA5\xE6\x9C\xAC-\xE2\x85\xA0-\xC2\xBD-\xD9\xA3"},
      {"emoji \xF0\x9F\x8E\xAC clip", "emoji-clip"},
      {std::string(50, 'x').replace(0, 2, "\xC3\xA9"), "\xC3\xA9" + std::string(47, 'x')},
      // Ill-formed and truncated sequences are no letters: each is a '-'.
      {"a\xFF"
       "b\xE2\x82",
       "a-b"},
      {"\xF0\x9F\x8E"
       "x\xC3\xA9\xED\xA0\x80y\xC3",
       "x\xC3\xA9-y"},
  };
  for (const auto& c : cases) EXPECT_EQ(gd::title_slug(c.title), c.slug) << c.title;
}

TEST(Render, FileNameAndStamp) {
  gdtest::EnvGuard tz("TZ", "UTC");
  tzset();
  // 2026-12-13 09:05:07 UTC
  const std::time_t when = 1797152707;
  EXPECT_EQ(gd::render_stamp(when), "20261213-090507");
  EXPECT_EQ(gd::render_file_name("hello-world", "20261213-090507"),
            "hello-world-20261213-090507.mp4");
  EXPECT_EQ(gd::render_output_path("/p/abc", "Hello, World!", when),
            fs::path("/p/abc/renders/hello-world-20261213-090507.mp4"));
  {
    gdtest::EnvGuard tz2("TZ", "Asia/Tokyo");
    tzset();
    EXPECT_EQ(gd::render_stamp(when), "20261213-180507");
  }
  tzset();
}

TEST(Render, QualityAndArgs) {
  EXPECT_EQ(gd::render_quality("delivery"), "delivery");
  EXPECT_EQ(gd::render_quality("draft"), "draft");
  EXPECT_EQ(gd::render_quality("looks"), "looks");
  EXPECT_EQ(gd::render_quality("Draft"), "looks");
  EXPECT_EQ(gd::render_quality(""), "looks");
  EXPECT_EQ(gd::render_args("/p/a", "/p/a/renders/x.mp4", "draft"),
            (std::vector<std::string>{"render", "/p/a", "-o", "/p/a/renders/x.mp4", "-q", "draft",
                                      "--format", "mp4"}));
}

TEST(Render, StageLabels) {
  struct Case {
    const char *code, *label;
  } cases[] = {
      {"setup", "Getting ready"},
      {"probe", "Getting ready"},
      {"compile", "Getting ready"},
      {"capture", "Drawing frames"},
      {"frames", "Drawing frames"},
      {"encode", "Encoding video"},
      {"assemble", "Finishing"},
      {"start_browsers", "Rendering"},
      {"Frames", "Rendering"},
      {" encode", "Rendering"},
      {"", "Rendering"},
  };
  for (const auto& c : cases) EXPECT_EQ(gd::stage_label(c.code), c.label) << c.code;
}

TEST(Render, ProgressLinesTable) {
  struct Case {
    std::string line;
    std::optional<std::string> event;  // compact event, or nothing: kept in the ring
  } cases[] = {
      {"  @hf-progress {\"code\":\"frames\",\"pct\":120}",
       R"({"type":"progress","stage":"frames","label":"Drawing frames","percent":100.0})"},
      {"@hf-progress {\"code\":\"encode\",\"pct\":-3}",
       R"({"type":"progress","stage":"encode","label":"Encoding video","percent":0.0})"},
      {"@hf-progress {\"code\":\"encode\",\"pct\":50}",
       R"({"type":"progress","stage":"encode","label":"Encoding video","percent":50.0})"},
      {"@hf-progress {\"code\":\"encode\",\"pct\":42}",
       R"({"type":"progress","stage":"encode","label":"Encoding video","percent":42.0})"},
      {"@hf-progress {\"code\":\"capture\",\"done\":13,\"total\":60,\"pct\":37.5}\r",
       R"({"type":"progress","stage":"capture","label":"Drawing frames","percent":37.5})"},
      {"@hf-progress {\"code\":\"Frames\",\"pct\":1}",
       R"({"type":"progress","stage":"Frames","label":"Rendering","percent":1.0})"},
      {"@hf-progress {\"code\":\"encode\"}", std::nullopt},
      {"@hf-progress {\"pct\":5}", std::nullopt},
      {"@hf-progress {\"code\":5,\"pct\":5}", std::nullopt},
      {"@hf-progress {\"code\":\"encode\",\"pct\":\"5\"}", std::nullopt},
      {"@hf-progress [\"encode\",5]", std::nullopt},
      {"@hf-progress not json", std::nullopt},
      {"@hf-progress {\"code\":\"encode\",\"pct\":5} tail", std::nullopt},
      {"@hf-progress{\"code\":\"encode\",\"pct\":5}", std::nullopt},
      {"@hf-progress ", std::nullopt},
      {"@HF-progress {\"code\":\"encode\",\"pct\":5}", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    gd::RenderOutput out;
    auto event = out.handle_line(c.line);
    if (c.event) {
      ASSERT_TRUE(event) << c.line;
      EXPECT_EQ(gd::dump_compact(*event), *c.event);
      EXPECT_TRUE(out.ring().empty());
    } else {
      EXPECT_FALSE(event) << c.line;
      ASSERT_EQ(out.ring().size(), 1u);
      EXPECT_EQ(out.ring().front(), c.line);  // kept untrimmed
    }
  }
}

TEST(Render, RingKeepsLast400) {
  gd::RenderOutput out;
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(out.handle_line("line " + std::to_string(i)));
  ASSERT_EQ(out.ring().size(), 400u);
  EXPECT_EQ(out.ring().front(), "line 600");
  EXPECT_EQ(out.ring().back(), "line 999");
}

TEST(Render, FailureMessageTable) {
  struct Case {
    std::vector<std::string> lines;
    std::string message;
  } cases[] = {
      {{"Error: A", "", "[INFO] [Render:trace] {\"x\":1}", "  Error: B  "}, "Error: A\nError: B"},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, "5\n6\n7\n8\n9\n10"},
      {{"@hf-progress {\"code\":\"encode\"}", "   ", "a [Render:trace] b",
        "@hf-progress {\"code\":\"capture\",\"pct\":5}"},
       gd::kRenderSilentFailure},
      {{}, gd::kRenderSilentFailure},
      {{"@hf-progress broken", "  @hf-progress {\"pct\":1}", "@hf-progress{}"},
       "@hf-progress {\"pct\":1}"},
      {{"\xE2\x80\x83"
        "Chrome not found\xE2\x80\x83"},
       "Chrome not found"},
      // Terminal controls go; a line redrawn in place keeps what it showed last; the status
      // glyph in front goes.
      {{"\x1b[?25l\xE2\x94\x82",
        "\xE2\x97\x92  Checking\x1b[1G\x1b[J\xE2\x97\x87  Browser not available\r\n",
        "\x1b]8;;https://x.test\x07link\x1b]8;;\x07 text", "50%\rdone\r",
        "\x1b[31m\xE2\x9C\x97  Render failed\x1b[0m"},
       "Browser not available\nRender failed\nlink text\ndone"},
      // The banner that describes the run tells nothing of what went wrong, nor does a part's
      // log line that names no error; a line said twice is said once, where it came last;
      // running out of disk space is a cause.
      {{"\xE2\x97\x86  Rendering proj \xE2\x86\x92 /p/renders/a.mp4",
        "   30fps \xC2\xB7 standard \xC2\xB7 auto workers (8 cores detected)",
        "   GPU: browser GPU (auto-detect)",
        "\xE2\x97\x92  Checking browser\x1b[1G\x1b[J\xE2\x97\x87  Browser: env",
        "\xE2\x9C\x97  FFmpeg not found", "   sudo apt-get install -y ffmpeg",
        "\xE2\x9C\x97  FFprobe missing", "   sudo apt-get install -y ffmpeg", "Low disk space",
        "[initSession:screenshot] pollHfReady complete (2399ms)",
        "[hyperframes] browserGpuMode probe \xE2\x86\x92 software", "Rendering is slow",
        "120fps is a lot"},
       "FFmpeg not found\nLow disk space\nFFprobe missing\nsudo apt-get install -y ffmpeg\n"
       "Rendering is slow\n120fps is a lot"},
      // A part's log line that names a cause or an error counts, unless the engine got past it.
      {{"[audioPadTrim] ffprobe not found. Please install FFmpeg.",
        "[HyperFrames] render runtime fps {\"canonicalFps\":30}",
        "[non-blocking] Failed to load resource: the server responded with a status of 404",
        "[BrowserManager] HeadlessExperimental.beginFrame probe failed after 2019ms: beginFrame "
        "probe timeout during newPage; falling back to screenshot mode.",
        "[Browser:PAGEERROR] x is not defined"},
       "[audioPadTrim] ffprobe not found. Please install FFmpeg.\n"
       "[Browser:PAGEERROR] x is not defined"},
      {{"\xE2\x97\x86  Rendering proj \xE2\x86\x92 /p/renders/a.mp4", "   GPU: auto"},
       gd::kRenderSilentFailure},
      // The engine's chatter never counts among the six lines, and the cause comes first.
      // A full disk is said in plain words first: without a path or a banner, without a folder.
      {{"Error: A", "Error: B", "Error: C", "Error: D", "Error: E", "disk: No space left on device",
        "[INFO] [Render] Failure summary {\"error\":\"x\"}", "[WARN] slow",
        "   [libx264 @ 0x5598c3623a80] 264 - core 164 - options: cabac=1",
        "\xE2\x96\x88\xE2\x96\x91  80%  Encoding frame 1/60",
        "Try --docker for containerized rendering", "Run: npx hyperframes browser ensure", "   "},
       "The disk is full. Free some space on it, then try again.\n"
       "disk: No space left on device\nError: A\nError: B\nError: C\nError: D\nError: E"},
      // The folder of the path the engine could not write: the one it made its temporary
      // folder in, else the path's own folder.
      {{"ENOSPC: no space left on device, open '/p/renders/work-1-x/compiled/index.html'"},
       "The disk is full: there is no space left in /p/renders. Free some space on it, then try "
       "again.\nENOSPC: no space left on device, open '/p/renders/work-1-x/compiled/index.html'"},
      {{"ENOSPC: no space left on device, open '/p/.hyperframes/lock/owner.tmp'"},
       "The disk is full: there is no space left in /p. Free some space on it, then try "
       "again.\nENOSPC: no space left on device, open '/p/.hyperframes/lock/owner.tmp'"},
      {{"\xE2\x97\x86  Rendering p \xE2\x86\x92 /p/renders/a.mp4",
        "Error: ENOSPC: no space left on device, write"},
       "The disk is full: there is no space left in /p/renders. Free some space on it, then try "
       "again.\nError: ENOSPC: no space left on device, write"},
      // Node.js's report of an error nobody caught: where it was thrown, that line of code and
      // its caret, the stack, the error's fields and Node.js's version tell nothing more.
      {{"file:///e/node_modules/hyperframes/dist/chunk-X.js:327", "    throw e;", "    ^", "",
        "Error: EACCES: permission denied, open '/p/x'", "    at Object.openSync (node:fs:573:18)",
        "    at run (file:///e/node_modules/hyperframes/dist/cli.js:10:5) {", "  errno: -13,",
        "  code: 'EACCES',", "  syscall: 'open',", "  path: '/p/x'", "}", "", "Node.js v22.23.3"},
       "Error: EACCES: permission denied, open '/p/x'"},
      // The engine's note of the graphics mode it chose, also when its probe failed.
      {{"[hyperframes] browserGpuMode probe \xE2\x86\x92 software (probe failed: timeout)",
        "Render failed"},
       "Render failed"},
      // Under the engine's failure heading, a part's log line is its reason, in its own words;
      // its advice, Node.js's stack and its records for programs still tell nothing. The same
      // line before the heading is the engine's chatter.
      {{"[Render] Worker 1 stalled on frame 3", "@hf-diagnostic {\"code\":\"CAPTURE_UNKNOWN\"}",
        "\x1b[31m\xE2\x9C\x97  Render failed\x1b[0m", "",
        "   [Render] Sequential screenshot capture stalled: no frame progress for 60000ms. Chrome "
        "stopped answering.",
        "    at capture (file:///e/dist/chunk.js:10:5)",
        "   Try --docker for containerized rendering"},
       "Render failed\n[Render] Sequential screenshot capture stalled: no frame progress for "
       "60000ms. Chrome stopped answering."},
      {{"@hf-diagnostic {\"version\":1,\"code\":\"CAPTURE_UNKNOWN\"}"}, gd::kRenderSilentFailure},
      // What other parts still print after the heading, at the line's start, is not its reason.
      {{"Render failed", "", "   [Render] Worker 2 stalled: no frame progress for 60000ms",
        "[initSession:screenshot] page.goto start (1ms)", "   [Render] Worker 3 stalled"},
       "Render failed\n[Render] Worker 2 stalled: no frame progress for 60000ms"},
      // The banner's linter count and browser check describe the run.
      {{"  Lint: 0 error(s), 1 warning(s) \xE2\x80\x94 run `hyperframes lint` for full output.",
        "Checking browser...", "Render failed"},
       "Render failed"},
      // A huge line is cut, before a whole character.
      {{"Render failed", "   " + std::string(999, 'x') + "\xC3\xA9" + std::string(5000, 'y')},
       "Render failed\n" + std::string(999, 'x') + "\xE2\x80\xA6"},
      // Ill-formed and truncated sequences: no glyph to trim, no letter or digit.
      {{"\xFF\xFE",
        "\xE2\x9C"
        "Render failed",
        "\xC3"
        "1"},
       "\xE2\x9C"
       "Render failed\n\xC3"
       "1"},
  };
  for (const auto& c : cases) {
    gd::RenderOutput out;
    for (const auto& line : c.lines) out.handle_line(line);
    EXPECT_EQ(out.failure_message(), c.message);
  }
}

// How the engine ended leads the message when it is the news: a signal, or success without a
// video; an engine that failed on its own is told by its lines alone.
TEST(Render, FailureMessageByHowTheEngineEnded) {
  const std::deque<std::string> banner_only = {
      "\xE2\x97\x86  Rendering proj \xE2\x86\x92 /p/renders/a.mp4",
      "   30fps \xC2\xB7 draft \xC2\xB7 auto workers (8 cores detected)", "@hf-progress {}"};
  const std::deque<std::string> told = {"Error: A"};
  const int killed = SIGKILL;          // a wait status: ended by SIGKILL
  const int crashed = SIGSEGV | 0x80;  // ended by SIGSEGV, with a core dump
  const int exited_ok = 0;
  const int exited_1 = 1 << 8;
  struct Case {
    const std::deque<std::string>* lines;
    int status;
    std::string message;
  } cases[] = {
      {&banner_only, killed,
       "The video engine was stopped before it finished the video.\nEnded by signal 9 (SIGKILL)."},
      {&told, crashed,
       "The video engine was stopped before it finished the video.\nError: A\n"
       "Ended by signal 11 (SIGSEGV)."},
      {&banner_only, exited_ok, "The video engine ended without making the video."},
      {&told, exited_ok, "The video engine ended without making the video.\nError: A"},
      {&banner_only, exited_1, gd::kRenderSilentFailure},
      {&told, exited_1, "Error: A"},
  };
  for (const auto& c : cases) {
    gd::RenderOutput out;
    for (const auto& line : *c.lines) out.handle_line(line);
    EXPECT_EQ(out.failure_message(c.status), c.message) << c.status;
  }
}

// The real engine's output of renders that failed for want of room, captured from hyperframes
// 0.8.170 run as the application runs it (its environment, both streams through one pipe): a
// disk with no free inode left for the folder of the first worker, for the engine's first
// folder, and for the third browser's folder (the other browsers went on printing after the
// failure); a disk that filled up while the encoder wrote; and a heap limited to 40 MB (Node.js's
// own option) that ran out. The message says in plain words that the disk is full and where,
// and holds neither the engine's note of the graphics mode it chose nor Node.js's report around
// a fatal error (its garbage collector's trace, its native stack).
TEST(Render, FailureMessagesOfTheRealEngineOutOfRoom) {
  const fs::path fixtures = fs::path(GD_TEST_SOURCE_DIR) / "engine" / "fixtures";
  const int exited_1 = 1 << 8;
  const int aborted = SIGABRT;
  const std::string renders = "/tmp/hfcap/mnt/proj/renders";
  const std::string full = "The disk is full: there is no space left in " + renders +
                           ". Free some space on it, then try again.\n";
  const struct {
    const char* fixture;
    int status;
    std::string message;
  } cases[] = {
      {"render-disk-full-worker.txt", exited_1,
       full + "ENOSPC: no space left on device, mkdir '" + renders +
           "/work-eeca5ed7-ab98-4b7d-9919-5aaaae035c80-UeiBIM/worker-0'\nRender failed"},
      {"render-disk-full-start.txt", exited_1,
       full + "ENOSPC: no space left on device, mkdtemp '" + renders +
           "/.hello-20261215-103300.hf-transaction-XXXXXX'\nRender failed"},
      {"render-disk-full-browsers.txt", exited_1,
       full + "ENOSPC: no space left on device, mkdir '" + renders +
           "/work-be749bb3-fc32-4498-89b3-f5d0073a71fc-mpw7k3/worker-2'\nRender failed"},
      {"render-disk-full-encode.txt", exited_1,
       "The disk is full: there is no space left in /tmp/hfcap/mnt2/proj/renders. Free some "
       "space on it, then try again.\n"
       "Could not write header for output file #0 (incorrect codec parameters ?): No space left "
       "on device\nRender failed\nError initializing output stream 0:0 --\nConversion failed!\n"
       "Streaming encoder exited before frame 209 was written: FFmpeg exited with code 1\n"
       "ffmpeg stderr (tail):"},
      {"render-out-of-memory.txt", aborted,
       "The video engine was stopped before it finished the video.\nFATAL ERROR: Reached heap "
       "limit Allocation failed - JavaScript heap out of memory\nEnded by signal 6 (SIGABRT)."},
  };
  for (const auto& c : cases) {
    std::string text;
    ASSERT_EQ(gd::read_file(fixtures / c.fixture, text), 0) << c.fixture;
    gd::RenderOutput out;
    for (size_t at = 0; at < text.size();) {
      const size_t end = std::min(text.find('\n', at), text.size());
      out.handle_line(text.substr(at, end - at));
      at = end + 1;
    }
    const std::string message = out.failure_message(c.status);
    EXPECT_EQ(message, c.message) << c.fixture;
    for (const char* noise : {"browserGpuMode", "Last few GCs", "Mark-Compact", "0x", "Node.js v",
                              "file:///", "throw e;", "[INFO]", "\x1b"})
      EXPECT_EQ(message.find(noise), std::string::npos) << c.fixture << ": " << noise;
  }
}

// The real engine's output of a render of a composition whose script never ends its work,
// captured from hyperframes 0.9.84 run as the application runs it (with its stall limit set to
// ten seconds): after a while it gives up with the reason in its own words, which the message
// holds, and nothing of the run's banner, its records for programs or its advice.
TEST(Render, FailureMessageOfTheRealEngineWhoseBrowserStalled) {
  std::string text;
  ASSERT_EQ(gd::read_file(
                fs::path(GD_TEST_SOURCE_DIR) / "engine" / "fixtures" / "render-stalled.txt", text),
            0);
  gd::RenderOutput out;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    out.handle_line(text.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(out.failure_message(1 << 8),
            "Render failed\n[Render] Sequential screenshot capture stalled: no frame progress for "
            "10000ms (stuck at frame 23/60 while loading color-grading LUTs). Chrome stopped "
            "answering. If another app is keeping the GPU or CPU busy (a 3D render, a game, "
            "another export), let it finish or render one job at a time, then retry.");
}

// An error the composition's script threw while a frame was drawn is kept, each text once and
// at most three, however far back in the output it came.
TEST(Render, ScriptErrorsOfTheComposition) {
  EXPECT_EQ(gd::script_error_of_line("[Browser:PAGEERROR] x is not defined"), "x is not defined");
  EXPECT_EQ(gd::script_error_of_line("\x1b[31m[Browser:PAGEERROR]  y\x1b[0m"), "y");
  for (const char* other :
       {"[Browser:PAGEERROR]", "[Browser:ERROR] z", "[Browser:WARN] w",
        "[non-blocking] Failed to load resource", "PAGEERROR x", "[browser:pageerror] x"})
    EXPECT_FALSE(gd::script_error_of_line(other)) << other;

  gd::RenderOutput out;
  for (const char* line :
       {"[Browser:PAGEERROR] a", "[Browser:PAGEERROR] a", "[Browser:PAGEERROR] b",
        "[Browser:PAGEERROR] c", "[Browser:PAGEERROR] d"})
    out.handle_line(line);
  for (int i = 0; i < 1000; ++i) out.handle_line("line");
  EXPECT_EQ(out.script_errors(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(gd::dump_compact(gd::render_done_event("/p/r.mp4", out.script_errors())),
            R"({"type":"done","path":"/p/r.mp4","scriptError":"a\nb\nc"})");
}

TEST(Render, EventsSerialised) {
  EXPECT_EQ(gd::dump_compact(gd::render_done_event("/p/r.mp4")),
            R"({"type":"done","path":"/p/r.mp4"})");
  EXPECT_EQ(gd::dump_compact(gd::render_failed_event("m")), R"({"type":"failed","message":"m"})");
  EXPECT_EQ(gd::dump_compact(gd::render_cancelled_event()), R"({"type":"cancelled"})");
}

}  // namespace
