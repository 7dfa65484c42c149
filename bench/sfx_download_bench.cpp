// Benchmark: sfx_download fetching a 100 MB pack of 200 clips from a local server, against the
// curl program fetching the same files from the same server over one connection. Reports the
// ratio of their times over several interleaved repetitions with its spread, the number of
// progress events and the download's peak memory.
//
// The server runs in a child process, so the memory measured is the downloader's alone; it makes
// each clip's bytes as it sends them.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_ratio.h"
#include "sfx/sfx_download.h"

namespace {

namespace fs = std::filesystem;

constexpr int kClips = 200;
constexpr std::size_t kClipBytes = 500 * 1024;  // 200 clips: 102,400,000 bytes

std::string clip_file(int i) { return "clip-" + std::to_string(i) + ".wav"; }

// Clip i's byte at offset k is 'A' + (k + i) % 53; a piece of up to 64 KiB starting anywhere
// is a slice of this one pattern, so the server spends no time making bytes.
const std::string& pattern() {
  static const std::string p = [] {
    std::string out(65536 + 53, '\0');
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = static_cast<char>('A' + k % 53);
    return out;
  }();
  return p;
}

gd::Manifest pack_manifest() {
  gd::Manifest m{1, {}};
  for (int i = 0; i < kClips; ++i)
    m.files.push_back(gd::Clip{"clip-" + std::to_string(i), "Clip " + std::to_string(i),
                               clip_file(i), "Bench", 1.0, kClipBytes});
  return m;
}

// The pack server in a child process on 127.0.0.1.
struct PackServer {
  pid_t pid = -1;
  int port = 0;

  PackServer() {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      httplib::Server server;
      const std::string manifest = gd::serialize_manifest(pack_manifest());
      server.Get("/sfx/manifest.json", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(manifest, "application/json");
      });
      server.Get(R"(/sfx/clip-(\d+)\.wav)",
                 [](const httplib::Request& req, httplib::Response& res) {
                   const int i = std::stoi(req.matches[1]);
                   res.set_content_provider(
                       kClipBytes, "audio/wav",
                       [i](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                         const char* start = pattern().data() + (offset + i) % 53;
                         return sink.write(start, std::min<std::size_t>(length, 65536));
                       });
                 });
      int bound = server.bind_to_any_port("127.0.0.1");
      if (::write(fds[1], &bound, sizeof bound) != sizeof bound) ::_exit(1);
      ::close(fds[1]);
      server.listen_after_bind();
      ::_exit(0);
    }
    ::close(fds[1]);
    if (::read(fds[0], &port, sizeof port) != sizeof port) std::abort();
    ::close(fds[0]);
  }
  ~PackServer() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
};

struct Bench {
  PackServer server;
  fs::path dir;
  Bench() {
    std::string pattern = (fs::temp_directory_path() / "gd-sfx-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    ::setenv("GLIMMERDECK_API_URL", server.url().c_str(), 1);
  }
  ~Bench() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

class CountingChannel : public gd::Channel {
 public:
  void send(const gd::Json& event) override {
    if (event["type"] == "progress") ++progress;
    last = event["type"].get<std::string>();
  }
  std::atomic<long> progress{0};
  std::string last;
};

// The peak resident memory of this process since the last reset, in bytes.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }
long peak_memory_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) * 1024;
  return 0;
}

void BM_SfxDownload(benchmark::State& state) {
  auto& b = bench();
  const fs::path data = b.dir / "data";
  long events = 0, peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(data, ec);
    fs::create_directories(data);
    reset_peak_memory();
    state.ResumeTiming();
    CountingChannel channel;
    gd::Jobs jobs;
    gd::sfx_download(jobs, data, channel);
    if (channel.last != "done") state.SkipWithError("the download did not complete");
    events = channel.progress;
    peak = std::max(peak, peak_memory_bytes());
  }
  state.counters["progress_events"] = static_cast<double>(events);
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / (1 << 20);
  state.SetBytesProcessed(state.iterations() * kClips * static_cast<int64_t>(kClipBytes));
}

void BM_CurlFetch(benchmark::State& state) {
  auto& b = bench();
  const fs::path out = b.dir / "curl";
  const fs::path config = b.dir / "curl.conf";
  {
    std::ofstream conf(config);
    conf << "url = \"" << b.server.url() << "/sfx/manifest.json\"\noutput = \""
         << (out / "manifest.json").string() << "\"\n";
    for (int i = 0; i < kClips; ++i)
      conf << "url = \"" << b.server.url() << "/sfx/" << clip_file(i) << "\"\noutput = \""
           << (out / clip_file(i)).string() << "\"\n";
  }
  const std::string command = "curl --silent --fail --config '" + config.string() + "'";
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
  }
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
  state.SetBytesProcessed(state.iterations() * kClips * static_cast<int64_t>(kClipBytes));
}

// One download per repetition, so that each repetition is one sample of the ratio.
BENCHMARK(BM_SfxDownload)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlFetch)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Eight repetitions of each side, interleaved in random order (--benchmark_repetitions=N
// overrides); the ratio is printed with the range of the per-repetition ratios.
int main(int argc, char** argv) {
  return gdbench::run_with_ratios(argc, argv, {{"BM_SfxDownload", "BM_CurlFetch"}}, 8);
}
