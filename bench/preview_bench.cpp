// Serving a 200 MB project file through the preview handler, in the 1 MiB byte ranges a media
// element asks for, against reading the same ranges straight from disk.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench_ratio.h"
#include "engine/preview_protocol.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kFileSize = 200ull << 20;
constexpr std::uint64_t kChunk = 1ull << 20;
const std::string kId = "b3c0ffee-0000-4000-8000-000000000001";

struct Fixture {
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "gdbench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    fs::create_directories(root / "projects" / kId / "assets");
    file = root / "projects" / kId / "assets" / "clip.mp4";
    std::ofstream out(file, std::ios::binary);
    std::vector<char> block(kChunk);
    for (std::uint64_t i = 0; i < kChunk; ++i) block[i] = static_cast<char>(i * 31);
    for (std::uint64_t done = 0; done < kFileSize; done += kChunk) out.write(block.data(), kChunk);
    store = std::make_unique<gd::ProjectStore>(root / "projects");
  }
  ~Fixture() { fs::remove_all(root); }
  fs::path root, file;
  std::unique_ptr<gd::ProjectStore> store;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ServeThroughPreviewHandler(benchmark::State& state) {
  auto& f = fixture();
  const std::string target = "/assets/" + kId + "/assets/clip.mp4";
  std::vector<char> buffer(kChunk);
  for (auto _ : state) {
    for (std::uint64_t at = 0; at < kFileSize; at += kChunk) {
      std::string range = "bytes=" + std::to_string(at) + "-" + std::to_string(at + kChunk - 1);
      auto response =
          gd::serve_preview_request(*f.store, {"GET", "", target, {{"Range", range}}}, nullptr);
      for (std::uint64_t got = 0; got < response.body_length();) {
        long n = response.file->read_at(got, buffer.data(), buffer.size());
        if (n <= 0) break;
        got += static_cast<std::uint64_t>(n);
      }
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_ReadFromDisk(benchmark::State& state) {
  auto& f = fixture();
  std::vector<char> buffer(kChunk);
  for (auto _ : state) {
    int fd = ::open(f.file.c_str(), O_RDONLY | O_CLOEXEC);
    for (std::uint64_t at = 0; at < kFileSize; at += kChunk) {
      ssize_t n = ::pread(fd, buffer.data(), kChunk, static_cast<off_t>(at));
      benchmark::DoNotOptimize(n);
    }
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

BENCHMARK(BM_ReadFromDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServeThroughPreviewHandler)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  gdbench::RatioReporter reporter(std::vector<std::pair<std::string, std::string>>{
      {"BM_ServeThroughPreviewHandler", "BM_ReadFromDisk"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
