// A render through render_start against the engine's own command run directly on the same
// composition. Needs an installed engine: GLIMMERDECK_BENCH_ENGINE names its folder (the one
// holding node_modules/hyperframes); HYPERFRAMES_BROWSER_PATH as the engine wants it.
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "bench_ratio.h"
#include "core/files.h"
#include "core/json.h"
#include "engine/engine.h"
#include "projects/projects.h"
#include "engine/render.h"

namespace fs = std::filesystem;

namespace {

const std::string kId = "b3c0ffee-0000-4000-8000-000000000002";

class NullChannel : public gd::Channel {
 public:
  void send(const gd::Json&) override {}
};

struct Fixture {
  explicit Fixture(const fs::path& engine_folder) {
    std::string pattern = (fs::temp_directory_path() / "gdbench-XXXXXX").string();
    data = ::mkdtemp(pattern.data());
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

std::unique_ptr<Fixture> fixture;

void BM_RenderThroughRenderStart(benchmark::State& state) {
  NullChannel channel;
  for (auto _ : state) {
    auto result = gd::render_start(*fixture->store, *fixture->settings, fixture->jobs,
                                   fixture->data, kId, channel);
    if (!result) state.SkipWithError(result.error().c_str());
  }
}

void BM_RenderEngineDirectly(benchmark::State& state) {
  const auto engine = fixture->data / "engine";
  const auto output = fixture->project / "renders" / "direct.mp4";
  fs::create_directories(output.parent_path());
  const std::string command =
      "cd '" + fixture->project.string() + "' && PATH='" + gd::engine_search_path(engine) +
      "' HYPERFRAMES_NO_TELEMETRY=1 DO_NOT_TRACK=1 NO_COLOR=1 HYPERFRAMES_SKIP_SKILLS=1 node '" +
      gd::engine_cli_script(engine).string() + "' render '" + fixture->project.string() + "' -o '" +
      output.string() + "' -q looks --format mp4 </dev/null >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("the engine failed");
  }
}

BENCHMARK(BM_RenderEngineDirectly)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_RenderThroughRenderStart)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  const char* engine = std::getenv("GLIMMERDECK_BENCH_ENGINE");
  if (!engine || !gd::installed_engine_version(engine)) {
    std::cerr << "Set GLIMMERDECK_BENCH_ENGINE to an installed engine folder (see scripts/setup.sh "
                 "--test).\n";
    return 0;
  }
  fixture = std::make_unique<Fixture>(engine);
  benchmark::Initialize(&argc, argv);
  gdbench::RatioReporter reporter(std::vector<std::pair<std::string, std::string>>{
      {"BM_RenderThroughRenderStart", "BM_RenderEngineDirectly"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  fixture.reset();
  return 0;
}
