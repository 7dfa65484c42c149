// Cost of the project list over 1,000 projects and of the file listing over 500 files, each
// against reading (and, for project.json, parsing with the JSON library) the same files once
// in the same run, the two sides' repetitions interleaved, printed as ratios with quartiles.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "core/files.h"
#include "core/json.h"
#include "projects/project_files.h"
#include "projects/projects.h"

namespace fs = std::filesystem;

namespace {

constexpr int kProjects = 1000;
constexpr int kFiles = 500;

// The fixture, made once: a store of 1,000 projects, one of which holds 500 composition files.
struct Fixture {
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "gdbench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    base = pattern;
    store = std::make_unique<gd::ProjectStore>(base / "projects");
    for (int i = 0; i < kProjects; ++i) {
      auto meta = gd::create_project(*store, "Project " + std::to_string(i), "claude");
      if (!meta) throw std::runtime_error(meta.error());
      meta_files.push_back(store->root() / meta->id / ".glimmerdeck" / "project.json");
      if (i == 0) files_project = meta->id;
    }
    // What a new project already holds (its instruction and settings files), then 500 files
    // of a few kilobytes in a shallow tree, as a composition split into parts.
    const fs::path folder = store->root() / files_project;
    const gd::ProjectFiles initial = *gd::list_project_files(*store, files_project);
    for (const auto& [relative, text] : initial) composition_files.push_back(folder / relative);
    expected_files = initial.size() + kFiles;
    const std::string body(3000, 'x');
    for (int i = 0; i < kFiles; ++i) {
      fs::path dir = folder / ("part" + std::to_string(i % 10)) / ("scene" + std::to_string(i % 3));
      fs::create_directories(dir);
      const char* ext = i % 3 == 0 ? ".html" : i % 3 == 1 ? ".css" : ".js";
      fs::path file = dir / ("file" + std::to_string(i) + ext);
      if (gd::write_file_in_place(file, "/* " + std::to_string(i) + " */" + body) != 0)
        throw std::runtime_error("could not write " + file.string());
      composition_files.push_back(file);
    }
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }

  fs::path base;
  std::unique_ptr<gd::ProjectStore> store;
  std::vector<fs::path> meta_files;
  std::string files_project;
  size_t expected_files = 0;
  std::vector<fs::path> composition_files;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// What projects_list does: read and parse every project.json, sort, reply compact JSON.
void BM_ProjectsList(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    gd::Json list = gd::Json::array();
    for (const auto& meta : gd::list_projects(*f.store))
      list.push_back(gd::project_meta_to_json(meta));
    std::string reply = gd::dump_compact(list);
    if (list.size() != kProjects) state.SkipWithError("wrong project count");
    benchmark::DoNotOptimize(reply);
  }
}

// Baseline: the same 1,000 project.json files read and parsed once by the JSON library, their
// paths known in advance, and the same reply.
void BM_ProjectsPlainReads(benchmark::State& state) {
  auto& f = fixture();
  std::string text;
  for (auto _ : state) {
    gd::Json list = gd::Json::array();
    for (const auto& path : f.meta_files) {
      gd::read_file(path, text);
      list.push_back(gd::Json::parse(text));
    }
    std::string reply = gd::dump_compact(list);
    benchmark::DoNotOptimize(reply);
  }
}

// What project_files does: walk the project, read the files, reply compact JSON.
void BM_ProjectFiles(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto files = gd::list_project_files(*f.store, f.files_project);
    if (!files || files->size() != f.expected_files) state.SkipWithError("wrong file count");
    std::string reply = gd::dump_compact(gd::project_files_to_json(std::move(*files)));
    benchmark::DoNotOptimize(reply);
  }
}

// The walk alone, without building the reply.
void BM_ProjectFilesWalk(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto files = gd::list_project_files(*f.store, f.files_project);
    if (!files || files->size() != f.expected_files) state.SkipWithError("wrong file count");
    benchmark::DoNotOptimize(files);
  }
}

// Baseline: plain reads of the same 500 files, their paths known in advance.
void BM_ProjectFilesPlainReads(benchmark::State& state) {
  auto& f = fixture();
  std::string text;
  for (auto _ : state) {
    size_t total = 0;
    for (const auto& path : f.composition_files) {
      gd::read_file(path, text);
      total += text.size();
    }
    benchmark::DoNotOptimize(total);
  }
}

// Baseline of the reply: the same files read once into a plain JSON object of path to text,
// dumped as the reply is.
void BM_ProjectFilesPlainReply(benchmark::State& state) {
  auto& f = fixture();
  const fs::path folder = f.store->root() / f.files_project;
  for (auto _ : state) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& path : f.composition_files) {
      std::string text;
      gd::read_file(path, text);
      object[path.lexically_relative(folder).string()] = std::move(text);
    }
    std::string reply = object.dump();
    benchmark::DoNotOptimize(reply);
  }
}

BENCHMARK(BM_ProjectsList)->Unit(benchmark::kMillisecond)->MinTime(0.05);
BENCHMARK(BM_ProjectsPlainReads)->Unit(benchmark::kMillisecond)->MinTime(0.05);
BENCHMARK(BM_ProjectFiles)->Unit(benchmark::kMillisecond)->MinTime(0.05);
BENCHMARK(BM_ProjectFilesWalk)->Unit(benchmark::kMillisecond)->MinTime(0.05);
BENCHMARK(BM_ProjectFilesPlainReads)->Unit(benchmark::kMillisecond)->MinTime(0.05);
BENCHMARK(BM_ProjectFilesPlainReply)->Unit(benchmark::kMillisecond)->MinTime(0.05);

}  // namespace

int main(int argc, char** argv) {
  // projects_list over 1,000 projects; project_files over 500 files, with and without the reply.
  return gdbench::run_with_ratios(argc, argv,
                                  {{"BM_ProjectsList", "BM_ProjectsPlainReads"},
                                   {"BM_ProjectFiles", "BM_ProjectFilesPlainReply"},
                                   {"BM_ProjectFiles", "BM_ProjectFilesPlainReads"},
                                   {"BM_ProjectFilesWalk", "BM_ProjectFilesPlainReads"}},
                                  30);
}
