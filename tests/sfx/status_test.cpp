// The sound-effects status online, offline with the stored manifest, and with custom clips only.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "sfx/sfx_custom.h"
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

// One clip of the status record as a tree of values, member by member.
Json clip_record(const Clip& c, bool downloaded, bool custom, const std::string& path) {
  Json v = Json::object();
  v["id"] = c.id;
  v["name"] = c.name;
  v["file"] = c.file;
  v["category"] = c.category;
  v["seconds"] = c.seconds;
  v["bytes"] = c.bytes;
  v["downloaded"] = downloaded;
  v["custom"] = custom;
  v["path"] = path;
  return v;
}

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

  // Nothing of the pack, and a custom list that does not read: the answer says so in place of
  // the user's sounds, as it would list them, rather than fail with the fetch's message.
  fs::create_directories(w.custom);
  gdtest::write_text(w.custom / "manifest.json", "{\"version\": 1, \"files\": [");
  auto unreadable = w.status();
  ASSERT_TRUE(unreadable) << unreadable.error();
  EXPECT_EQ((*unreadable)["clips"], Json::array());
  EXPECT_EQ((*unreadable)["totalBytes"], 0);
  EXPECT_EQ((*unreadable)["customError"], kCustomListUnshown);
}

// The answer is written clip by clip as text; it is byte for byte what the bridge makes of the
// same record built as a value: texts with every kind of escape, numbers of every form, clips on
// disk and not, custom ones after, and a damaged custom list that adds nothing.
TEST(SfxStatus, TheWrittenAnswerIsTheRecordTheBridgeWouldWrite) {
  StatusWorld w;
  w.offline();
  fs::create_directories(w.pack);
  const Manifest pack{
      2,
      {Clip{"a\"q\\", "Fast \"Whoosh\" \xc3\xa9 \xf0\x9f\x98\x80/", "a.wav", "Whooshes", 3.0, 4},
       Clip{"c", std::string("\b\t\n\f\r\x01\x1f\x7f\0", 9), "c.ogg", "", 0.00001, 2},
       Clip{"big", "B", "b.mp3", "Impacts", 1e16, 18446744073709551615ull},
       Clip{"neg", "N", "n.wav", "I", -0.0, 0}, Clip{"tiny", "T", "t.wav", "I", 5e-324, 7},
       Clip{"odd", "O", "../x.wav", "I", 1.7976931348623157e308, 1}}};
  ASSERT_TRUE(write_manifest(w.pack, pack));
  w.put(w.pack, "a.wav", 4);
  w.put(w.pack, "c.ogg", 1);  // the wrong size: not on disk
  w.put(w.pack, "n.wav", 0);
  const Manifest mine{1, {clip("my-a", "my-a.wav", 3, 2.57, "Custom")}};
  w.put(w.custom, "my-a.wav", 3);
  ASSERT_TRUE(write_manifest(w.custom, mine));

  // The record as a tree of values, member by member.
  const auto record = [&](bool with_custom) {
    Json clips = Json::array();
    const auto add = [&](const Clip& c, bool downloaded, bool custom, const std::string& path) {
      clips.push_back(clip_record(c, downloaded, custom, path));
    };
    std::uint64_t total = 0, downloaded = 0;
    for (const Clip& c : pack.files) {
      const bool on_disk = is_downloaded(w.pack, c);
      total += c.bytes;
      if (on_disk) downloaded += c.bytes;
      add(c, on_disk, false, on_disk ? (w.pack / c.file).string() : w.base + "/" + c.file);
    }
    if (with_custom) add(mine.files[0], true, true, (w.custom / "my-a.wav").string());
    Json status = Json::object();
    status["clips"] = std::move(clips);
    status["folder"] = w.pack.string();
    status["baseUrl"] = w.base;
    status["totalBytes"] = total;
    status["downloadedBytes"] = downloaded;
    if (!with_custom) status["customError"] = kCustomListUnshown;
    return dump_compact(status);
  };
  auto text = sfx_status_text(w.data, sfxtest::quick_options());
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, record(true));

  // A custom list cut short: the record holds none of its clips, and no trace of the ones
  // before the cut; the pack's part is as before, and in place of the user's sounds the record
  // says that their list cannot be read.
  const std::string whole = gdtest::read_text(w.custom / "manifest.json");
  gdtest::write_text(w.custom / "manifest.json", whole.substr(0, whole.size() - 7));
  EXPECT_EQ(status_text(w.pack, pack, w.custom), record(false));
  text = sfx_status_text(w.data, sfxtest::quick_options());
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, record(false));
}

// Online, each clip's state and path come from what stands at the pack folder's place, whatever
// that is: the answer is byte for byte the record built from is_downloaded and each clip's whole
// path, also for a data folder whose name is not UTF-8.
TEST(SfxStatus, OnlineEachClipIsLookedUpInThePackFolderAsItStands) {
  struct Case {
    const char* what;
    std::function<void(StatusWorld&, const fs::path& pack)> make;
    std::string data_name = "data";
  } cases[] = {
      {"nothing there", [](StatusWorld&, const fs::path&) {}},
      {"a regular file", [](StatusWorld&, const fs::path& pack) { gdtest::write_text(pack, "x"); }},
      {"a link to a folder elsewhere, one clip of the wrong size",
       [](StatusWorld& w, const fs::path& pack) {
         w.put(w.tmp / "elsewhere", "a.wav", 4);
         w.put(w.tmp / "elsewhere", "b.mp3", 5);
         fs::create_directory_symlink(w.tmp / "elsewhere", pack);
       }},
      {"a folder with a link to a clip's file and a folder in another's place",
       [](StatusWorld& w, const fs::path& pack) {
         w.put(w.tmp.path(), "outside.mp3", 6);
         fs::create_directories(pack / "c.ogg");
         fs::create_symlink(w.tmp / "outside.mp3", pack / "b.mp3");
         w.put(pack, "a.wav", 4);
       }},
      {"every clip on disk, the data folder's name not UTF-8",
       [](StatusWorld& w, const fs::path& pack) {
         w.put(pack, "a.wav", 4);
         w.put(pack, "b.mp3", 6);
         w.put(pack, "c.ogg", 2);
       },
       "data-\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StatusWorld w;
    w.serve(w.listed);
    const fs::path data = w.tmp / c.data_name;
    const fs::path pack = pack_dir(data);
    fs::create_directories(data);
    c.make(w, pack);

    Json clips = Json::array();
    std::uint64_t total = 0, on_disk_bytes = 0;
    for (const Clip& clip : w.listed.files) {
      const bool on_disk = is_downloaded(pack, clip);
      total += clip.bytes;
      if (on_disk) on_disk_bytes += clip.bytes;
      clips.push_back(clip_record(
          clip, on_disk, false, on_disk ? (pack / clip.file).string() : w.base + "/" + clip.file));
    }
    Json record = Json::object();
    record["clips"] = std::move(clips);
    record["folder"] = pack.string();
    record["baseUrl"] = w.base;
    record["totalBytes"] = total;
    record["downloadedBytes"] = on_disk_bytes;

    auto text = sfx_status_text(data, sfxtest::quick_options());
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, dump_compact(record));
  }
}

// The vendor's clips go into the answer as they are read: a list damaged after some good clips
// leaves none of them behind, and the answer is the stored list's, as for any unreadable list.
TEST(SfxStatus, AVendorListDamagedPartWayLeavesNoClipOfItsOwn) {
  StatusWorld w;
  fs::create_directories(w.pack);
  const Manifest stored{1, {clip("s", "s.wav", 3)}};
  ASSERT_TRUE(write_manifest(w.pack, stored));
  w.offline();
  auto offline = sfx_status_text(w.data, sfxtest::quick_options());
  ASSERT_TRUE(offline) << offline.error();

  Manifest longer = w.listed;
  longer.files.push_back(clip("d", "d.wav", 1));
  std::string damaged = serialize_manifest(longer);
  damaged.replace(damaged.rfind("\"bytes\""), 7, "\"bytes\": 1, \"bytes\"");  // a member twice
  w.vendor.answer("GET", "/sfx/manifest.json", {.body = damaged});
  auto status = sfx_status_text(w.data, sfxtest::quick_options());
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, *offline);
}

// A list of the user's own sounds that stands there and does not read is said as such in place
// of their sounds, whether the vendor answers or not and whether a pack is stored, and the
// pack's part is as it would be: the user's sounds never vanish without a word, nor behind the
// vendor's message, and the pack is not hidden for them. Once the list is moved away, the
// status is the usual record again.
TEST(SfxStatus, AnUnreadableCustomListIsSaidWhateverTheVendorAnswers) {
  const std::string unshown =
      "The list of your own sounds, sfx-custom/manifest.json in Glimmerdeck's data folder, cannot "
      "be read, so your sounds cannot be shown. Repair that file, or move it away to start a new "
      "list; the sound files beside it are kept.";
  struct Case {
    const char* why;
    std::function<void(StatusWorld&)> vendor_and_pack;
    std::function<void(const fs::path& list)> damage;
    std::size_t pack_clips = 3;
  } cases[] = {
      {"vendor unreachable, nothing stored", [](StatusWorld& w) { w.offline(); },
       [](const fs::path& list) { gdtest::write_text(list, "{\"version\":1,\"files\":[{"); }, 0},
      {"vendor unreachable, a pack stored",
       [](StatusWorld& w) {
         w.offline();
         fs::create_directories(w.pack);
         ASSERT_TRUE(write_manifest(w.pack, w.listed));
       },
       [](const fs::path& list) { gdtest::write_text(list, std::string("\xff\xfe garbage", 10)); }},
      {"vendor online", [](StatusWorld& w) { w.serve(w.listed); },
       [](const fs::path& list) { fs::create_directories(list / "inside"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    StatusWorld w;
    c.vendor_and_pack(w);
    w.put(w.custom, "my-a.wav", 3);
    c.damage(w.custom / "manifest.json");
    const auto before = gdtest::tree_snapshot(w.custom);
    auto status = w.status();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ((*status)["customError"], unshown);
    EXPECT_EQ(rows(*status).size(), c.pack_clips);  // the pack's, none of the user's
    for (const auto& clip : (*status)["clips"]) EXPECT_EQ(clip["custom"], false);
    EXPECT_EQ(gdtest::tree_snapshot(w.custom), before);  // nothing repaired, nothing removed

    fs::rename(w.custom / "manifest.json", w.data / "damaged-list");
    auto moved = w.status();
    if (std::string(c.why) == "vendor unreachable, nothing stored") {
      ASSERT_FALSE(moved);
      EXPECT_EQ(moved.error(), "Could not reach glimmerdeck.app to load the sound effects.");
    } else {
      ASSERT_TRUE(moved) << moved.error();
      EXPECT_EQ(rows(*moved).size(), 3u);
      EXPECT_FALSE(moved->contains("customError"));
    }
  }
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
    Jobs jobs;
    sfx_cancel(jobs);
    call.join();
    // Well before the next byte would come (25 s), even on a busy machine.
    EXPECT_LT(Clock::now() - stopped, 20s);
    // The stopped fetch falls back as a failed one does: here to the custom clips.
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(rows(*status), (std::vector<std::string>{"my-mine on disk custom " +
                                                       (w.custom / "mine.wav").string()}));
  }
}

}  // namespace
}  // namespace gd
