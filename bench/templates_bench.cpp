// Making a project from the largest built-in template against writing the same files with plain
// system calls in the same process (mkdir, open, write, close), printed as a ratio of
// interleaved repetitions. Both sides create the new folder and write every byte from memory;
// the template side also creates the project's standard files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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
    fs::create_directories(base / "copies");
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  fs::path base;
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

// Creates the folders a path needs below `root`, one mkdir each, the way a plain copy does.
void make_parents(const std::string& root, const std::string& relative) {
  for (auto slash = relative.find('/'); slash != std::string::npos;
       slash = relative.find('/', slash + 1))
    ::mkdir((root + "/" + relative.substr(0, slash)).c_str(), 0755);
}

void BM_PlainWrites(benchmark::State& state) {
  auto& f = fixture();
  const std::string copy = (f.base / "copies" / "project").string();
  const auto& files = largest().files;
  for (auto _ : state) {
    ::mkdir(copy.c_str(), 0755);
    for (const auto& file : files) {
      const std::string relative(file.path);
      make_parents(copy, relative);
      int fd =
          ::open((copy + "/" + relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) state.SkipWithError("open failed");
      const char* data = file.bytes.data();
      for (std::size_t done = 0; done < file.bytes.size();) {
        ssize_t n = ::write(fd, data + done, file.bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    }
    state.PauseTiming();
    fs::remove_all(copy);
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_ProjectFromTemplate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrites)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return gdbench::run_with_ratios(argc, argv, {{"BM_ProjectFromTemplate", "BM_PlainWrites"}});
}
