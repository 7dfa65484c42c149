// The gallery's poster and clip of every built-in template, as ffprobe reads them: a 480 x 854
// JPEG still, and a 360 x 640 H.264 MP4 with no sound, at most 12 seconds long.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "core/json.h"
#include "projects/templates.h"

using gd::Json;
namespace fs = std::filesystem;

namespace {

const fs::path kMedia = fs::path(GD_TEST_SOURCE_DIR).parent_path() / "web" / "public" / "templates";

Json probe(const fs::path& file) {
  const std::string command =
      "ffprobe -v error -show_entries "
      "stream=codec_type,codec_name,width,height:format=format_name,"
      "duration -of json '" +
      file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  ::pclose(pipe);
  return Json::parse(out.empty() ? "{}" : out);
}

TEST(TemplateMedia, EveryTemplateHasItsPosterAndClip) {
  std::set<std::string> expected;
  for (const auto& t : gd::builtin_templates()) {
    const std::string id(t.id);
    SCOPED_TRACE(id);
    expected.insert(id + ".jpg");
    expected.insert(id + ".mp4");

    Json poster = probe(kMedia / (id + ".jpg"));
    ASSERT_EQ(poster["streams"].size(), 1u) << poster.dump();
    EXPECT_EQ(poster["streams"][0]["codec_name"], "mjpeg");
    EXPECT_EQ(poster["streams"][0]["width"], 480);
    EXPECT_EQ(poster["streams"][0]["height"], 854);

    Json clip = probe(kMedia / (id + ".mp4"));
    ASSERT_EQ(clip["streams"].size(), 1u) << "video only: " << clip.dump();
    EXPECT_EQ(clip["streams"][0]["codec_type"], "video");
    EXPECT_EQ(clip["streams"][0]["codec_name"], "h264");
    EXPECT_EQ(clip["streams"][0]["width"], 360);
    EXPECT_EQ(clip["streams"][0]["height"], 640);
    EXPECT_NE(clip["format"]["format_name"].get<std::string>().find("mp4"), std::string::npos);
    const double seconds = std::stod(clip["format"]["duration"].get<std::string>());
    EXPECT_GT(seconds, 0);
    EXPECT_LE(seconds, 12.0);
    // The clip shows the template from its start: as long as the template, up to 12 seconds.
    EXPECT_NEAR(seconds, std::min(t.duration, 12.0), 0.1);
  }
  std::set<std::string> present;
  for (const auto& entry : fs::directory_iterator(kMedia)) present.insert(entry.path().filename());
  EXPECT_EQ(present, expected);
}

}  // namespace
