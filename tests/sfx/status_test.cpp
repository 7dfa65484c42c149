// The sound-effects status online, offline with the stored manifest, and with custom clips only.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sfx/sfx_status.h"
#include "sfx_support.h"

namespace gd {
namespace {

namespace fs = std::filesystem;

using gdtest::FakeVendor;
using sfxtest::clip;

struct StatusWorld {
  gdtest::TempDir tmp;
  fs::path data = tmp / "data";
  fs::path pack = data / "sfx";
  fs::path custom = data / "sfx-custom";
  FakeVendor vendor;
  gdtest::EnvGuard api{"GLIMMERDECK_API_URL", vendor.url() + "//"};
  std::string base = vendor.url() + "/sfx";
  Manifest listed{3, {clip("a", "a.wav", 4), clip("b", "b.mp3", 6), clip("c", "c.ogg", 2)}};

  StatusWorld() { fs::create_directories(data); }
  void serve(const Manifest& m) {
    vendor.answer("GET", "/sfx/manifest.json", {.body = serialize_manifest(m)});
  }
  void offline() { vendor.answer("GET", "/sfx/manifest.json", {.status = 503}); }
  void put(const fs::path& folder, const std::string& file, std::size_t size) {
    fs::create_directories(folder);
    gdtest::write_text(folder / file, std::string(size, 'x'));
  }
  Result<Json> status() { return sfx_status(data, sfxtest::quick_options()); }
};

// The ids, downloaded flags and paths of the clips of a status.
std::vector<std::string> rows(const Json& status) {
  std::vector<std::string> out;
  for (const auto& c : status["clips"])
    out.push_back(c["id"].get<std::string>() +
                  (c["downloaded"].get<bool>() ? " on disk " : " remote ") +
                  (c["custom"].get<bool>() ? "custom " : "") + c["path"].get<std::string>());
  return out;
}

TEST(SfxStatus, OnlineListsThePacksClipsWithTheirState) {
  StatusWorld w;
  Manifest with_unsafe = w.listed;
  with_unsafe.files.push_back(clip("up", "../up.wav", 100));
  w.serve(with_unsafe);

  auto empty = w.status();
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(rows(*empty), (std::vector<std::string>{"a remote " + w.base + "/a.wav",
                                                    "b remote " + w.base + "/b.mp3",
                                                    "c remote " + w.base + "/c.ogg"}));
  EXPECT_EQ((*empty)["folder"], w.pack.string());
  EXPECT_EQ((*empty)["baseUrl"], w.base);
  EXPECT_EQ((*empty)["totalBytes"], 12);
  EXPECT_EQ((*empty)["downloadedBytes"], 0);
  EXPECT_FALSE(fs::exists(w.pack));

  // Two clips present, one of them with a wrong size.
  w.put(w.pack, "a.wav", 4);
  w.put(w.pack, "b.mp3", 5);
  auto some = w.status();
  ASSERT_TRUE(some);
  EXPECT_EQ(rows(*some), (std::vector<std::string>{"a on disk " + (w.pack / "a.wav").string(),
                                                   "b remote " + w.base + "/b.mp3",
                                                   "c remote " + w.base + "/c.ogg"}));
  EXPECT_EQ((*some)["downloadedBytes"], 4);

  w.put(w.pack, "b.mp3", 6);
  w.put(w.pack, "c.ogg", 2);
  auto all = w.status();
  ASSERT_TRUE(all);
  EXPECT_EQ((*all)["downloadedBytes"], 12);
  EXPECT_EQ(
      dump_compact((*all)["clips"][2]),
      R"({"id":"c","name":"Clip c","file":"c.ogg","category":"Impacts","seconds":1.5,"bytes":2,)"
      R"("downloaded":true,"custom":false,"path":")" +
          (w.pack / "c.ogg").string() + R"("})");
  std::vector<std::string> keys;
  for (auto& [k, v] : all->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"clips", "folder", "baseUrl", "totalBytes",
                                            "downloadedBytes"}));
}

TEST(SfxStatus, OfflineFallsBackToTheStoredManifestThenToCustomClips) {
  StatusWorld w;
  // After a completed download the answer looks the same offline as online.
  w.serve(w.listed);
  w.put(w.pack, "a.wav", 4);
  w.put(w.pack, "c.ogg", 2);
  ASSERT_TRUE(write_manifest(w.pack, w.listed));
  auto online = w.status();
  w.offline();
  auto offline = w.status();
  ASSERT_TRUE(online && offline);
  EXPECT_EQ(*online, *offline);

  // A stored manifest is used as read, unsafe names and all.
  Manifest odd{1, {clip("x", "../x.wav", 1)}};
  ASSERT_TRUE(write_manifest(w.pack, odd));
  auto as_read = w.status();
  ASSERT_TRUE(as_read);
  EXPECT_EQ(rows(*as_read), std::vector<std::string>{"x remote " + w.base + "/../x.wav"});

  // No stored manifest: custom clips alone, the playable ones.
  fs::remove(w.pack / "manifest.json");
  Manifest mine{1,
                {clip("my-a", "my-a.wav", 3, 1, "Custom"), clip("my-gone", "my-gone.wav", 3),
                 clip("my-dir", "my-dir.wav", 3), clip("my-up", "../my-up.wav", 3),
                 clip("my-b", "my-b.mp3", 9, 1, "Custom")}};
  fs::create_directories(w.custom);
  ASSERT_TRUE(write_manifest(w.custom, mine));
  w.put(w.custom, "my-a.wav", 1);  // a size unlike the listed one does not matter here
  w.put(w.custom, "my-b.mp3", 9);
  fs::create_directories(w.custom / "my-dir.wav");
  w.put(w.data, "my-up.wav", 3);
  auto custom = w.status();
  ASSERT_TRUE(custom);
  EXPECT_EQ(rows(*custom),
            (std::vector<std::string>{"my-a on disk custom " + (w.custom / "my-a.wav").string(),
                                      "my-b on disk custom " + (w.custom / "my-b.mp3").string()}));
  EXPECT_EQ((*custom)["totalBytes"], 0);
  EXPECT_EQ((*custom)["downloadedBytes"], 0);
  EXPECT_EQ((*custom)["baseUrl"], w.base);
  // The custom manifest itself is left as it was.
  EXPECT_EQ(gdtest::read_text(w.custom / "manifest.json"), serialize_manifest(mine));

  // Online, custom clips follow the pack's.
  w.serve(w.listed);
  auto both = w.status();
  ASSERT_TRUE(both);
  EXPECT_EQ((*both)["clips"].size(), 5u);
  EXPECT_EQ((*both)["clips"][3]["id"], "my-a");
  EXPECT_EQ((*both)["totalBytes"], 12);

  // Nothing on disk and nothing online: the fetch's message.
  fs::remove_all(w.custom);
  w.offline();
  auto nothing = w.status();
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), "Could not reach glimmerdeck.app to load the sound effects.");
  w.vendor.answer("GET", "/sfx/manifest.json", {.body = "not json"});
  EXPECT_EQ(w.status().error(), "The sound effects list from glimmerdeck.app could not be read.");
}

// A vendor that sends the manifest a byte at a time, each well within the gap limit: the whole
// request's limit ends the call, and a stop ends it at once.
TEST(SfxStatus, ATricklingManifestEndsAtItsLimitAndStopEndsItAtOnce) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  const std::string unreadable = "The sound effects list from glimmerdeck.app could not be read.";
  {
    StatusWorld w;
    w.vendor.answer(
        "GET", "/sfx/manifest.json",
        {.body = serialize_manifest(w.listed), .trickle_piece = 1, .trickle_pause = 200ms});
    SfxOptions options = sfxtest::quick_options(2s);
    options.manifest_client.limits.whole = 1500ms;
    const auto start = Clock::now();
    auto status = sfx_status(w.data, options);
    EXPECT_LT(Clock::now() - start, 10s);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), unreadable);
  }
  {
    // The production limits, and a byte every 25 seconds: only the stop can end it soon.
    StatusWorld w;
    w.put(w.custom, "mine.wav", 3);
    gdtest::write_text(w.custom / "manifest.json",
                       serialize_manifest({1, {clip("my-mine", "mine.wav", 3)}}));
    w.vendor.answer(
        "GET", "/sfx/manifest.json",
        {.body = serialize_manifest(w.listed), .trickle_piece = 1, .trickle_pause = 25s});
    Result<Json> status = fail("not answered");
    std::thread call([&] { status = sfx_status(w.data, SfxOptions{}); });
    while (w.vendor.requests().empty()) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(300ms);
    const auto stopped = Clock::now();
    sfx_cancel();
    call.join();
    EXPECT_LT(Clock::now() - stopped, 5s);
    // The stopped fetch falls back as a failed one does: here to the custom clips.
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(rows(*status), (std::vector<std::string>{"my-mine on disk custom " +
                                                       (w.custom / "mine.wav").string()}));
  }
}

}  // namespace
}  // namespace gd
