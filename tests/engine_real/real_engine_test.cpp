// The real engine: installed from the npm registry into a temporary data folder, detected as
// ready, rendering a small local composition with Debian's chromium and FFmpeg, and stopped
// during frame capture without leaving a process or a temporary folder behind, and failing
// with its own reason on a composition whose script never ends its work; the built-in
// templates pass its linter and its check, and the shortest renders offline; a composition
// written as the guide says renders with the network unplugged.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "engine/engine.h"
#include "projects/instruction_files.h"
#include "projects/templates.h"
#include "support/test_support.h"

using gd::Json;
namespace fs = std::filesystem;

namespace {

const std::string kId = "5a1e0c3b-93f4-4c1a-8c57-0d2e7a9b6f21";
// The guard against a hung render (before scaling): a real render takes seconds on a quiet
// machine and many times that on a busy one.
constexpr auto kLong = std::chrono::minutes(15);

class RealEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp / "home" / ".local" / "bin");
    // An agent must exist for the status to read ready; the agents cannot run here.
    gdtest::write_script(tmp / "home" / ".local" / "bin" / "claude",
                         "#!/bin/sh\necho '2.1.3 (Claude Code)'\n");
    data = tmp / "xdg" / "app.glimmerdeck.desktop";
    project = data / "projects" / kId;
  }

  // The application, with `more` in its environment besides.
  std::unique_ptr<gdtest::DriverSession> start(
      const std::map<std::string, std::optional<std::string>>& more = {}) {
    std::map<std::string, std::optional<std::string>> env = {
        {"HOME", (tmp / "home").string()},
        {"XDG_DATA_HOME", (tmp / "xdg").string()},
        {"HYPERFRAMES_BROWSER_PATH", "/usr/bin/chromium"}};
    env.insert(more.begin(), more.end());
    return std::make_unique<gdtest::DriverSession>(env);
  }

  // The application with the network unplugged: started from a thread that moved into a
  // network namespace of its own, where only the loopback interface exists (brought up, as on
  // any machine without a network). Empty when the namespace cannot be made.
  std::unique_ptr<gdtest::DriverSession> start_offline(std::string& failure) {
    std::unique_ptr<gdtest::DriverSession> session;
    std::thread([&] {
      if (::unshare(CLONE_NEWNET) != 0) {
        failure = std::string("no network namespace: ") + std::strerror(errno);
        return;
      }
      const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      ifreq lo{};
      std::strcpy(lo.ifr_name, "lo");
      bool up = sock >= 0 && ::ioctl(sock, SIOCGIFFLAGS, &lo) == 0;
      lo.ifr_flags |= IFF_UP;
      up = up && ::ioctl(sock, SIOCSIFFLAGS, &lo) == 0;
      const int err = errno;
      if (sock >= 0) ::close(sock);
      if (!up) {
        failure = std::string("no loopback interface: ") + std::strerror(err);
        return;
      }
      session = start();
    }).join();
    return session;
  }

  // A project holding the fixture composition, `seconds` long.
  void write_project(int seconds) {
    fs::create_directories(project / ".glimmerdeck");
    const fs::path fixture =
        fs::path(GD_TEST_SOURCE_DIR) / "engine_real" / "fixtures" / "composition";
    for (const auto& entry : fs::directory_iterator(fixture))
      fs::copy_file(entry.path(), project / entry.path().filename());
    gdtest::write_text(project / "hyperframes.json", std::string(gd::hyperframes_project_file()));
    std::string index = gdtest::read_text(project / "index.html");
    index = std::regex_replace(index, std::regex("data-duration=\"2\""),
                               "data-duration=\"" + std::to_string(seconds) + "\"");
    gdtest::write_text(project / "index.html", index);
    gdtest::write_text(project / ".glimmerdeck" / "project.json",
                       gd::dump_pretty(Json{{"id", kId},
                                            {"title", "Hello Engine"},
                                            {"createdAt", 1},
                                            {"updatedAt", 1},
                                            {"agent", "claude"},
                                            {"sessionId", nullptr},
                                            {"lastRender", nullptr}}));
  }

  void install(gdtest::DriverSession& s) {
    s.send(1, "deps_install_engine", {{"onEvent", "__CHANNEL__:1"}});
    ASSERT_EQ(s.reply(1, kLong), (Json{{"id", 1}, {"ok", nullptr}}));
    auto events = s.channel_events(1);
    ASSERT_FALSE(events.empty());
    ASSERT_EQ(gd::dump_compact(events.back()), R"({"type":"done"})")
        << gd::dump_compact(events[events.size() - 2]);
    EXPECT_EQ(gd::dump_compact(events.front()),
              R"({"type":"step","label":"Installing the video engine"})");
    int steps = 0;
    for (const auto& e : events) steps += e["type"] == "step";
    EXPECT_EQ(steps, 2);
    // npm kept the folder's own project file and pinned the exact version in it.
    auto manifest = Json::parse(gdtest::read_text(gd::engine_dir(data) / "package.json"));
    EXPECT_EQ(manifest["name"], "glimmerdeck-engine");
    EXPECT_EQ(manifest["dependencies"]["hyperframes"], gd::ENGINE_VERSION);
  }

  gdtest::TempDir tmp;
  fs::path data, project;
};

// The minimal composition the guide shows agents, as it stands in its html code block.
std::string guide_example() {
  const std::string guide(gd::authoring_guide());
  const auto open = guide.find("```html\n");
  if (open == std::string::npos) return {};
  const auto body = open + 8;
  const auto close = guide.find("```", body);
  if (close == std::string::npos) return {};
  return guide.substr(body, close - body);
}

// The options the guide gives the engine's final gate: " --timeout 60000" of
// "`hyperframes check . --timeout 60000`"; empty when the guide names no such command.
std::string guide_check_options() {
  const std::string guide(gd::authoring_guide());
  const std::string head = "`hyperframes check .";
  const auto open = guide.find(head);
  if (open == std::string::npos) return {};
  const auto close = guide.find('`', open + head.size());
  if (close == std::string::npos) return {};
  return guide.substr(open + head.size(), close - open - head.size());
}

// The longer time limit the guide advises for a second run of a check that ran out of time:
// " --timeout 120000" of "with a longer timeout, `--timeout 120000`"; empty when it names none.
std::string guide_longer_check_options() {
  const std::string guide(gd::authoring_guide());
  const std::string head = "longer timeout, `";
  const auto open = guide.find(head);
  if (open == std::string::npos) return {};
  const auto close = guide.find('`', open + head.size());
  if (close == std::string::npos) return {};
  return " " + guide.substr(open + head.size(), close - open - head.size());
}

// The options with their "--timeout N" stretched by the tests' time scale.
std::string scaled_timeout(const std::string& options) {
  static const std::regex timeout("--timeout (\\d+)");
  std::smatch m;
  if (!std::regex_search(options, m, timeout)) return options;
  const auto ms = static_cast<long long>(std::stoll(m[1].str()) * gdtest::time_scale());
  return m.prefix().str() + "--timeout " + std::to_string(ms) + m.suffix().str();
}

// Whether a check's report says the check ran out of time, as the guide describes it: a runtime
// failure (or the engine's deadline) whose message speaks of a timeout or a deadline.
bool ran_out_of_time(const Json& report) {
  if (!report.is_object()) return false;
  for (const auto& [pass, section] : report.items()) {
    if (!section.is_object() || !section.contains("findings")) continue;
    for (const auto& f : section["findings"]) {
      if (!f.is_object()) continue;
      const std::string code = f.value("code", "");
      std::string message = f.value("message", "");
      for (char& c : message) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if ((code == "check_runtime_failure" || code == "check_deadline") &&
          (message.find("timeout") != std::string::npos ||
           message.find("deadline") != std::string::npos))
        return true;
    }
  }
  return false;
}

std::string run_text(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

// The installed engine's command line run on `folder` with the search path and environment the
// application gives it; its JSON report (the text from the first '{'), or null.
Json engine_report(const fs::path& data, const std::string& command, const fs::path& folder) {
  const fs::path engine = gd::engine_dir(data);
  const std::string out =
      run_text("PATH='" + gd::engine_search_path(engine) +
               "' HYPERFRAMES_NO_TELEMETRY=1 DO_NOT_TRACK=1 NO_COLOR=1 HYPERFRAMES_SKIP_SKILLS=1 "
               "HYPERFRAMES_BROWSER_PATH=/usr/bin/chromium node '" +
               gd::engine_cli_script(engine).string() + "' " + command + " --json '" +
               folder.string() + "' 2>/dev/null");
  const auto start = out.find('{');
  if (start == std::string::npos) return nullptr;
  return Json::parse(out.substr(start), nullptr, false);
}

// The codes of a report section's findings.
std::vector<std::string> finding_codes(const Json& section) {
  std::vector<std::string> codes;
  if (section.is_object() && section.contains("findings"))
    for (const auto& f : section["findings"]) codes.push_back(f.value("code", ""));
  return codes;
}

// Processes below `root` (pid and start time, so a reused pid does not count).
std::set<std::pair<pid_t, std::string>> descendants(pid_t root) {
  std::map<pid_t, std::pair<pid_t, std::string>> parent_and_start;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = gdtest::read_text(entry.path() / "stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    if (f.size() < 20) continue;
    parent_and_start[std::stoi(name)] = {std::stoi(f[1]), f[19]};
  }
  std::set<std::pair<pid_t, std::string>> out;
  for (const auto& [pid, info] : parent_and_start) {
    for (pid_t p = info.first; p > 1;
         p = parent_and_start.count(p) ? parent_and_start[p].first : 0) {
      if (p == root) {
        out.insert({pid, info.second});
        break;
      }
    }
  }
  return out;
}

bool alive(const std::pair<pid_t, std::string>& process) {
  std::string stat = gdtest::read_text("/proc/" + std::to_string(process.first) + "/stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(stat.substr(close + 2));
  std::vector<std::string> f;
  for (std::string w; fields >> w;) f.push_back(w);
  return f.size() >= 20 && f[19] == process.second && f[0] != "Z";
}

TEST_F(RealEngine, InstallDetectRenderAndProbe) {
  auto s = start();
  install(*s);
  if (HasFatalFailure()) return;

  auto status = s->call(2, "deps_status");
  ASSERT_TRUE(status.contains("ok")) << status.dump();
  EXPECT_EQ(status["ok"]["engine"], gd::ENGINE_VERSION);
  EXPECT_EQ(status["ok"]["nodeOk"], true);
  EXPECT_EQ(status["ok"]["chrome"], true);
  EXPECT_EQ(status["ok"]["ready"], true) << status.dump();

  write_project(2);
  s->send(3, "render_start", {{"projectId", kId}, {"onEvent", "__CHANNEL__:3"}});
  ASSERT_EQ(s->reply(3, kLong), (Json{{"id", 3}, {"ok", nullptr}}));
  auto events = s->channel_events(3);
  ASSERT_GE(events.size(), 2u);
  ASSERT_EQ(events.back()["type"], "done") << gd::dump_compact(events.back());
  double last = -1;
  std::set<std::string> stages;
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i]["type"], "progress");
    double percent = events[i]["percent"];
    EXPECT_GE(percent, last);
    EXPECT_LE(percent, 100);
    last = percent;
    stages.insert(events[i]["stage"]);
  }
  EXPECT_TRUE(stages.count("capture")) << "stages seen: " << stages.size();
  EXPECT_TRUE(stages.count("encode"));

  const std::string path = events.back()["path"];
  EXPECT_EQ(fs::path(path).parent_path(), project / "renders");
  auto probe =
      Json::parse(run_text("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                           "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of json '" +
                           path + "'"));
  auto stream = probe["streams"][0];
  EXPECT_EQ(stream["codec_name"], "h264");
  EXPECT_EQ(stream["width"], 320);
  EXPECT_EQ(stream["height"], 180);
  EXPECT_EQ(stream["r_frame_rate"], "30/1");
  EXPECT_EQ(stream["nb_read_frames"], "60");

  auto meta = Json::parse(gdtest::read_text(project / ".glimmerdeck" / "project.json"));
  EXPECT_EQ(meta["lastRender"], path);
  EXPECT_GT(meta["updatedAt"].get<std::int64_t>(), 1);
}

TEST_F(RealEngine, StopDuringCaptureLeavesNothingBehind) {
  auto s = start();
  install(*s);
  if (HasFatalFailure()) return;
  write_project(20);

  s->send(2, "render_start", {{"projectId", kId}, {"onEvent", "__CHANNEL__:2"}});
  auto deadline = std::chrono::steady_clock::now() + gdtest::scaled(kLong);
  auto capturing = [&] {
    for (const auto& e : s->channel_events(2))
      if (e["type"] == "progress" && e["stage"] == "capture") return true;
    return false;
  };
  while (!capturing()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no capture progress";
    for (const auto& e : s->channel_events(2))
      ASSERT_EQ(e["type"], "progress") << gd::dump_compact(e);
    s->next_line(std::chrono::milliseconds(200));
  }
  // Everything running below the driver now belongs to the render (the driver itself aside).
  auto started = descendants(::getpid());
  std::set<std::pair<pid_t, std::string>> render_processes;
  for (const auto& p : started) {
    auto children = descendants(p.first);
    if (!children.empty()) render_processes.insert(children.begin(), children.end());
  }
  ASSERT_FALSE(render_processes.empty());

  EXPECT_EQ(s->call(3, "render_cancel", {{"projectId", kId}}), (Json{{"id", 3}, {"ok", true}}));
  ASSERT_EQ(s->reply(2, kLong), (Json{{"id", 2}, {"ok", nullptr}}));
  EXPECT_EQ(gd::dump_compact(s->channel_events(2).back()), R"({"type":"cancelled"})");

  // Soon after the stop, nothing the render started is running: the processes are waited for
  // until the system has ended them all.
  std::vector<std::pair<pid_t, std::string>> left;
  gdtest::wait_until([&] {
    left.clear();
    for (const auto& p : render_processes)
      if (alive(p)) left.push_back(p);
    return left.empty();
  });
  EXPECT_TRUE(left.empty()) << left.size() << " of " << render_processes.size()
                            << " processes still run";

  std::vector<std::string> leftovers;
  for (const auto& entry : fs::directory_iterator(project / "renders"))
    leftovers.push_back(entry.path().filename());
  EXPECT_TRUE(leftovers.empty()) << (leftovers.empty() ? "" : leftovers.front());
  EXPECT_EQ(Json::parse(gdtest::read_text(project / ".glimmerdeck" / "project.json"))["lastRender"],
            nullptr);
}

// A composition whose script never ends its work once the video reaches its fourth frame (a
// loop without end, as a script may have by mistake): the engine's browser stops answering
// there, the engine gives up, and the failure the user reads, and can report or hand to the
// agent, gives the engine's own reason, without its chatter. The engine's own limit for a frame
// that does not come (a minute) is shortened to ten seconds through its setting, so that the
// test takes minutes; the time the engine takes to give up is its own.
TEST_F(RealEngine, ARenderWhoseScriptNeverEndsSaysWhy) {
  auto s = start({{"HF_DE_STALL_MS", "10000"}});
  install(*s);
  if (HasFatalFailure()) return;
  write_project(2);
  std::string index = gdtest::read_text(project / "index.html");
  const std::string registered = R"(window.__timelines["main"] = tl;)";
  const auto at = index.find(registered);
  ASSERT_NE(at, std::string::npos);
  // Between 0.1 s and 0.45 s (frames 3 to 13), none of the frames the engine samples before
  // it captures (the first, a quarter, half, three quarters, the last).
  index.insert(at + registered.size(), R"(
    setInterval(() => {
      const t = tl.time();
      if (t >= 0.1 && t < 0.45) while (true) {}
    }, 10);)");
  gdtest::write_text(project / "index.html", index);

  s->send(2, "render_start", {{"projectId", kId}, {"onEvent", "__CHANNEL__:2"}});
  ASSERT_EQ(s->reply(2, kLong), (Json{{"id", 2}, {"ok", nullptr}}));
  const auto events = s->channel_events(2);
  ASSERT_FALSE(events.empty());
  ASSERT_EQ(events.back()["type"], "failed") << gd::dump_compact(events.back());
  const std::string message = events.back()["message"];
  EXPECT_NE(message.find("Render failed\n"), std::string::npos) << message;
  EXPECT_NE(message.find("capture stalled: no frame progress for 10000ms"), std::string::npos)
      << message;
  EXPECT_NE(message.find("Chrome stopped answering."), std::string::npos) << message;
  for (const char* noise : {"\x1b", "@hf-", "[INFO]", "[WARN]", "Try --docker", "    at ", "Lint:"})
    EXPECT_EQ(message.find(noise), std::string::npos) << noise << " in " << message;
  std::istringstream lines(message);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 1003u) << line;
  EXPECT_EQ(Json::parse(gdtest::read_text(project / ".glimmerdeck" / "project.json"))["lastRender"],
            nullptr);
}

// Every built-in template, copied into a project as the gallery does it, passes the engine's
// linter without an error; the shortest renders offline to a full 1080 x 1920 video.
TEST_F(RealEngine, TemplatesLintAndTheShortestRenders) {
  auto s = start();
  install(*s);
  if (HasFatalFailure()) return;

  const std::string cli = gd::engine_cli_script(gd::engine_dir(data)).string();
  auto templates = s->call(2, "templates_list");
  ASSERT_EQ(templates["ok"].size(), 9u) << templates.dump();
  int call = 2;
  std::string shortest;
  double shortest_duration = 1e9;
  for (const auto& t : templates["ok"]) {
    const std::string id = t["id"];
    auto made = s->call(++call, "project_from_template", {{"templateId", id}});
    ASSERT_TRUE(made.contains("ok")) << made.dump();
    const std::string project_id = made["ok"]["id"];
    const fs::path folder = data / "projects" / project_id;
    auto report =
        Json::parse(run_text("PATH=/usr/local/bin:$PATH HYPERFRAMES_NO_TELEMETRY=1 "
                             "NO_COLOR=1 node '" +
                             cli + "' lint --json '" + folder.string() + "' 2>/dev/null"));
    EXPECT_EQ(report["errorCount"], 0) << id << ": " << report["findings"].dump();
    if (t["duration"].get<double>() < shortest_duration) {
      shortest_duration = t["duration"];
      shortest = project_id;
    }
  }

  s->send(++call, "render_start", {{"projectId", shortest}, {"onEvent", "__CHANNEL__:99"}});
  ASSERT_EQ(s->reply(call, kLong), (Json{{"id", call}, {"ok", nullptr}}));
  auto events = s->channel_events(99);
  ASSERT_FALSE(events.empty());
  ASSERT_EQ(events.back()["type"], "done") << gd::dump_compact(events.back());
  const std::string path = events.back()["path"];
  auto probe =
      Json::parse(run_text("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                           "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of json '" +
                           path + "'"));
  auto stream = probe["streams"][0];
  EXPECT_EQ(stream["codec_name"], "h264");
  EXPECT_EQ(stream["width"], 1080);
  EXPECT_EQ(stream["height"], 1920);
  EXPECT_EQ(stream["r_frame_rate"], "30/1");
  // 2.933 seconds at 30 frames a second.
  EXPECT_EQ(stream["nb_read_frames"],
            std::to_string(static_cast<int>(std::ceil(shortest_duration * 30))));
}

// The built-in templates' ids, in gallery order.
std::vector<std::string> template_ids() {
  std::vector<std::string> ids;
  for (const auto& t : gd::builtin_templates()) ids.emplace_back(t.id);
  return ids;
}

// One case per built-in template, so that the test runner runs the templates' checks side by
// side: each takes minutes on a busy machine.
class EveryTemplatePassesTheCheck : public RealEngine,
                                    public ::testing::WithParamInterface<std::string> {};

// The built-in template, copied into a project as the gallery does it, passes the engine's final
// gate, run as the guide tells agents to run it: no error in any of its passes (script errors,
// layout, contrast), and no two text blocks on top of each other at any sampled moment.
TEST_P(EveryTemplatePassesTheCheck, Template) {
  const std::string id = GetParam();
  auto s = start();
  install(*s);
  if (HasFatalFailure()) return;

  auto templates = s->call(2, "templates_list");
  ASSERT_EQ(templates["ok"].size(), 9u) << templates.dump();
  bool listed = false;
  for (const auto& t : templates["ok"]) listed = listed || t["id"] == id;
  ASSERT_TRUE(listed) << id << " is not in " << templates.dump();
  auto made = s->call(3, "project_from_template", {{"templateId", id}});
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  const fs::path folder = data / "projects" / made["ok"]["id"].get<std::string>();
  Json report = engine_report(data, "check" + guide_check_options(), folder);
  // A check that ran out of time on a busy machine is run once more with the guide's longer
  // limit, as the guide tells agents to, stretched as every limit of the tests is.
  if (ran_out_of_time(report)) {
    const std::string longer = guide_longer_check_options();
    ASSERT_FALSE(longer.empty()) << "the guide names no longer time limit";
    std::cout << id << ": the check ran out of time; run again with" << scaled_timeout(longer)
              << std::endl;
    report = engine_report(data, "check" + scaled_timeout(longer), folder);
  }
  ASSERT_TRUE(report.is_object()) << id << ": no report";
  EXPECT_EQ(report["ok"], true) << id << ": " << report.dump();
  EXPECT_EQ(report["browserSkipped"], false) << id;
  for (const char* pass : {"lint", "runtime", "layout", "motion", "contrast"})
    EXPECT_EQ(report[pass]["errorCount"], 0) << id << " " << pass << ": " << report[pass].dump();
  for (const auto& code : finding_codes(report["layout"]))
    EXPECT_NE(code, "content_overlap") << id << ": " << report["layout"].dump();
}

// A test's name for each template: its id with every character but letters and digits made '_'.
INSTANTIATE_TEST_SUITE_P(RealEngine, EveryTemplatePassesTheCheck,
                         ::testing::ValuesIn(template_ids()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// The guide agents read agrees with the engine the application installs: its minimal
// composition, in a new project, passes the installed linter without a single finding; it names
// the engine's final gate with a time limit the engine takes, and says how a video keeps its
// sound; and the lint errors it warns of by name are the ones the engine reports for those
// faults.
TEST_F(RealEngine, GuideAgreesWithTheInstalledEngine) {
  auto s = start();
  install(*s);
  if (HasFatalFailure()) return;

  const std::string guide(gd::authoring_guide());
  // The check is given a time limit for a busy machine, in an option the installed engine's
  // check takes, and so is the second run the guide advises after a deadline.
  const std::string check_options = guide_check_options();
  EXPECT_EQ(check_options, " --timeout 60000");
  EXPECT_EQ(guide_longer_check_options(), " --timeout 120000");
  EXPECT_NE(run_text("PATH='" + gd::engine_search_path(gd::engine_dir(data)) + "' node '" +
                     gd::engine_cli_script(gd::engine_dir(data)).string() + "' check --help 2>&1")
                .find("--timeout=<timeout>"),
            std::string::npos);
  EXPECT_NE(guide.find("data-has-audio=\"true\""), std::string::npos);
  const std::string example = guide_example();
  ASSERT_FALSE(example.empty());
  auto made = s->call(2, "project_create");
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  const fs::path folder = data / "projects" / made["ok"]["id"].get<std::string>();

  gdtest::write_text(folder / "index.html", example);
  const Json report = engine_report(data, "lint", folder);
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["errorCount"], 0) << report.dump();
  EXPECT_EQ(report["warningCount"], 0) << report.dump();
  EXPECT_EQ(report["findings"], Json::array()) << report.dump();

  // Each fault the guide warns of, made in its example, is reported under the name it gives.
  const struct {
    std::string code, from, to;
  } faults[] = {
      {"timeline_id_mismatch", R"(window.__timelines["main"])", R"(window.__timelines["root"])"},
      {"video_nested_in_timed_element", ">Make it move</h1>",
       R"(><video id="footage" class="clip" src="assets/footage.mp4" data-start="0" )"
       R"(data-duration="2" muted playsinline></video>Make it move</h1>)"},
  };
  for (const auto& fault : faults) {
    EXPECT_NE(guide.find("`" + fault.code + "`"), std::string::npos) << fault.code;
    const auto at = example.find(fault.from);
    ASSERT_NE(at, std::string::npos) << fault.from;
    std::string faulty = example;
    faulty.replace(at, fault.from.size(), fault.to);
    gdtest::write_text(folder / "index.html", faulty);
    const Json faulty_report = engine_report(data, "lint", folder);
    ASSERT_TRUE(faulty_report.is_object()) << fault.code;
    bool found = false;
    for (const auto& f : faulty_report["findings"])
      found = found || (f["code"] == fault.code && f["severity"] == "error");
    EXPECT_TRUE(found) << fault.code << ": " << faulty_report.dump();
  }
}

// A new project holding the guide's minimal composition renders with the network unplugged:
// the GSAP it loads is the project's own copy (loading GSAP from a CDN instead, the render
// fails there with the engine's sub_timeline_script_failure).
TEST_F(RealEngine, GuideCompositionRendersOffline) {
  std::string project_id;
  {
    auto online = start();
    install(*online);
    if (HasFatalFailure()) return;
    auto made = online->call(2, "project_create");
    ASSERT_TRUE(made.contains("ok")) << made.dump();
    project_id = made["ok"]["id"];
    EXPECT_EQ(online->finish(), 0);
  }
  const fs::path folder = data / "projects" / project_id;
  const std::string example = guide_example();
  const std::string local_tag = R"(<script src="gsap.min.js"></script>)";
  ASSERT_NE(example.find(local_tag), std::string::npos) << example;
  ASSERT_TRUE(fs::is_regular_file(folder / "gsap.min.js"));

  std::string failure;
  auto s = start_offline(failure);
  ASSERT_TRUE(s) << failure;
  // The application runs where the only network interface is the loopback one.
  const std::string net = "/proc/" + std::to_string(s->pid()) + "/net/dev";
  EXPECT_NE(fs::read_symlink("/proc/" + std::to_string(s->pid()) + "/ns/net"),
            fs::read_symlink("/proc/self/ns/net"));
  std::vector<std::string> interfaces;
  std::istringstream devices(gdtest::read_text(net));
  for (std::string line; std::getline(devices, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream name(line.substr(0, colon));
    interfaces.emplace_back();
    name >> interfaces.back();
  }
  EXPECT_EQ(interfaces, std::vector<std::string>{"lo"});

  gdtest::write_text(folder / "index.html", example);
  s->send(1, "render_start", {{"projectId", project_id}, {"onEvent", "__CHANNEL__:1"}});
  ASSERT_EQ(s->reply(1, kLong), (Json{{"id", 1}, {"ok", nullptr}}));
  const auto events = s->channel_events(1);
  ASSERT_FALSE(events.empty());
  ASSERT_EQ(events.back()["type"], "done") << gd::dump_compact(events.back());
  const std::string path = events.back()["path"];
  auto probe =
      Json::parse(run_text("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                           "stream=width,height,nb_read_frames -of json '" +
                           path + "'"));
  auto stream = probe["streams"][0];
  EXPECT_EQ(stream["width"], 1080);
  EXPECT_EQ(stream["height"], 1920);
  EXPECT_EQ(stream["nb_read_frames"], "180");  // the example's 6 seconds at 30 frames a second
}

}  // namespace
