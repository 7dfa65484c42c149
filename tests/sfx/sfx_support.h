// Helpers of the sound-effects tests: a channel that keeps its events, a data folder, sounds
// made with ffmpeg, and a pack served by the fake vendor.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "process/proc.h"
#include "sfx/sfx_download.h"
#include "sfx/sfx_manifest.h"
#include "support/fake_vendor.h"
#include "support/recording_channel.h"
#include "support/test_support.h"

namespace sfxtest {

namespace fs = std::filesystem;

using gdtest::RecordingChannel;

// Deterministic bytes that differ per clip.
inline std::string clip_bytes(std::size_t n, char seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + (i * 31 + i / 7) % 61);
  return s;
}

inline gd::Clip clip(std::string id, std::string file, std::uint64_t bytes, double seconds = 1.5,
                     std::string category = "Impacts") {
  return gd::Clip{id, "Clip " + id, std::move(file), std::move(category), seconds, bytes};
}

// A pack on the fake vendor: its manifest and each clip's body under /sfx/.
struct ServedPack {
  gd::Manifest manifest;
  std::vector<std::string> bodies;  // by clip, in manifest order

  void serve(gdtest::FakeVendor& vendor) const {
    vendor.answer("GET", "/sfx/manifest.json",
                  {.body = gd::serialize_manifest(manifest), .content_type = "application/json"});
    for (std::size_t i = 0; i < manifest.files.size(); ++i)
      vendor.answer("GET", "/sfx/" + manifest.files[i].file, {.body = bodies[i]});
  }
};

// Three clips of different sizes: "a.wav" 40000 bytes, "b.mp3" 70000, "c.ogg" 1.
inline ServedPack three_clips() {
  ServedPack pack;
  pack.manifest.version = 7;
  pack.manifest.files = {clip("whoosh-1", "a.wav", 40'000, 2.5, "Whooshes"),
                         clip("boom-1", "b.mp3", 70'000, 3.0), clip("tick", "c.ogg", 1, 0.00001)};
  pack.bodies = {clip_bytes(40'000, 'a'), clip_bytes(70'000, 'b'), "c"};
  return pack;
}

// Short limits for the tests; the production ones stay the defaults.
inline gd::SfxOptions quick_options(std::chrono::milliseconds gap = std::chrono::seconds(2)) {
  gd::SfxOptions options;
  options.pack_client.limits = {.connect = std::chrono::seconds(5), .head = gap, .body_gap = gap};
  options.manifest_client.limits = options.pack_client.limits;
  options.manifest_client.limits.whole = std::chrono::seconds(20);
  return options;
}

// Generates a sine tone of `seconds` into `path` with ffmpeg (format from the extension).
inline void make_tone(const fs::path& path, double seconds) {
  std::string command =
      "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
      " '" + path.string() + "' </dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + command);
}

// The sorted names of the entries of a folder.
inline std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The tool search path puts the system folders before those under HOME, so a stand-in ffprobe
// under HOME would never be found ahead of the real one. with_fake_ffprobe runs `work` in a
// child process with a mount namespace of its own, in which the stand-in `fake` is mounted over
// the system's ffprobe (for the child and every process it starts); nothing outside that child
// sees it. Returns the child's exit code, or kNoNamespace when this system does not allow a
// private mount namespace.
inline constexpr int kNoNamespace = 77;

inline int with_fake_ffprobe(const fs::path& fake, const std::function<int()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      ::_exit(kNoNamespace);
    const fs::path real = gd::find_program("ffprobe", gd::augmented_path(), "/").value_or("");
    if (real.empty() || ::mount(fake.c_str(), real.c_str(), nullptr, MS_BIND, nullptr) != 0)
      ::_exit(kNoNamespace);
    ::_exit(work());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace sfxtest
