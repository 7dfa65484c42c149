// Making a project from the largest built-in template against copying the same files with
// `cp -r` in the same run, printed as a ratio. Both sides create the new folder and write every
// byte; the template side also creates the project's standard files.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench_ratio.h"
#include "core/files.h"
#include "projects/templates.h"

namespace fs = std::filesystem;

namespace {

// The template with the most bytes to write.
const gd::Template& largest() {
  const gd::Template* best = nullptr;
  size_t best_bytes = 0;
  for (const auto& t : gd::builtin_templates()) {
    size_t bytes = 0;
    for (const auto& f : t.files) bytes += f.bytes.size();
    if (bytes > best_bytes) best = &t, best_bytes = bytes;
  }
  return *best;
}

struct Fixture {
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "gdbench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    base = pattern;
    store = std::make_unique<gd::ProjectStore>(base / "projects");
    fs::create_directories(store->root());
    // The same files on disk, as `cp -r` reads them.
    source = base / "source";
    for (const auto& f : largest().files) {
      fs::path target = source / std::string(f.path);
      fs::create_directories(target.parent_path());
      if (gd::write_file_in_place(target, f.bytes) != 0)
        throw std::runtime_error("could not write " + target.string());
    }
    fs::create_directories(base / "copies");
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  fs::path base, source;
  std::unique_ptr<gd::ProjectStore> store;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ProjectFromTemplate(benchmark::State& state) {
  auto& f = fixture();
  const std::string id(largest().id);
  for (auto _ : state) {
    auto made = gd::project_from_template(*f.store, gd::builtin_templates(), id, "claude");
    if (!made) state.SkipWithError(made.error().c_str());
    state.PauseTiming();
    (void)gd::delete_project(*f.store, made->id);
    state.ResumeTiming();
  }
}

void BM_CopyWithCp(benchmark::State& state) {
  auto& f = fixture();
  const fs::path copy = f.base / "copies" / "project";
  const std::string command = "cp -r '" + f.source.string() + "' '" + copy.string() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    state.PauseTiming();
    fs::remove_all(copy);
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_ProjectFromTemplate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyWithCp)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  gdbench::RatioReporter reporter(
      gdbench::RatioReporter::Pairs{{"BM_ProjectFromTemplate", "BM_CopyWithCp"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
