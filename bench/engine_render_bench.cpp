// A render through render_start against the engine's own command run directly on the same
// composition, the two taking turns (which one goes first alternates), each output checked:
// an H.264 MP4 whose frames, size and rate are the same on both sides. Any run that fails or
// produces another video ends the benchmark with a non-zero status: it measures or it fails.
//   GLIMMERDECK_BENCH_ENGINE=<folder holding node_modules/hyperframes>
//     HYPERFRAMES_BROWSER_PATH=/usr/bin/chromium build/bench/engine_render_bench [pairs]
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <vector>

#include "bench_ratio.h"
#include "core/files.h"
#include "core/json.h"
#include "engine/engine.h"
#include "engine/render.h"
#include "projects/projects.h"

namespace fs = std::filesystem;

namespace {

const std::string kId = "b3c0ffee-0000-4000-8000-000000000002";

// The temporary data folder, removed also when the benchmark gives up.
fs::path g_data;

[[noreturn]] void fail(const std::string& why) {
  std::cerr << "engine_render_bench: cannot measure: " << why << "\n";
  if (!g_data.empty()) fs::remove_all(g_data);
  std::exit(2);
}

// Keeps the events of one render_start: the last is its outcome.
class RecordingChannel : public gd::Channel {
 public:
  void send(const gd::Json& event) override { events.push_back(event); }
  std::vector<gd::Json> events;
};

std::string shell_quoted(const fs::path& path) {
  std::string out = "'";
  for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What ffprobe reads of the video stream; fails unless it is an H.264 stream with frames.
gd::Json probe(const fs::path& video) {
  if (!fs::is_regular_file(video) || fs::file_size(video) == 0)
    fail("no video at " + video.string());
  const std::string command =
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
      "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of json " +
      shell_quoted(video);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) fail("ffprobe cannot run");
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  if (::pclose(pipe) != 0) fail("ffprobe cannot read " + video.string());
  auto json = gd::parse_json(text);
  if (!json || !(*json)["streams"].is_array() || (*json)["streams"].empty())
    fail("no video stream in " + video.string());
  gd::Json stream = (*json)["streams"][0];
  if (stream.value("codec_name", "") != "h264" || stream.value("nb_read_frames", "0") == "0")
    fail("not an H.264 video with frames: " + gd::dump_compact(stream));
  return stream;
}

struct Fixture {
  explicit Fixture(const fs::path& engine_folder) {
    std::string pattern = (fs::temp_directory_path() / "gdbench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) fail("no temporary folder");
    data = g_data = pattern;
    fs::create_symlink(fs::canonical(engine_folder), data / "engine");
    project = data / "projects" / kId;
    fs::create_directories(project / ".glimmerdeck");
    const auto fixture = fs::path(__FILE__).parent_path().parent_path() / "tests" / "engine_real" /
                         "fixtures" / "composition";
    for (const auto& entry : fs::directory_iterator(fixture))
      fs::copy_file(entry.path(), project / entry.path().filename());
    gd::write_file_in_place(project / ".glimmerdeck" / "project.json",
                            gd::dump_pretty(gd::Json{{"id", kId},
                                                     {"title", "Bench"},
                                                     {"createdAt", 1},
                                                     {"updatedAt", 1},
                                                     {"agent", "claude"},
                                                     {"sessionId", nullptr},
                                                     {"lastRender", nullptr}}));
    store = std::make_unique<gd::ProjectStore>(data / "projects");
    settings = std::make_unique<gd::SettingsStore>(data / "settings.json", gd::Settings{});
  }
  ~Fixture() { fs::remove_all(data); }
  fs::path data, project;
  std::unique_ptr<gd::ProjectStore> store;
  std::unique_ptr<gd::SettingsStore> settings;
  gd::Jobs jobs;
};

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One render through the command; returns its time and what the video holds.
std::pair<double, gd::Json> render_through_command(Fixture& f) {
  RecordingChannel channel;
  const auto start = Clock::now();
  auto result = gd::render_start(*f.store, *f.settings, f.jobs, f.data, kId, channel);
  const double took = seconds_since(start);
  if (!result) fail("render_start: " + result.error());
  if (channel.events.empty() || channel.events.back().value("type", "") != "done")
    fail("render_start did not finish: " + (channel.events.empty()
                                                ? std::string("no event")
                                                : gd::dump_compact(channel.events.back())));
  const fs::path video = channel.events.back().value("path", "");
  gd::Json stream = probe(video);
  fs::remove(video);
  return {took, stream};
}

// One render by the engine's own command line; returns its time and what the video holds.
std::pair<double, gd::Json> render_directly(Fixture& f) {
  const fs::path engine = f.data / "engine";
  const fs::path output = f.project / "renders" / "direct.mp4";
  fs::create_directories(output.parent_path());
  fs::remove(output);
  const std::string command =
      "cd " + shell_quoted(f.project) + " && PATH=" + shell_quoted(gd::engine_search_path(engine)) +
      " HYPERFRAMES_NO_TELEMETRY=1 DO_NOT_TRACK=1 NO_COLOR=1 HYPERFRAMES_SKIP_SKILLS=1 node " +
      shell_quoted(gd::engine_cli_script(engine)) + " render " + shell_quoted(f.project) + " -o " +
      shell_quoted(output) + " -q looks --format mp4 </dev/null >" +
      shell_quoted(f.data / "direct.log") + " 2>&1";
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double took = seconds_since(start);
  if (status != 0 || !WIFEXITED(status)) {
    std::string log;
    gd::read_file(f.data / "direct.log", log);
    if (log.size() > 2000) log = log.substr(log.size() - 2000);
    fail("the engine's own render failed; the end of its output:\n" + log);
  }
  gd::Json stream = probe(output);
  fs::remove(output);
  return {took, stream};
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (pairs < 1) fail("the number of pairs must be at least 1");
  const char* engine = std::getenv("GLIMMERDECK_BENCH_ENGINE");
  if (!engine || !gd::installed_engine_version(engine))
    fail(
        "set GLIMMERDECK_BENCH_ENGINE to a folder with the engine installed "
        "(node_modules/hyperframes), and HYPERFRAMES_BROWSER_PATH as the engine needs it");
  Fixture fixture(engine);

  std::vector<double> direct, command;
  gd::Json expected;
  for (int i = 0; i < pairs; ++i) {
    // Which side goes first alternates, so that neither always meets a warm or a cold machine.
    std::pair<double, gd::Json> a, b;
    if (i % 2 == 0) {
      a = render_directly(fixture);
      b = render_through_command(fixture);
    } else {
      b = render_through_command(fixture);
      a = render_directly(fixture);
    }
    if (expected.is_null()) expected = a.second;
    if (a.second != expected || b.second != expected)
      fail("the two sides rendered different videos: " + gd::dump_compact(a.second) + " and " +
           gd::dump_compact(b.second));
    direct.push_back(a.first);
    command.push_back(b.first);
    std::printf("pair %d: engine directly %.2f s, render_start %.2f s\n", i + 1, a.first, b.first);
  }
  std::printf("both sides rendered %s\n", gd::dump_compact(expected).c_str());
  gdbench::print_ratio("render_start", command, "engine directly", direct, "s");
  return 0;
}
