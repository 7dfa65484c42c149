// An ffprobe that reports a length that is not a finite number ("inf", "nan", or one too large
// to round): the imports still list their sounds, with 0 seconds, and the custom manifest stays
// readable for the next import.
// The imports run with a stand-in ffprobe (sfxtest::with_fake_ffprobe).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "service/vendor_test_support.h"
#include "sfx/sfx_custom.h"
#include "sfx/sfx_status.h"
#include "sfx_support.h"

namespace gd {
namespace {

namespace fs = std::filesystem;

using sfxtest::kNoNamespace;
using sfxtest::with_fake_ffprobe;

TEST(SfxCustomProbe, LengthsThatAreNotNumbersAreStoredAsZero) {
  gdtest::TempDir tmp;
  const fs::path data = tmp / "data", from = tmp / "from";
  fs::create_directories(data);
  fs::create_directories(from);
  sfxtest::make_tone(from / "Boom.wav", 0.5);
  sfxtest::make_tone(from / "Clap.wav", 0.5);
  sfxtest::make_tone(from / "Hum.wav", 0.5);
  // The stand-in answers "inf", then "nan", then a length whose rounding to hundredths
  // overflows, one per call.
  const fs::path calls = tmp / "calls";
  gdtest::write_script(tmp / "ffprobe", "#!/bin/sh\necho \"$@\" >> '" + calls.string() +
                                            "'\ncase $(wc -l < '" + calls.string() +
                                            "') in 1) echo inf ;; 2) echo nan ;; *) echo 1e307 ;; "
                                            "esac\n");

  // Three imports, one file each, as the page sends them; each reads the manifest the one
  // before it wrote.
  const int code = with_fake_ffprobe(tmp / "ffprobe", [&] {
    for (const char* name : {"Boom.wav", "Clap.wav", "Hum.wav"}) {
      auto added = sfx_add_custom(data, {(from / name).string()});
      if (!added || *added != 1) return 1;
    }
    return 0;
  });
  if (code == kNoNamespace) GTEST_SKIP() << "no private mount namespace here";
  ASSERT_EQ(code, 0);
  // Every import measured their sound with the stand-in.
  const std::string called = gdtest::read_text(calls);
  EXPECT_EQ(std::count(called.begin(), called.end(), '\n'), 3) << called;

  // The manifest reads back with both sounds at 0 seconds.
  auto manifest = load_manifest(custom_dir(data));
  ASSERT_TRUE(manifest) << gdtest::read_text(custom_dir(data) / "manifest.json");
  ASSERT_EQ(manifest->files.size(), 3u);
  for (const auto& clip : manifest->files) EXPECT_EQ(clip.seconds, 0.0) << clip.id;
  EXPECT_EQ(manifest->files[0].id, "my-boom");
  EXPECT_EQ(manifest->files[1].id, "my-clap");
  EXPECT_EQ(manifest->files[2].id, "my-hum");

  // The status, with the vendor out of reach, lists all three.
  gdtest::EnvGuard offline("GLIMMERDECK_API_URL", gdtest::closed_address());
  auto status = sfx_status(data);
  ASSERT_TRUE(status) << status.error();
  ASSERT_EQ((*status)["clips"].size(), 3u);
  for (const auto& clip : (*status)["clips"]) EXPECT_EQ(clip["seconds"], 0.0) << clip.dump();
}

}  // namespace
}  // namespace gd
