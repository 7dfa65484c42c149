// The strict reader of stored files against the JSON library's plain parse of the same text,
// on a sound manifest of 110,000 clips (about 16 MB) and a chat of 16 MB: reading the manifest
// into its clips, the same text into a tree, and a chat file from disk into its entries, each
// against the library's plain parse (from disk where ours reads from disk).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench_ratio.h"
#include "core/files.h"
#include "core/json.h"
#include "projects/chat.h"
#include "sfx/sfx_manifest.h"

namespace fs = std::filesystem;

namespace {

struct Fixture {
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "gdbench-json-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    base = pattern;

    gd::Manifest manifest;
    for (int i = 0; i < 110'000; ++i) {
      const std::string n = std::to_string(i);
      manifest.files.push_back(gd::Clip{"clip-" + n, "Whoosh number " + n, "clip-" + n + ".wav",
                                        i % 2 ? "Transitions" : "Impacts", 1.25 + i % 7,
                                        static_cast<std::uint64_t>(40'000 + i)});
    }
    manifest_text = gd::serialize_manifest(manifest);

    // A long project's chat: turns of a prompt, a reply with its activity, a notice.
    std::vector<gd::ChatEntry> chat;
    std::uint64_t size = 0;
    for (int i = 0; size < 16'000'000; ++i) {
      gd::ChatEntry user{"5b0c2d3e-0000-4000-8000-" + std::to_string(100000000000 + i),
                         "user",
                         "Make the title fly in from the left, then \"bounce\" twice",
                         {},
                         {},
                         1700000000000 + i};
      gd::ChatEntry reply = user;
      reply.kind = "assistant";
      reply.text = std::string(2400, 'r') + "\n\nDone: the title now bounces.";
      for (int a = 0; a < 12; ++a)
        reply.activity.push_back("Edited index.html (" + std::to_string(a) + ")");
      size += user.text.size() + reply.text.size() + 900;
      chat.push_back(std::move(user));
      chat.push_back(std::move(reply));
    }
    fs::create_directories(base / ".glimmerdeck");
    chat_text = gd::chat_file_text(chat);
    if (gd::write_file_in_place(base / gd::kChatFile, chat_text) != 0)
      throw std::runtime_error("could not write the chat");
    std::printf("manifest %zu bytes, chat %zu bytes\n", manifest_text.size(), chat_text.size());
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  fs::path base;
  std::string manifest_text;
  std::string chat_text;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The manifest's text read strictly into its clips.
void BM_ManifestStrict(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto manifest = gd::parse_manifest(f.manifest_text);
    if (!manifest || manifest->files.size() != 110'000) state.SkipWithError("not read");
    benchmark::DoNotOptimize(manifest);
  }
}

// The same text read strictly into a tree (what the vendor's answers and settings get).
void BM_ManifestStrictTree(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto tree = gd::parse_json_strict(f.manifest_text);
    if (!tree) state.SkipWithError("not read");
    benchmark::DoNotOptimize(tree);
  }
}

// Baseline: the library's plain parse of the same text, no checks of ours.
void BM_ManifestPlainParse(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto tree = nlohmann::json::parse(f.manifest_text);
    benchmark::DoNotOptimize(tree);
  }
}

// The chat file read from disk into its entries, as a project's load reads it.
void BM_ChatRead(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto chat = gd::read_chat(f.base);
    if (!chat) state.SkipWithError(chat.error().c_str());
    benchmark::DoNotOptimize(chat);
  }
}

// Baseline: the same file read and parsed plainly by the library.
void BM_ChatPlainReadParse(benchmark::State& state) {
  auto& f = fixture();
  std::string text;
  for (auto _ : state) {
    gd::read_file(f.base / gd::kChatFile, text, gd::kMaxChatBytes);
    auto tree = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(tree);
  }
}

BENCHMARK(BM_ManifestStrict)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ManifestStrictTree)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ManifestPlainParse)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ChatRead)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ChatPlainReadParse)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  return gdbench::run_with_ratios(argc, argv,
                                  {{"BM_ManifestStrict", "BM_ManifestPlainParse"},
                                   {"BM_ManifestStrictTree", "BM_ManifestPlainParse"},
                                   {"BM_ChatRead", "BM_ChatPlainReadParse"}},
                                  30);
}
