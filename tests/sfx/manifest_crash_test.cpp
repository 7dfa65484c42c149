// The pack manifest that a download writes at its end, under SIGKILL: a child process writes
// two manifests in turn and is killed at random moments; what is on disk always reads whole as
// one of the two.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "sfx_support.h"

namespace gd {
namespace {

namespace fs = std::filesystem;

// A pack of `clips` clips whose texts differ by `tag`; hundreds of clips make a write take
// long enough for a kill to land inside it.
Manifest pack_of(int clips, const std::string& tag) {
  Manifest m{1, {}};
  for (int i = 0; i < clips; ++i)
    m.files.push_back(sfxtest::clip(tag + "-" + std::to_string(i), tag + std::to_string(i) + ".wav",
                                    1000 + i, 0.25 * i));
  return m;
}

TEST(SfxManifestCrash, ThePackManifestSurvivesSigkill) {
  gdtest::TempDir tmp;
  const fs::path pack = tmp / "sfx";
  fs::create_directories(pack);
  const Manifest one = pack_of(400, "one"), two = pack_of(700, "two");
  ASSERT_TRUE(write_manifest(pack, one));
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 30; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The writer a download ends with, over and over, the two manifests in turn; a byte on
      // the pipe once the first write is in place.
      ::close(ready[0]);
      for (long i = 0;; ++i) {
        if (!write_manifest(pack, (i + round) % 2 ? two : one)) ::_exit(3);
        if (i == 0 && ::write(ready[1], "x", 1) != 1) ::_exit(4);
      }
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "round " << round << ": the writer failed";
    ::close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the writer ended by itself";

    auto loaded = load_manifest(pack);
    ASSERT_TRUE(loaded) << "round " << round << ": a torn manifest of "
                        << fs::file_size(pack / "manifest.json") << " bytes";
    EXPECT_TRUE(*loaded == one || *loaded == two) << "round " << round;
  }
}

}  // namespace
}  // namespace gd
