// The sound pack download against the fake vendor: every outcome with what it leaves on disk,
// the progress counters, two downloads at once, and a stop while the server sends nothing.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "sfx/sfx_download.h"
#include "sfx_support.h"

namespace gd {
namespace {

namespace fs = std::filesystem;

using gdtest::FakeAnswer;
using gdtest::FakeVendor;
using sfxtest::entries;
using sfxtest::RecordingChannel;

struct PackWorld {
  gdtest::TempDir tmp;
  fs::path data = tmp / "data";
  fs::path pack = data / "sfx";
  FakeVendor vendor;
  // Members are initialized in declaration order, so the vendor already exists when this guard is
  // built from its URL. The API URL passed here is that URL with a trailing slash, and the
  // downloads then ask this vendor for /sfx/... paths.
  gdtest::EnvGuard api{"GLIMMERDECK_API_URL", vendor.url() + "/"};
  sfxtest::ServedPack served = sfxtest::three_clips();
  // One registry of jobs per world. sfx_downloading and sfx_cancel are given the same registry
  // that the downloads run under.
  Jobs jobs;

  // Only the data folder is made. The pack folder is left for the download to create, and tests
  // that need it beforehand make it themselves.
  PackWorld() { fs::create_directories(data); }

  // Runs the download to its end on the calling thread and returns the channel with every event it
  // sent. Tests that must act while a download runs call sfx_download from their own thread
  // instead.
  RecordingChannel download(const SfxOptions& options = sfxtest::quick_options()) {
    RecordingChannel channel;
    sfx_download(jobs, data, channel, options);
    return channel;
  }
};

// The events a download sends, built so they can be compared with Json equality.
Json failed(const std::string& message) { return Json{{"type", "failed"}, {"message", message}}; }
Json typed(const char* type) { return Json{{"type", type}}; }
Json progress(std::uint64_t df, std::uint64_t tf, std::uint64_t db, std::uint64_t tb) {
  return Json{{"type", "progress"},
              {"doneFiles", df},
              {"totalFiles", tf},
              {"doneBytes", db},
              {"totalBytes", tb}};
}

// A full run from an empty data folder: the manifest is fetched, all three clips follow, and the
// manifest is stored last.
TEST(SfxDownload, CompletesWithProgressAndStoresTheManifest) {
  PackWorld w;
  w.served.serve(w.vendor);
  auto channel = w.download();
  auto events = channel.events();

  // At least the opening progress, the final progress and done.
  ASSERT_GE(events.size(), 3u);
  // Compared as compact text rather than as Json, so the order of the members in a progress event
  // is checked too. The served pack is three clips totalling 110001 bytes.
  EXPECT_EQ(
      dump_compact(events.front()),
      R"({"type":"progress","doneFiles":0,"totalFiles":3,"doneBytes":0,"totalBytes":110001})");
  EXPECT_EQ(events.back(), typed("done"));
  // After the last piece of the last clip its bytes count, the clip itself not yet.
  EXPECT_EQ(events[events.size() - 2], progress(2, 3, 110001, 110001));
  // Across the progress events neither counter ever goes down.
  std::uint64_t last_bytes = 0, last_files = 0;
  // Stops before the last event, which is done and carries no counters.
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["type"], "progress");
    EXPECT_GE(events[i]["doneBytes"].get<std::uint64_t>(), last_bytes);
    EXPECT_GE(events[i]["doneFiles"].get<std::uint64_t>(), last_files);
    last_bytes = events[i]["doneBytes"];
    last_files = events[i]["doneFiles"];
  }

  // No part files are left beside the clips and the manifest.
  EXPECT_EQ(entries(w.pack),
            (std::vector<std::string>{"a.wav", "b.mp3", "c.ogg", "manifest.json"}));
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(gdtest::read_text(w.pack / w.served.manifest.files[i].file), w.served.bodies[i]);
  EXPECT_EQ(gdtest::read_text(w.pack / "manifest.json"), serialize_manifest(w.served.manifest));
  // One request each: the manifest first, then the clips in listed order.
  EXPECT_EQ(w.vendor.paths(), (std::vector<std::string>{"/sfx/manifest.json", "/sfx/a.wav",
                                                        "/sfx/b.mp3", "/sfx/c.ogg"}));
  // A finished download is no longer registered as running.
  EXPECT_FALSE(sfx_downloading(w.jobs));
}

// Clips already on disk are counted as done before anything is fetched. Only b.mp3, whose bytes
// differ, is requested again, and a file the list does not name is left as it is.
TEST(SfxDownload, ClipsAlreadyPresentAreKeptAndOthersFetched) {
  PackWorld w;
  w.served.serve(w.vendor);
  fs::create_directories(w.pack);
  gdtest::write_text(w.pack / "a.wav", w.served.bodies[0]);
  gdtest::write_text(w.pack / "b.mp3", "wrong size");
  gdtest::write_text(w.pack / "c.ogg", "c");
  gdtest::write_text(w.pack / "unlisted.wav", "kept");
  auto channel = w.download();
  // Two of three files are done at the start. 40001 is the total of 110001 less b.mp3's 70000
  // bytes.
  EXPECT_EQ(channel.events().front(), progress(2, 3, 40001, 110001));
  EXPECT_EQ(channel.last(), typed("done"));
  EXPECT_EQ(gdtest::read_text(w.pack / "b.mp3"), w.served.bodies[1]);
  EXPECT_EQ(gdtest::read_text(w.pack / "unlisted.wav"), "kept");
  EXPECT_EQ(w.vendor.paths(), (std::vector<std::string>{"/sfx/manifest.json", "/sfx/b.mp3"}));

  // Everything present: one progress with the totals, then done, and the manifest rewritten.
  gdtest::write_text(w.pack / "manifest.json", "old");
  // A second run over a complete folder fetches nothing but the manifest, and still replaces the
  // stored one.
  auto again = w.download();
  EXPECT_EQ(again.events(), (std::vector<Json>{progress(3, 3, 110001, 110001), typed("done")}));
  EXPECT_EQ(gdtest::read_text(w.pack / "manifest.json"), serialize_manifest(w.served.manifest));
}

TEST(SfxDownload, UnsafeFileNamesAreNeitherFetchedNorCountedNorStored) {
  PackWorld w;
  // Each listed file name is unsafe: it climbs out of the folder, starts with a dot, has a space,
  // is empty, or is 120 characters long.
  Manifest listed{4,
                  {sfxtest::clip("up", "../up.wav", 5), sfxtest::clip("dot", ".hidden", 5),
                   sfxtest::clip("space", "a b.wav", 5), sfxtest::clip("empty", "", 5),
                   sfxtest::clip("long", std::string(120, 'x'), 5)}};
  w.vendor.answer("GET", "/sfx/manifest.json", {.body = serialize_manifest(listed)});
  auto channel = w.download();
  // With every clip dropped, the counters are all zero.
  EXPECT_EQ(channel.events(), (std::vector<Json>{progress(0, 0, 0, 0), typed("done")}));
  // The stored manifest keeps the served version 4 but lists no clips.
  EXPECT_EQ(gdtest::read_text(w.pack / "manifest.json"), serialize_manifest({4, {}}));
  EXPECT_EQ(w.vendor.paths(), std::vector<std::string>{"/sfx/manifest.json"});
}

// Each failure: its message, and the clips and manifest it leaves; the part file of the clip
// that failed goes with it (only a folder standing at its name is left alone).
TEST(SfxDownload, FailuresAndWhatTheyLeaveOnDisk) {
  // The messages shown to the user. Failures to reach the server differ from answers that arrive
  // but cannot be parsed.
  const std::string reach = "Could not reach glimmerdeck.app to load the sound effects.";
  const std::string unreadable = "The sound effects list from glimmerdeck.app could not be read.";
  const std::string b_body = sfxtest::clip_bytes(70'000, 'b');
  // arrange changes the world before the download. message is computed from the world because some
  // messages name a path inside the temporary folder.
  struct Case {
    const char* why;
    std::function<void(PackWorld&)> arrange;
    std::function<std::string(PackWorld&)> message;
    std::vector<std::string> left;  // the pack folder's entries afterwards
  };
  // Makes an arrange step that replaces only the answer for b.mp3. a.wav is served normally, so it
  // is fetched and kept before b fails.
  auto answer_b = [](FakeAnswer a) {
    return [a](PackWorld& w) { w.vendor.answer("GET", "/sfx/b.mp3", a); };
  };
  const std::string incomplete = "Clip boom-1 arrived incomplete. Try again.";
  const std::string interrupted = "The download of Clip boom-1 was interrupted. Try again.";
  const std::string not_downloaded =
      "Could not download Clip boom-1. Check your connection and try again.";
  // After a clip failure, a.wav stays and the older manifest is not replaced. Neither b.mp3 nor
  // b.mp3.part remains.
  const std::vector<std::string> a_and_old{"a.wav", "manifest.json"};
  const Case cases[] = {
      {"manifest 404",
       [](PackWorld& w) { w.vendor.clear_answers(); },
       [&](PackWorld&) { return reach; },
       {"manifest.json"}},
      {"manifest 500",
       [](PackWorld& w) {
         // An error status fails the download as unreachable even though a body comes with it.
         w.vendor.answer("GET", "/sfx/manifest.json", {.status = 500, .body = "{}"});
       },
       [&](PackWorld&) { return reach; },
       {"manifest.json"}},
      {"manifest head held past the limit",
       [](PackWorld& w) {
         // The head is never sent while held, so the quick options' time limit ends the wait.
         w.vendor.answer("GET", "/sfx/manifest.json", {.body = "{}", .hold_head = true});
       },
       [&](PackWorld&) { return reach; },
       {"manifest.json"}},
      {"manifest is a web page",
       [](PackWorld& w) {
         w.vendor.answer("GET", "/sfx/manifest.json", {.body = "<html></html>"});
       },
       [&](PackWorld&) { return unreadable; },
       {"manifest.json"}},
      {"manifest with a member twice",
       [](PackWorld& w) {
         // A member given twice makes the list unreadable, even though each value is valid on its
         // own.
         w.vendor.answer("GET", "/sfx/manifest.json",
                         {.body = R"({"version":1,"version":1,"files":[]})"});
       },
       [&](PackWorld&) { return unreadable; },
       {"manifest.json"}},
      {"manifest body stalls",
       [](PackWorld& w) {
         // The head arrives but the body stops after 10 bytes. This is reported as an unreadable
         // list, not as an unreachable server.
         w.vendor.answer("GET", "/sfx/manifest.json",
                         {.body = serialize_manifest(w.served.manifest), .stall_after = 10});
       },
       [&](PackWorld&) { return unreadable; },
       {"manifest.json"}},
      {"clip 404", answer_b({.status = 404}), [&](PackWorld&) { return not_downloaded; },
       a_and_old},
      {"clip head held past the limit", answer_b({.body = b_body, .hold_head = true}),
       [&](PackWorld&) { return not_downloaded; }, a_and_old},
      {"clip shorter than listed", answer_b({.body = b_body.substr(1)}),
       [&](PackWorld&) { return incomplete; }, a_and_old},
      {"clip longer than listed", answer_b({.body = b_body + "x"}),
       [&](PackWorld&) { return incomplete; }, a_and_old},
      {"clip without a length, shorter", answer_b({.body = b_body.substr(5), .chunked = true}),
       [&](PackWorld&) { return incomplete; }, a_and_old},
      {"connection cut in the body", answer_b({.body = b_body, .cut_after = 30'000}),
       [&](PackWorld&) { return interrupted; }, a_and_old},
      {"fewer bytes than declared",
       answer_b({.body = b_body.substr(0, 50'000), .declared_length = 70'000}),
       [&](PackWorld&) { return interrupted; }, a_and_old},
      {"body stalls past the limit", answer_b({.body = b_body, .stall_after = 20'000}),
       [&](PackWorld&) { return interrupted; }, a_and_old},
      {"part file cannot be opened",
       [](PackWorld& w) { fs::create_directories(w.pack / "b.mp3.part" / "x"); },
       [](PackWorld& w) {
         // The operating system's text follows the path that could not be opened.
         return "Could not write " + (w.pack / "b.mp3.part").string() + ": Is a directory";
       },
       {"a.wav", "b.mp3.part", "manifest.json"}},
      {"clip cannot take its name",
       [](PackWorld& w) { fs::create_directories(w.pack / "b.mp3" / "x"); },
       [](PackWorld&) { return std::string("Is a directory"); },
       {"a.wav", "b.mp3", "manifest.json"}},
  };
  // Each case gets a fresh world, so nothing one case leaves behind reaches the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    PackWorld w;
    w.served.serve(w.vendor);
    fs::create_directories(w.pack);
    // Written beforehand so each case can show that no failure replaces it.
    gdtest::write_text(w.pack / "manifest.json", "older manifest");
    c.arrange(w);
    auto channel = w.download();
    // Lets go of any held or stalled answer once the download has already returned.
    w.vendor.release();
    EXPECT_EQ(channel.last(), failed(c.message(w)));
    EXPECT_EQ(entries(w.pack), c.left);
    EXPECT_EQ(gdtest::read_text(w.pack / "manifest.json"), "older manifest");
    // a.wav exists only in the clip cases, and there it holds the full served body.
    if (fs::exists(w.pack / "a.wav")) {
      EXPECT_EQ(gdtest::read_text(w.pack / "a.wav"), w.served.bodies[0]);
    }
    EXPECT_FALSE(sfx_downloading(w.jobs));
  }
}

// With a plain file standing where the pack folder goes, the download fails before sending a
// single request.
TEST(SfxDownload, APackFolderThatCannotBeMadeFailsTheDownload) {
  PackWorld w;
  w.served.serve(w.vendor);
  gdtest::write_text(w.pack, "a file where the folder goes");
  auto channel = w.download();
  EXPECT_EQ(channel.events(),
            std::vector<Json>{failed("Could not create " + w.pack.string() + ": Not a directory")});
  EXPECT_TRUE(w.vendor.requests().empty());
}

TEST(SfxDownload, ASecondDownloadIsRefusedWhileOneRuns) {
  PackWorld w;
  w.served.serve(w.vendor);
  // b.mp3 stops after 10000 bytes, and the first download's 30-second limit keeps it waiting
  // there.
  w.vendor.answer("GET", "/sfx/b.mp3", {.body = w.served.bodies[1], .stall_after = 10'000});
  RecordingChannel first;
  std::thread running([&] {
    sfx_download(w.jobs, w.data, first, sfxtest::quick_options(std::chrono::seconds(30)));
  });
  // Returns once the vendor has reached that stall, so the first download is known to be running.
  w.vendor.wait_for_stall();
  EXPECT_TRUE(sfx_downloading(w.jobs));

  RecordingChannel second;
  // Called on this thread. The refusal arrives as the only event.
  sfx_download(w.jobs, w.data, second, sfxtest::quick_options());
  EXPECT_EQ(second.events(),
            std::vector<Json>{failed("The sound effects are already downloading.")});
  // The refused attempt does not clear the running download's registration.
  EXPECT_TRUE(sfx_downloading(w.jobs));

  // After release, the first download receives the rest and completes.
  w.vendor.release();
  running.join();
  EXPECT_EQ(first.last(), typed("done"));
  EXPECT_FALSE(sfx_downloading(w.jobs));
  EXPECT_EQ(entries(w.pack),
            (std::vector<std::string>{"a.wav", "b.mp3", "c.ogg", "manifest.json"}));
}

// Two applications on one data folder (each with its own registry of jobs): while one
// downloads, the other's download is refused, and a start of it leaves the running download's
// part file alone.
TEST(SfxDownload, AnotherApplicationsDownloadIntoTheSameFolderIsRefused) {
  PackWorld w;
  w.served.serve(w.vendor);
  w.vendor.answer("GET", "/sfx/b.mp3", {.body = w.served.bodies[1], .stall_after = 10'000});
  RecordingChannel first;
  std::thread running([&] {
    sfx_download(w.jobs, w.data, first, sfxtest::quick_options(std::chrono::seconds(30)));
  });
  w.vendor.wait_for_stall();

  // A separate registry, as another application would have. The refusal therefore cannot come from
  // the shared registry alone.
  Jobs other_application;
  RecordingChannel second;
  sfx_download(other_application, w.data, second, sfxtest::quick_options());
  EXPECT_EQ(second.events(),
            std::vector<Json>{failed("The sound effects are already downloading.")});
  // Cleanup of interrupted downloads spares the part file of a download that is still running.
  remove_interrupted_downloads(w.data);
  EXPECT_TRUE(fs::exists(w.pack / "b.mp3.part"));

  w.vendor.release();
  running.join();
  EXPECT_EQ(first.last(), typed("done"));
  EXPECT_EQ(entries(w.pack),
            (std::vector<std::string>{"a.wav", "b.mp3", "c.ogg", "manifest.json"}));
  // Once it has ended, the other application downloads (here: nothing is missing).
  RecordingChannel third;
  // Once the first download has ended, the other registry is no longer refused.
  sfx_download(other_application, w.data, third, sfxtest::quick_options());
  EXPECT_EQ(third.last(), typed("done"));
}

// A stop while the server sends nothing ends the download without waiting for more data:
// the servers here would stay silent for a minute and no time limit is shorter.
TEST(SfxDownload, StopDuringASilentServerCancels) {
  // Three points where the server goes silent: inside a clip's body, before a clip's head, and
  // before the manifest's head.
  struct Case {
    const char* why;
    const char* path;
    FakeAnswer stall;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"in a clip's body",
       "/sfx/b.mp3",
       {.body = sfxtest::clip_bytes(70'000, 'b'), .stall_after = 10'000},
       {"a.wav", "manifest.json"}},
      {"before a clip's head",
       "/sfx/b.mp3",
       {.body = sfxtest::clip_bytes(70'000, 'b'), .hold_head = true},
       {"a.wav", "manifest.json"}},
      {"before the manifest's head",
       "/sfx/manifest.json",
       {.body = serialize_manifest(sfxtest::three_clips().manifest), .hold_head = true},
       {"manifest.json"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    PackWorld w;
    w.served.serve(w.vendor);
    fs::create_directories(w.pack);
    gdtest::write_text(w.pack / "manifest.json", "older manifest");
    w.vendor.answer("GET", c.path, c.stall);
    RecordingChannel channel;
    // Default options, whose time limits are all longer than the silence. Only the cancel can end
    // this download.
    std::thread running([&] { sfx_download(w.jobs, w.data, channel, SfxOptions{}); });
    w.vendor.wait_for_stall();
    // Cancels from the main thread while the download thread is blocked waiting for data.
    sfx_cancel(w.jobs);
    running.join();
    EXPECT_EQ(channel.last(), typed("cancelled"));
    // The part file of the clip that was stopped is removed, and the older manifest stays.
    EXPECT_EQ(entries(w.pack), c.left);
    EXPECT_EQ(gdtest::read_text(w.pack / "manifest.json"), "older manifest");
    // Released only after the checks, so the silence lasted for the whole cancel.
    w.vendor.release();
  }
}

TEST(SfxDownload, ACancelWhileNothingRunsDoesNotStopTheNextDownload) {
  PackWorld w;
  w.served.serve(w.vendor);
  // This cancel finds nothing running. It is not kept for the download that follows.
  sfx_cancel(w.jobs);
  auto channel = w.download();
  EXPECT_EQ(channel.last(), typed("done"));
}

// Links planted where the part files go: the download removes them and writes files of its
// own, so nothing outside the pack folder is written or made.
TEST(SfxDownload, APlantedPartLinkIsNeverWrittenThrough) {
  PackWorld w;
  w.served.serve(w.vendor);
  fs::create_directories(w.pack);
  const fs::path victim = w.tmp / "victim.txt";
  gdtest::write_text(victim, "the user's own file");
  // One link points at an existing file of the user's. The link at a.wav.part points at a path
  // that does not exist.
  fs::create_symlink(victim, w.pack / "b.mp3.part");
  fs::create_symlink(w.tmp / "made-outside", w.pack / "a.wav.part");
  auto channel = w.download();
  EXPECT_EQ(channel.last(), typed("done"));
  EXPECT_EQ(gdtest::read_text(victim), "the user's own file");
  // symlink_status is used so that even a link made at that path would count. Nothing at all is
  // created there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(w.tmp / "made-outside")));
  EXPECT_EQ(gdtest::read_text(w.pack / "a.wav"), w.served.bodies[0]);
  EXPECT_EQ(gdtest::read_text(w.pack / "b.mp3"), w.served.bodies[1]);
  EXPECT_EQ(entries(w.pack),
            (std::vector<std::string>{"a.wav", "b.mp3", "c.ogg", "manifest.json"}));
}

// A clip whose body never ends: reading stops with the first byte past its listed size.
TEST(SfxDownload, AnEndlessBodyStopsPastTheListedSize) {
  PackWorld w;
  w.served.serve(w.vendor);
  // The 16384 bytes repeat without end, so b.mp3 has no length that could end it.
  w.vendor.answer("GET", "/sfx/b.mp3", {.body = sfxtest::clip_bytes(16'384, 'b'), .endless = true});
  auto channel = w.download();
  EXPECT_EQ(channel.last(), failed("Clip boom-1 arrived incomplete. Try again."));
  // No older manifest was written here and no part file remains, so only a.wav is left.
  EXPECT_EQ(entries(w.pack), (std::vector<std::string>{"a.wav"}));
  for (const auto& e : channel.events())
    if (e["type"] == "progress") {
      // Progress never reports more than 110000 bytes, below the pack's total of 110001. The
      // overflow past b.mp3 is not counted, and c.ogg is never reached.
      EXPECT_LE(e["doneBytes"].get<std::uint64_t>(), 110'000u);
    }
}

// Listed sizes whose sum would wrap around: the totals stay at the largest number.
TEST(SfxDownload, TotalsThatWouldWrapAroundStayAtTheLargest) {
  PackWorld w;
  const std::uint64_t most = UINT64_MAX;
  // 3 added to UINT64_MAX would wrap around to 2. The total must stay at UINT64_MAX instead.
  w.served.manifest.files = {sfxtest::clip("small", "s.wav", 3),
                             sfxtest::clip("huge", "h.wav", most)};
  // The huge clip is served with only 13 bytes, so it ends incomplete.
  w.served.bodies = {"abc", "only a little"};
  w.served.serve(w.vendor);
  auto channel = w.download();
  const auto events = channel.events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), progress(0, 2, 0, most));
  EXPECT_EQ(channel.last(), failed("Clip huge arrived incomplete. Try again."));
  for (const auto& e : events)
    if (e["type"] == "progress") {
      EXPECT_EQ(e["totalBytes"].get<std::uint64_t>(), most);
      // At most the 3 bytes of s.wav plus the 13 bytes received for h.wav.
      EXPECT_LE(e["doneBytes"].get<std::uint64_t>(), 3u + 13u);
    }
}

// A clip that trickles in, each piece soon after the last, but slower than the floor.
TEST(SfxDownload, AClipSlowerThanTheFloorIsInterrupted) {
  using namespace std::chrono_literals;
  PackWorld w;
  w.served.serve(w.vendor);
  // Ten bytes every 100ms is about 50 bytes per 500ms window, far under the floor of 1000 bytes.
  // Each piece still arrives well within the 2-second limit.
  w.vendor.answer("GET", "/sfx/b.mp3",
                  {.body = w.served.bodies[1], .trickle_piece = 10, .trickle_pause = 100ms});
  SfxOptions options = sfxtest::quick_options(2s);
  options.pack_client.limits.floor_bytes = 1'000;
  options.pack_client.limits.floor_window = 500ms;
  auto channel = w.download(options);
  EXPECT_EQ(channel.last(), failed("The download of Clip boom-1 was interrupted. Try again."));
  // Without an older manifest, only a.wav remains: no manifest and no part file.
  EXPECT_EQ(entries(w.pack), (std::vector<std::string>{"a.wav"}));
}

// The pack and its clips served through redirects to another host (a download host): followed,
// and nothing that names the account goes there.
TEST(SfxDownload, PackAndClipsFollowRedirectsToAnotherHost) {
  PackWorld w;
  FakeVendor cdn;
  // The manifest is redirected with 302. The clips below use 307 and carry a body, which is not
  // kept as the clip.
  w.vendor.answer("GET", "/sfx/manifest.json",
                  {.status = 302, .headers = {{"Location", cdn.url() + "/m/manifest.json"}}});
  cdn.answer("GET", "/m/manifest.json", {.body = serialize_manifest(w.served.manifest)});
  for (std::size_t i = 0; i < w.served.manifest.files.size(); ++i) {
    const std::string& file = w.served.manifest.files[i].file;
    w.vendor.answer("GET", "/sfx/" + file,
                    {.status = 307,
                     .body = "see elsewhere",
                     .headers = {{"Location", cdn.url() + "/c/" + file}}});
    cdn.answer("GET", "/c/" + file, {.body = w.served.bodies[i]});
  }
  auto channel = w.download();
  EXPECT_EQ(channel.last(), typed("done"));
  for (std::size_t i = 0; i < w.served.manifest.files.size(); ++i)
    EXPECT_EQ(gdtest::read_text(w.pack / w.served.manifest.files[i].file), w.served.bodies[i]);
  EXPECT_EQ(cdn.paths(),
            (std::vector<std::string>{"/m/manifest.json", "/c/a.wav", "/c/b.mp3", "/c/c.ogg"}));
  // Nothing sent to the other host carries an authorization header or a cookie.
  for (const auto& r : cdn.requests()) {
    EXPECT_EQ(r.header("authorization"), std::nullopt);
    EXPECT_EQ(r.header("cookie"), std::nullopt);
  }
  // The status's fetch follows it too.
  auto listed = fetch_manifest(sfxtest::quick_options());
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, w.served.manifest);
}

}  // namespace
}  // namespace gd
