// The asset protocol's scope: files under the data folder only, symbolic links resolved.
#include "http/asset_protocol.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace gd {
namespace {

std::string encode(const std::string& path) { return "/" + gdtest::percent_encode(path); }

TEST(AssetProtocol, ScopeTable) {
  gdtest::TempDir tmp;
  auto data = tmp / "data";
  std::filesystem::create_directories(data / "projects" / "p");
  gdtest::write_text(data / "projects" / "p" / "thumb.png", "PNG");
  gdtest::write_text(tmp / "outside.txt", "secret");
  // The folder "data-evil" starts with the same text as the data folder's path, so only a
  // comparison by whole path components refuses it, as the table expects.
  std::filesystem::create_directories(tmp / "data-evil");
  gdtest::write_text(tmp / "data-evil" / "x.txt", "evil");
  // One link points out of the data folder and one points into it; the table accepts only the
  // second, so the place a link resolves to decides, not where the link itself sits.
  std::filesystem::create_symlink(tmp / "outside.txt", data / "link-out");
  std::filesystem::create_symlink(data / "projects" / "p" / "thumb.png", data / "link-in");
  const std::string d = data.string();
  // Each case pairs a request path with whether it must resolve; the data folder itself, a missing
  // file, a relative path, "" and "/" all count as not inside.
  const std::pair<std::string, bool> cases[] = {
      {encode(d + "/projects/p/thumb.png"), true},
      {"/" + d + "/projects/p/thumb.png", true},  // not encoded: the slashes stay as they are
      {encode(d + "/link-in"), true},
      {encode(d + "/link-out"), false},
      {encode(d + "/../outside.txt"), false},
      {"/" + d + "/%2e%2e/outside.txt", false},
      {encode(tmp.path().string() + "/data-evil/x.txt"), false},
      {encode(d), false},
      {encode(d + "/missing.png"), false},
      {encode("projects/p/thumb.png"), false},
      {"", false},
      {"/", false},
  };
  for (const auto& [path, inside] : cases)
    EXPECT_EQ(resolve_asset_path(path, data).has_value(), inside) << path;
}

TEST(AssetProtocol, AnswersWithRangesAndRefusesOutside) {
  gdtest::TempDir tmp;
  auto data = tmp / "data";
  std::filesystem::create_directories(data);
  gdtest::write_text(data / "a.mp3", "0123456789");
  gdtest::write_text(tmp / "outside.txt", "secret");
  // A range of 2-4 on the ten-byte file asks for three bytes: offset 2, length 3, and "bytes
  // 2-4/10" with the full size after the slash.
  HttpRequest r{"GET", "", encode((data / "a.mp3").string()), {{"Range", "bytes=2-4"}}};
  auto ok = serve_asset_request(r, data);
  EXPECT_EQ(ok.status, 206);
  EXPECT_EQ(*ok.header("Content-Type"), "audio/mpeg");
  EXPECT_EQ(*ok.header("Content-Range"), "bytes 2-4/10");
  ASSERT_TRUE(ok.file);
  EXPECT_EQ(ok.file->offset(), 2u);
  EXPECT_EQ(ok.file->length(), 3u);
  // A file outside the data folder answers 404, and a POST to a file inside answers 405, so the
  // method is refused even on a path that resolves.
  HttpRequest out{"GET", "", encode((tmp / "outside.txt").string()), {}};
  EXPECT_EQ(serve_asset_request(out, data).status, 404);
  HttpRequest post{"POST", "", encode((data / "a.mp3").string()), {}};
  EXPECT_EQ(serve_asset_request(post, data).status, 405);
}

}  // namespace
}  // namespace gd
