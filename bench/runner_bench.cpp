// Benchmark: the job runner's line reader against a raw pipe read of the same `cat` output.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "bench_ratio.h"
#include "process/child_process.h"
#include "process/jobs.h"

namespace {

namespace fs = std::filesystem;

// A file of ~32 MiB of output lines shaped like an agent's JSON event stream.
struct LinesFile {
  fs::path dir;
  fs::path file;
  std::size_t bytes = 0;
  std::size_t lines = 0;
  LinesFile() {
    std::string pattern = (fs::temp_directory_path() / "gd-runner-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    file = dir / "lines.txt";
    std::ofstream out(file, std::ios::binary);
    std::string line =
        R"({"type":"assistant","message":{"content":[{"type":"text","text":"Writing the )"
        R"(composition now: index.html, styles and the timeline."}]}})";
    // Writes until at least 32 MiB (33,554,432 bytes), so the file can overshoot that by at most
    // one line; the " #N" suffix makes each line distinct, and bytes counts each newline.
    while (bytes < (32u << 20)) {
      std::string numbered = line + " #" + std::to_string(lines) + "\n";
      out << numbered;
      bytes += numbered.size();
      ++lines;
    }
  }
  ~LinesFile() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

LinesFile& lines_file() {
  // Built once, on first use, and shared by both benchmarks and main; the destructor removes the
  // directory at exit.
  static LinesFile f;
  return f;
}

void BM_RunJobLines(benchmark::State& state) {
  auto& f = lines_file();
  gd::Jobs jobs;
  gd::Command cat{"/bin/cat", {f.file.string()}, {}, {}};
  for (auto _ : state) {
    std::size_t lines = 0, bytes = 0;
    auto result =
        gd::run_job(jobs, "render:bench", cat, std::nullopt, [&](const std::string& line, bool) {
          ++lines;
          // Adds 1 per line for the newline that LinesFile::bytes counts, so a complete run sums
          // to exactly f.bytes.
          bytes += line.size() + 1;
        });
    // Any failed job, lost line or lost byte marks the run as an error instead of reporting its
    // time.
    if (!result || *result != gd::JobOutcome::succeeded || lines != f.lines || bytes != f.bytes)
      state.SkipWithError("the job did not deliver every line");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}

void BM_RawPipeRead(benchmark::State& state) {
  auto& f = lines_file();
  gd::Command cat{"/bin/cat", {f.file.string()}, {}, {}};
  gd::SpawnOptions options;
  options.input = gd::SpawnOptions::Input::null_device;
  options.pipe_output = true;
  char buffer[8192];  // the runner's read size
  for (auto _ : state) {
    auto child = gd::ChildProcess::spawn(cat, options);
    if (!child) {
      state.SkipWithError("could not start cat");
      break;
    }
    std::size_t bytes = 0;
    for (;;) {
      ssize_t n = ::read((*child)->stdout_pipe().get(), buffer, sizeof buffer);
      // Zero means cat closed its end at end of file; an error also stops the loop and then shows
      // up in the byte check.
      if (n <= 0) break;
      bytes += static_cast<std::size_t>(n);
    }
    benchmark::DoNotOptimize(bytes);
    // Reaps cat each iteration and requires exit status 0.
    auto status = (*child)->wait();
    if (bytes != f.bytes || !status || *status != 0) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}

// Real time, because most of the work happens in the child process and its pipe, not in this
// process's CPU time.
BENCHMARK(BM_RawPipeRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunJobLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  int status = gdbench::run_with_ratios(argc, argv, {{"BM_RunJobLines", "BM_RawPipeRead"}});
  std::printf("(%zu lines, %zu bytes)\n", lines_file().lines, lines_file().bytes);
  return status;
}
