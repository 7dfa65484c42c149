// Benchmark: one small bridge command's decode-dispatch-reply cost against parse-and-dump.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <streambuf>
#include <string>

#include "app/command_table.h"
#include "app/setup.h"
#include "bench_ratio.h"
#include "bridge/dispatcher.h"
#include "shell/headless_shell.h"

namespace {

namespace fs = std::filesystem;

// Output that goes nowhere.
class NullBuffer : public std::streambuf {
 protected:
  // Returns c rather than EOF, so the stream never turns bad and every character is taken and
  // dropped; xsputn below likewise reports all n bytes written.
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

const char* kRequest = R"({"id":1,"cmd":"settings_get","args":{}})";

// An application with its managed state set up in a temporary data folder.
struct Bench {
  fs::path dir;
  NullBuffer null_buffer;
  std::ostream null_stream{&null_buffer};
  // Members are built in the order declared: the null stream before the shell that writes to it,
  // the shell and runtime before the app, and the app before the dispatcher built from it.
  gd::HeadlessShell shell{null_stream};
  gd::Runtime runtime;
  gd::App app{shell, runtime};
  gd::Dispatcher dispatcher = gd::app_dispatcher(app);
  Bench() {
    std::string pattern = (fs::temp_directory_path() / "gd-dispatch-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    ::setenv("HOME", dir.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    // Runs after HOME and XDG_DATA_HOME point into the temporary folder, so the state it sets up
    // lands there and not in the user's own folders.
    gd::setup_app(app, std::nullopt);
    runtime.wait_idle();  // the start's tasks, before anything is measured
    gd::register_all_commands(dispatcher);
  }
  ~Bench() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Bench& bench() {
  // Built on first use and shared by both benchmarks, so the setup is never timed; it is destroyed
  // at exit, which removes the folder.
  static Bench b;
  return b;
}

void BM_DispatchSettingsGet(benchmark::State& state) {
  auto& b = bench();
  for (auto _ : state) {
    auto request = gd::parse_json(kRequest);
    gd::BridgeCall call;
    call.command = (*request)["cmd"].get<std::string>();
    call.args = (*request)["args"];
    call.responder = std::make_unique<gd::PrintingResponder>(b.shell, (*request)["id"]);
    if (!b.dispatcher.dispatch(call)) state.SkipWithError("settings_get is not a command");
  }
}

// The floor: the same request parsed and the same reply dumped, with nothing in between.
void BM_ParseAndDump(benchmark::State& state) {
  auto& b = bench();
  // The reply's body is built once, outside the loop, so the loop times only the parse, the two
  // dumps and the write.
  gd::Json settings = gd::settings_to_json(b.app.settings->snapshot());
  for (auto _ : state) {
    auto request = gd::parse_json(kRequest);
    benchmark::DoNotOptimize(request);
    std::string reply = "{\"id\":" + gd::dump_compact((*request)["id"]) +
                        ",\"ok\":" + gd::dump_compact(settings) + "}";
    b.null_stream << reply << '\n';
    b.null_stream.flush();
  }
}

BENCHMARK(BM_ParseAndDump);
BENCHMARK(BM_DispatchSettingsGet);

}  // namespace

int main(int argc, char** argv) {
  return gdbench::run_with_ratios(argc, argv, {{"BM_DispatchSettingsGet", "BM_ParseAndDump"}});
}
