// The sound-effects status on a stored pack list near its 64 MB limit: the most memory and the
// time the status's answer takes, against reading the same list into its clips (the parse), and
// against building the answer as a tree of values from those clips and writing it out (how a
// value reply is made). Each is measured
// in a fresh process of its own (the peak resident set of a process only grows), and printed
// as a ratio to the list's size and to the parse's time.
//
// Usage: sfx_status_bench [megabytes of list, default 63.6]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/json.h"
#include "service/vendor.h"
#include "sfx/sfx_manifest.h"
#include "sfx/sfx_status.h"

namespace fs = std::filesystem;

namespace {

// The process's resident set now and at its peak, in bytes.
long status_bytes(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size())) * 1024;
  return -1;
}

// One measurement, run in its own process: prints "{peak growth} {seconds}".
int measure(const std::string& mode, const fs::path& data) {
  const long before = status_bytes("VmRSS:");
  const auto start = std::chrono::steady_clock::now();
  std::size_t answer = 0;
  if (mode == "parse") {
    auto manifest = gd::load_manifest(gd::pack_dir(data));
    answer = manifest ? manifest->files.size() : 0;
  } else if (mode == "answer") {
    auto text = gd::sfx_status_text(data);
    if (!text) throw std::runtime_error(text.error());
    answer = text->size();
  } else if (mode == "status") {
    // The answer, and the reply line the bridge driver prints it in, made as it makes it.
    auto text = gd::sfx_status_text(data);
    if (!text) throw std::runtime_error(text.error());
    std::string line;
    line.reserve(text->size() + 15);
    line += "{\"id\":1,\"ok\":";
    line += *text;
    line += '}';
    answer = line.size();
  } else if (mode == "tree") {
    // The list read into its clips, each made a value of the answer's tree, the tree written.
    const fs::path pack = gd::pack_dir(data);
    auto manifest = gd::load_manifest(pack);
    if (!manifest) throw std::runtime_error("the list does not read");
    gd::Json clips = gd::Json::array();
    for (const gd::Clip& clip : manifest->files) {
      gd::Json c = gd::Json::object();
      c["id"] = clip.id;
      c["name"] = clip.name;
      c["file"] = clip.file;
      c["category"] = clip.category;
      c["seconds"] = clip.seconds;
      c["bytes"] = clip.bytes;
      c["downloaded"] = gd::is_downloaded(pack, clip);
      c["custom"] = false;
      c["path"] = gd::pack_base_url() + "/" + clip.file;
      clips.push_back(std::move(c));
    }
    gd::Json value = gd::Json::object();
    value["clips"] = std::move(clips);
    const std::string line = "{\"id\":1,\"ok\":" + gd::dump_compact(value) + "}";
    answer = line.size();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (answer == 0) throw std::runtime_error("nothing was read");
  std::printf("%ld %f\n", status_bytes("VmHWM:") - before, seconds);
  return 0;
}

struct Measured {
  double peak = 0;
  double seconds = 0;
};

Measured run_child(const std::string& mode, const fs::path& data) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::execl("/proc/self/exe", "sfx_status_bench", "--measure", mode.c_str(), data.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  Measured m;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(text.c_str(), "%lf %lf", &m.peak, &m.seconds) != 2)
    throw std::runtime_error("the " + mode + " measurement failed");
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  // Offline: the status answers from the stored list.
  ::setenv("GLIMMERDECK_API_URL", "http://127.0.0.1:9", 1);
  if (argc == 4 && std::string(argv[1]) == "--measure") return measure(argv[2], argv[3]);

  const double megabytes = argc > 1 ? std::atof(argv[1]) : 63.6;
  const auto target = static_cast<std::size_t>(megabytes * 1e6);
  std::string pattern = (fs::temp_directory_path() / "gdbench-sfx-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  const fs::path data = pattern;
  fs::create_directories(gd::pack_dir(data));
  {
    gd::Manifest manifest;
    const std::size_t empty = gd::serialize_manifest({1, {}}).size();
    std::size_t size = empty;
    for (int i = 0;; ++i) {
      const std::string n = std::to_string(i);
      gd::Clip clip{"clip-" + n,          "Whoosh number " + n,
                    "clip-" + n + ".wav", i % 2 ? "Transitions" : "Impacts",
                    1.25 + i % 7,         static_cast<std::uint64_t>(40'000 + i)};
      size += gd::serialize_manifest({1, {clip}}).size() - empty + 2;
      if (size > target) break;
      manifest.files.push_back(std::move(clip));
    }
    auto written = gd::write_manifest(gd::pack_dir(data), manifest);
    if (!written) throw std::runtime_error(written.error());
    std::printf("pack list: %zu clips, %ju bytes\n", manifest.files.size(),
                static_cast<std::uintmax_t>(fs::file_size(gd::pack_dir(data) / "manifest.json")));
  }
  const double file = static_cast<double>(fs::file_size(gd::pack_dir(data) / "manifest.json"));

  const Measured parse = run_child("parse", data);
  const Measured answer = run_child("answer", data);
  const Measured status = run_child("status", data);
  const Measured tree = run_child("tree", data);
  for (const auto& [name, m] :
       {std::pair{"parse into clips", parse}, std::pair{"status answer", answer},
        std::pair{"status answer and reply line", status},
        std::pair{"status through a tree of values", tree}})
    std::printf("%-32s peak %7.1f MB = %4.2f x the list, time %5.2f x the parse\n", name,
                m.peak / 1e6, m.peak / file, m.seconds / parse.seconds);
  fs::remove_all(data);
  return 0;
}
