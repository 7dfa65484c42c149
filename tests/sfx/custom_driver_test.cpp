// The user's own sounds across restarts of the real application core, through the bridge
// driver: a list of sounds that is missing or damaged never costs a sound file, an import
// refused for a damaged list changes nothing, a killed import leaves only temporary files and
// list entries that the next start removes, and an import takes any number of files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

#include "core/file_lock.h"
#include "core/scope_guard.h"
#include "sfx/sfx_custom.h"
#include "sfx_support.h"
#include "support/lock_holder.h"

namespace gd {
namespace {

namespace fs = std::filesystem;

// A data folder in a private home with three real sounds to import, and driver sessions on it.
struct Library {
  gdtest::PrivateHome home;
  fs::path made = home / "made";
  fs::path custom = home.data() / "sfx-custom";
  fs::path list = custom / "manifest.json";

  Library() {
    fs::create_directories(made);
    sfxtest::make_tone(made / "Boom.wav", 0.4);
    sfxtest::make_tone(made / "Clap.ogg", 0.3);
    sfxtest::make_tone(made / "Whoosh.wav", 0.2);
  }
  std::string source(const char* name) const { return (made / name).string(); }
  std::map<std::string, std::optional<std::string>> env(
      std::map<std::string, std::optional<std::string>> more = {}) const {
    auto env = home.env();
    env["GLIMMERDECK_API_URL"] = "http://127.0.0.1:9";  // no vendor: nothing online
    for (auto& [name, value] : more) env[name] = value;
    return env;
  }
  // A start and an end of the application with nothing asked of it but one call.
  void restart() const {
    gdtest::DriverSession s(env());
    EXPECT_TRUE(s.call(1, "settings_get").contains("ok"));
    EXPECT_EQ(s.finish(), 0);
  }
};

// The refusal names the list by its place in the data folder, not by its whole path, so that
// the page can translate it as a fixed sentence.
std::string unreadable_list(const fs::path&) {
  return "The list of your own sounds, sfx-custom/manifest.json in Glimmerdeck's data folder, "
         "cannot be read, so nothing was changed. Repair that file, or move it away to start a "
         "new list; the sound files beside it are kept.";
}

std::string unshown_list() {
  return "The list of your own sounds, sfx-custom/manifest.json in Glimmerdeck's data folder, "
         "cannot be read, so your sounds cannot be shown. Repair that file, or move it away to "
         "start a new list; the sound files beside it are kept.";
}

// The clips of a status answer that are the user's own, as "id|name|file".
std::vector<std::string> own_clips(const Json& status) {
  std::vector<std::string> rows;
  for (const auto& clip : status["clips"])
    if (clip["custom"] == true)
      rows.push_back(clip["id"].get<std::string>() + "|" + clip["name"].get<std::string>() + "|" +
                     clip["file"].get<std::string>());
  return rows;
}

// Imports two sounds, damages their list in one way, and starts the application twice: with a
// list that does not read an import and a removal are refused and change nothing, and the
// status says so in place of the user's sounds; with none at all the start lists the sounds
// again, named after their files, and an import adds to them. No start deletes a sound file in
// any case.
TEST(SfxCustomDriver, AMissingOrDamagedListNeverCostsASound) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& list)> damage;
    bool refused;
  } cases[] = {
      {"list missing", [](const fs::path& list) { fs::remove(list); }, false},
      {"list cut 7 bytes short",
       [](const fs::path& list) { fs::resize_file(list, fs::file_size(list) - 7); }, true},
      {"list with garbage",
       [](const fs::path& list) {
         gdtest::write_text(list, std::string("\x1f\x8b garbage {[\xff\0", 16));
       },
       true},
      {"a folder in the list's place",
       [](const fs::path& list) {
         fs::remove(list);
         fs::create_directories(list / "inside");
       },
       true},
  };
  const Library lib;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(lib.custom);
    {
      gdtest::DriverSession s(lib.env());
      EXPECT_EQ(s.call(1, "sfx_add_custom",
                       {{"paths", {lib.source("Boom.wav"), lib.source("Clap.ogg")}}}),
                (Json{{"id", 1}, {"ok", 2}}));
      EXPECT_EQ(s.finish(), 0);
    }
    const std::string boom = gdtest::read_text(lib.custom / "my-boom.wav");
    const std::string clap = gdtest::read_text(lib.custom / "my-clap.ogg");
    EXPECT_EQ(boom, gdtest::read_text(lib.made / "Boom.wav"));
    c.damage(lib.list);
    const auto damaged = gdtest::tree_snapshot(lib.custom);

    // The first start after the damage removes nothing; with no list it makes one anew.
    gdtest::DriverSession s(lib.env());
    EXPECT_TRUE(s.call(1, "settings_get").contains("ok"));
    auto started = gdtest::tree_snapshot(lib.custom);
    if (!c.refused) started.erase("manifest.json");
    EXPECT_EQ(started, damaged);

    // With no vendor to ask, the status answers all the same: the user's sounds, or the word
    // that their list cannot be read in their place.
    auto shown = s.call(4, "sfx_status");
    ASSERT_TRUE(shown.contains("ok")) << shown.dump();
    auto added = s.call(2, "sfx_add_custom", {{"paths", {lib.source("Whoosh.wav")}}});
    if (c.refused) {
      EXPECT_EQ(shown["ok"]["customError"], unshown_list());
      EXPECT_EQ(own_clips(shown["ok"]), std::vector<std::string>{});
      EXPECT_EQ(added, (Json{{"id", 2}, {"err", unreadable_list(lib.list)}}));
      EXPECT_EQ(s.call(3, "sfx_remove_custom", {{"id", "my-boom"}}),
                (Json{{"id", 3}, {"err", unreadable_list(lib.list)}}));
      EXPECT_EQ(gdtest::tree_snapshot(lib.custom), damaged);  // no copy, no new list
    } else {
      EXPECT_FALSE(shown["ok"].contains("customError"));
      EXPECT_EQ(own_clips(shown["ok"]),
                (std::vector<std::string>{"my-boom|boom|my-boom.wav", "my-clap|clap|my-clap.ogg"}));
      // The new list names the new sound after the others.
      EXPECT_EQ(added, (Json{{"id", 2}, {"ok", 1}}));
      auto list = load_manifest(lib.custom);
      ASSERT_TRUE(list);
      ASSERT_EQ(list->files.size(), 3u);
      EXPECT_EQ(list->files[0], (Clip{"my-boom", "boom", "my-boom.wav", "Custom", 0,
                                      static_cast<std::uint64_t>(boom.size())}));
      EXPECT_EQ(list->files[2].id, "my-whoosh");
      EXPECT_EQ(gdtest::read_text(lib.custom / "my-whoosh.wav"),
                gdtest::read_text(lib.made / "Whoosh.wav"));
    }
    EXPECT_EQ(s.finish(), 0);
    const auto after = gdtest::tree_snapshot(lib.custom);

    // And the next start changes nothing.
    lib.restart();
    EXPECT_EQ(gdtest::tree_snapshot(lib.custom), after);
    EXPECT_EQ(gdtest::read_text(lib.custom / "my-boom.wav"), boom);
    EXPECT_EQ(gdtest::read_text(lib.custom / "my-clap.ogg"), clap);
  }
}

// A list lost while the application runs: the next import lists the sounds of the folder again
// beside its own, under their ids, so none is left unlisted for good, and none is listed twice.
TEST(SfxCustomDriver, AnImportAfterTheListWasLostListsTheEarlierSoundsAgain) {
  const Library lib;
  gdtest::DriverSession s(lib.env());
  EXPECT_EQ(
      s.call(1, "sfx_add_custom", {{"paths", {lib.source("Boom.wav"), lib.source("Boom.wav")}}}),
      (Json{{"id", 1}, {"ok", 2}}));
  fs::remove(lib.list);
  EXPECT_EQ(s.call(2, "sfx_add_custom", {{"paths", {lib.source("Boom.wav")}}}),
            (Json{{"id", 2}, {"ok", 1}}));
  auto status = s.call(3, "sfx_status");
  ASSERT_TRUE(status.contains("ok")) << status.dump();
  EXPECT_EQ(own_clips(status["ok"]),
            (std::vector<std::string>{"my-boom-2|boom 2|my-boom-2.wav", "my-boom|boom|my-boom.wav",
                                      "my-boom-3|Boom|my-boom-3.wav"}));
  EXPECT_EQ(s.finish(), 0);
}

// Imported sounds stay listed and in place across restarts, and the status offers them.
TEST(SfxCustomDriver, ImportedSoundsOutliveARestart) {
  const Library lib;
  {
    gdtest::DriverSession s(lib.env());
    EXPECT_EQ(
        s.call(1, "sfx_add_custom", {{"paths", {lib.source("Boom.wav"), lib.source("Boom.wav")}}}),
        (Json{{"id", 1}, {"ok", 2}}));
    EXPECT_EQ(s.finish(), 0);
  }
  const auto imported = gdtest::tree_snapshot(lib.custom);
  EXPECT_EQ(imported.size(), 3u);  // the list and the two sounds, nothing temporary
  lib.restart();
  EXPECT_EQ(gdtest::tree_snapshot(lib.custom), imported);

  gdtest::DriverSession s(lib.env());
  auto status = s.call(1, "sfx_status");
  ASSERT_TRUE(status.contains("ok")) << status.dump();
  std::vector<std::string> ids;
  for (const auto& clip : status["ok"]["clips"]) ids.push_back(clip["id"].get<std::string>());
  EXPECT_EQ(ids, (std::vector<std::string>{"my-boom", "my-boom-2"}));
}

// An import that would make the list larger than its reader takes is refused and changes
// nothing; one that makes it exactly as large as that is made, and the list reads after a
// restart.
TEST(SfxCustomDriver, AnImportStopsAtTheLargestListThatReadsBack) {
  const Library lib;
  gdtest::write_text(lib.made / "x.wav", "not audio");  // ffprobe finds no length: 0
  const Clip added{"my-x", "x", "my-x.wav", "Custom", 0, 9};
  const auto padded = [](std::size_t n) {
    return Clip{"my-big", std::string(n, 'n'), "my-big.wav", "Custom", 1, 1};
  };
  const std::size_t base = serialize_manifest({1, {padded(0), added}}).size();
  for (const bool fits : {true, false}) {
    SCOPED_TRACE(fits ? "fits exactly" : "one byte too many");
    fs::remove_all(lib.custom);
    fs::create_directories(lib.custom);
    gdtest::write_text(lib.custom / "my-big.wav", "b");
    const Manifest before{1, {padded(64'000'000 - base + (fits ? 0 : 1))}};
    ASSERT_TRUE(write_manifest(lib.custom, before));
    const auto old = gdtest::tree_snapshot(lib.custom);
    {
      gdtest::DriverSession s(lib.env());
      s.set_call_limit(std::chrono::minutes(2));
      auto answer = s.call(1, "sfx_add_custom", {{"paths", {(lib.made / "x.wav").string()}}});
      if (fits) {
        EXPECT_EQ(answer, (Json{{"id", 1}, {"ok", 1}}));
      } else {
        EXPECT_EQ(answer, (Json{{"id", 1},
                                {"err",
                                 "Could not add the sounds: the list of sounds would be "
                                 "larger than 64 MB, more than the application reads "
                                 "back."}}));
        EXPECT_TRUE(gdtest::tree_snapshot(lib.custom) == old);
      }
      EXPECT_EQ(s.finish(), 0);
    }
    lib.restart();
    auto list = load_manifest(lib.custom);
    ASSERT_TRUE(list);
    if (fits) {
      EXPECT_EQ(fs::file_size(lib.list), 64'000'000u);
      EXPECT_TRUE(*list == (Manifest{1, {before.files[0], added}}));
      EXPECT_EQ(gdtest::read_text(lib.custom / "my-x.wav"), "not audio");
    } else {
      EXPECT_TRUE(*list == before);
      EXPECT_FALSE(fs::exists(lib.custom / "my-x.wav"));
    }
  }
}

// Reads one line from a FIFO opened for reading without blocking, waiting at most `limit` for a
// writer to send it.
std::string read_line_from_fifo(int fd, std::chrono::milliseconds limit) {
  std::string line;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) line.append(buf, static_cast<size_t>(n));
  }
  return line;
}

// The application killed while it measures a sound it imports: the sound's copy is there under
// its temporary name only, beside the import's lock file, the list and the sounds before it are
// untouched, and the next start removes the two and nothing else.
TEST(SfxCustomDriver, AKilledImportLeavesOnlyATemporaryCopyThatTheNextStartRemoves) {
  const Library lib;
  {
    gdtest::DriverSession s(lib.env());
    EXPECT_EQ(s.call(1, "sfx_add_custom", {{"paths", {lib.source("Boom.wav")}}}),
              (Json{{"id", 1}, {"ok", 1}}));
    EXPECT_EQ(s.finish(), 0);
  }
  const auto before = gdtest::tree_snapshot(lib.custom);

  // An ffprobe that tells the test it runs, then waits until it is killed. The application
  // runs where that ffprobe stands in for the system's, and is killed once it measures.
  const fs::path fifo = lib.home / "probing";
  gdtest::write_script(lib.home / "ffprobe",
                       "#!/bin/sh\necho $$ > '" + fifo.string() + "'\nexec sleep 600\n");
  gdtest::make_fifo(fifo);
  const int code = sfxtest::with_fake_ffprobe(lib.home / "ffprobe", [&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 2;
    gdtest::DriverSession s(lib.env());
    s.send(1, "sfx_add_custom", {{"paths", {lib.source("Clap.ogg")}}});
    const std::string probe = read_line_from_fifo(fd, std::chrono::minutes(2));
    ::close(fd);
    if (probe.empty()) return 3;  // ffprobe never ran
    ::kill(s.pid(), SIGKILL);
    ::kill(std::stoi(probe), SIGKILL);
    return 0;
  });
  if (code == sfxtest::kNoNamespace) GTEST_SKIP() << "no private mount namespace here";
  ASSERT_EQ(code, 0);
  auto killed = gdtest::tree_snapshot(lib.custom);
  std::string copy, lock;
  for (const auto& [name, content] : killed)
    if (!before.count(name)) (name.ends_with(".lock") ? lock : copy) = name;
  EXPECT_EQ(killed.size(), before.size() + 2);
  EXPECT_EQ(copy.rfind(".incoming-", 0), 0u) << copy;
  EXPECT_EQ(lock.rfind(".incoming-", 0), 0u) << lock;
  EXPECT_EQ(killed[copy], gdtest::read_text(lib.made / "Clap.ogg"));

  lib.restart();
  EXPECT_EQ(gdtest::tree_snapshot(lib.custom), before);
}

// What a kill between writing the list and renaming the copy leaves: the list names a sound not
// there yet and the copy is under its temporary name. The status and the agent's tool pass over
// the missing name; the next start removes the copy and takes the name out of the list, so its
// id is free again.
TEST(SfxCustomDriver, AListedSoundThatNeverGotItsNameLeavesTheListAtTheNextStart) {
  const Library lib;
  {
    gdtest::DriverSession s(lib.env());
    EXPECT_EQ(s.call(1, "sfx_add_custom", {{"paths", {lib.source("Boom.wav")}}}),
              (Json{{"id", 1}, {"ok", 1}}));
    EXPECT_EQ(s.finish(), 0);
  }
  auto list = load_manifest(lib.custom);
  ASSERT_TRUE(list);
  const Manifest imported = *list;
  list->files.push_back(Clip{"my-clap", "Clap", "my-clap.ogg", "Custom", 0.3, 10});
  list->files.push_back(Clip{"my-snap", "Snap", "my-snap.ogg", "Custom", 0.3, 10});
  ASSERT_TRUE(write_manifest(lib.custom, *list));
  gdtest::write_text(lib.custom / ".incoming-0a1b2c3d4e5f6a7b-1.ogg",
                     gdtest::read_text(lib.made / "Clap.ogg"));
  // The application's own tool passes over the missing names, with no start in between.
  const std::string tool =
      std::string(GD_TEST_SOURCE_DIR) + "/../src/agents/tools/glimmerdeck-sfx.mjs";
  const std::string command =
      "GLIMMERDECK_SFX_CUSTOM_DIR='" + lib.custom.string() + "' node '" + tool + "' list 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string listed;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) listed.append(buf, n);
  EXPECT_EQ(::pclose(pipe), 0) << listed;
  EXPECT_EQ(listed, "my-boom\tCustom\t0.4s\tBoom\n");

  gdtest::DriverSession s(lib.env());
  auto status = s.call(1, "sfx_status");
  ASSERT_TRUE(status.contains("ok")) << status.dump();
  EXPECT_EQ(own_clips(status["ok"]), std::vector<std::string>{"my-boom|Boom|my-boom.wav"});
  EXPECT_FALSE(fs::exists(lib.custom / ".incoming-0a1b2c3d4e5f6a7b-1.ogg"));
  auto after_start = load_manifest(lib.custom);
  ASSERT_TRUE(after_start);
  EXPECT_EQ(*after_start, imported);

  // The id is free again: a new Clap takes it.
  EXPECT_EQ(s.call(2, "sfx_add_custom", {{"paths", {lib.source("Clap.ogg")}}}),
            (Json{{"id", 2}, {"ok", 1}}));
  EXPECT_TRUE(fs::exists(lib.custom / "my-clap.ogg"));
  EXPECT_EQ(s.finish(), 0);
}

// A start while another application holds the list's lock, as an import does between writing
// its list and naming its sounds: the start does not wait for the lock (its window shows at
// once) and leaves the list as it is, so a sound the import is about to name stays listed; a
// later start finds it named and keeps it.
TEST(SfxCustomDriver, AStartLeavesTheListToALaterStartWhileAnImportHoldsItsLock) {
  const Library lib;
  {
    gdtest::DriverSession s(lib.env());
    EXPECT_EQ(s.call(1, "sfx_add_custom", {{"paths", {lib.source("Boom.wav")}}}),
              (Json{{"id", 1}, {"ok", 1}}));
    EXPECT_EQ(s.finish(), 0);
  }
  auto list = load_manifest(lib.custom);
  ASSERT_TRUE(list);
  list->files.push_back(Clip{"my-clap", "Clap", "my-clap.ogg", "Custom", 0.3, 10});
  ASSERT_TRUE(write_manifest(lib.custom, *list));
  const auto before = gdtest::tree_snapshot(lib.custom);

  auto held = take_lock_file(lib.home.data() / "sfx-custom.lock", LOCK_EX);
  ASSERT_TRUE(held) << held.error();
  {
    gdtest::DriverSession s(lib.env());
    s.set_call_limit(std::chrono::seconds(30));
    EXPECT_TRUE(s.call(1, "settings_get").contains("ok"));
    EXPECT_EQ(s.finish(), 0);
  }
  EXPECT_EQ(gdtest::tree_snapshot(lib.custom), before);
  // The import names its sound, then lets go of the lock.
  gdtest::write_text(lib.custom / "my-clap.ogg", gdtest::read_text(lib.made / "Clap.ogg"));
  held->reset();
  lib.restart();
  auto after = load_manifest(lib.custom);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *list);
}

// Two applications on one data folder: the first imports sounds again and again and is stopped
// (SIGSTOP) while it holds the list's lock, between writing its list and naming its sounds.
// The second starts and answers at once; its import and removal wait no longer than their
// limit and then say that another window is busy, changing nothing. Once the first goes on,
// its import ends, the second's import and removal succeed, and every sound is listed and
// there.
TEST(SfxCustomDriver, AnApplicationStoppedInAnImportKeepsNoOtherWaiting) {
  const Library lib;
  {
    gdtest::DriverSession s(lib.env());
    EXPECT_EQ(s.call(1, "sfx_add_custom", {{"paths", {lib.source("Boom.wav")}}}),
              (Json{{"id", 1}, {"ok", 1}}));
    EXPECT_EQ(s.finish(), 0);
  }
  // An ffprobe that answers at once, so that the imports spend their time on the list.
  const fs::path tools = lib.home / "tools";
  fs::create_directories(tools);
  gdtest::write_script(tools / "ffprobe", "#!/bin/sh\necho 0.25\n");
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i) {
    const fs::path file = lib.made / ("s" + std::to_string(i) + ".wav");
    gdtest::write_text(file, "sound " + std::to_string(i));
    paths.push_back(file.string());
  }

  gdtest::DriverSession first(lib.env(), {"--fixed-tool-folders", tools.string()});
  first.set_call_limit(std::chrono::minutes(5));
  std::atomic<bool> stop_feeding = false;
  std::atomic<std::uint64_t> imported = 0;
  std::vector<std::string> failures;
  std::thread feeder([&] {
    for (int id = 1; !stop_feeding.load(); ++id) {
      Json reply;
      try {
        reply = first.call(id, "sfx_add_custom", {{"paths", paths}});
      } catch (const std::exception& e) {
        failures.push_back(e.what());
        break;
      }
      if (reply.contains("ok") && reply["ok"].is_number_unsigned())
        imported += reply["ok"].get<std::uint64_t>();
      else
        failures.push_back(reply.dump());
    }
  });
  const bool caught = gdtest::stop_while_holding(first.pid(), lib.home.data() / "sfx-custom.lock",
                                                 "WRITE", std::chrono::seconds(90));
  gdtest::ResumeAtEnd resume(first.pid());
  // However the test ends, the first application goes on and its feeder ends.
  const auto end_feeding = [&] {
    stop_feeding = true;
    resume.resume();
    if (feeder.joinable()) feeder.join();
  };
  ScopeGuard feeding_ends(end_feeding);
  ASSERT_TRUE(caught) << "the first application was never seen writing its list";

  const std::chrono::milliseconds busy_limit = kLockFileWaitLimit + std::chrono::seconds(60);
  gdtest::DriverSession second(lib.env());
  second.send(1, "settings_get");
  second.send(2, "sfx_add_custom", {{"paths", {lib.source("Clap.ogg")}}});
  second.send(3, "sfx_remove_custom", {{"id", "my-boom"}});
  second.send(4, "sfx_status");
  auto prompt = gdtest::replies(second, {1, 4}, std::chrono::seconds(30));
  EXPECT_TRUE(prompt[1].contains("ok"));
  EXPECT_TRUE(prompt[4].contains("ok"));
  auto busy = gdtest::replies(second, {2, 3}, busy_limit);
  EXPECT_EQ(busy[2], (Json{{"id", 2}, {"err", kCustomSoundsBusy}}));
  EXPECT_EQ(busy[3], (Json{{"id", 3}, {"err", kCustomSoundsBusy}}));
  EXPECT_TRUE(fs::exists(lib.custom / "my-boom.wav"));
  EXPECT_FALSE(fs::exists(lib.custom / "my-clap.ogg"));

  end_feeding();
  EXPECT_EQ(first.finish(), 0);
  EXPECT_EQ(failures, std::vector<std::string>{});
  second.set_call_limit(std::chrono::seconds(60));
  EXPECT_EQ(second.call(5, "sfx_add_custom", {{"paths", {lib.source("Clap.ogg")}}}),
            (Json{{"id", 5}, {"ok", 1}}));
  EXPECT_EQ(second.call(6, "sfx_remove_custom", {{"id", "my-boom"}}),
            (Json{{"id", 6}, {"ok", nullptr}}));
  EXPECT_EQ(second.finish(), 0);
  lib.restart();

  auto list = load_manifest(lib.custom);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->files.size(), imported.load() + 1);
  std::set<std::string> listed{"manifest.json"};
  for (const auto& clip : list->files) listed.insert(clip.file);
  EXPECT_TRUE(listed.count("my-clap.ogg"));
  EXPECT_FALSE(listed.count("my-boom.wav"));
  std::set<std::string> on_disk;
  for (const auto& name : sfxtest::entries(lib.custom)) on_disk.insert(name);
  EXPECT_EQ(on_disk, listed);
}

// What stands at the name of sfx-custom.lock and cannot be opened as a lock file: the import
// and the removal refuse with the sentence the projects give for theirs, nothing is changed,
// and a start leaves the folder as it is.
TEST(SfxCustomDriver, AnUnusableLockFileRefusesWithTheProjectsSentence) {
  const Library lib;
  {
    gdtest::DriverSession s(lib.env());
    EXPECT_EQ(s.call(1, "sfx_add_custom", {{"paths", {lib.source("Boom.wav")}}}),
              (Json{{"id", 1}, {"ok", 1}}));
    EXPECT_EQ(s.finish(), 0);
  }
  const fs::path lock = lib.home.data() / "sfx-custom.lock";
  fs::remove(lock);
  fs::create_directory(lock);
  gdtest::write_text(lib.custom / ".incoming-0a1b2c3d4e5f6a7b-1.ogg", "left by a kill");
  const auto before = gdtest::tree_snapshot(lib.custom);
  const std::string sentence =
      "The lock file sfx-custom.lock in Glimmerdeck's data folder cannot be opened, so nothing "
      "was changed. Move away what stands at that name, or make it yours to write, then try "
      "again.";
  gdtest::DriverSession s(lib.env());
  EXPECT_EQ(s.call(1, "sfx_add_custom", {{"paths", {lib.source("Clap.ogg")}}}),
            (Json{{"id", 1}, {"err", sentence}}));
  EXPECT_EQ(s.call(2, "sfx_remove_custom", {{"id", "my-boom"}}),
            (Json{{"id", 2}, {"err", sentence}}));
  EXPECT_EQ(s.finish(), 0);
  EXPECT_EQ(gdtest::tree_snapshot(lib.custom), before);
}

// An import of more files than the application may have open at once: every file is imported
// and listed, and the status offers them all.
TEST(SfxCustomDriver, AnImportOfMoreFilesThanTheOpenFileLimitImportsThemAll) {
  const Library lib;
  constexpr int kLimit = 24, kFiles = 40;
  gdtest::DriverSession s(lib.env());
  s.set_call_limit(std::chrono::minutes(5));
  ASSERT_TRUE(s.call(1, "settings_get").contains("ok"));
  const rlimit low{kLimit, kLimit};
  ASSERT_EQ(::prlimit(s.pid(), RLIMIT_NOFILE, &low, nullptr), 0);
  std::vector<std::string> paths(kFiles, lib.source("Clap.ogg"));
  EXPECT_EQ(s.call(2, "sfx_add_custom", {{"paths", paths}}), (Json{{"id", 2}, {"ok", kFiles}}));
  auto status = s.call(3, "sfx_status");
  ASSERT_TRUE(status.contains("ok")) << status.dump();
  const auto clips = own_clips(status["ok"]);
  ASSERT_EQ(clips.size(), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(clips[0], "my-clap|Clap|my-clap.ogg");
  EXPECT_EQ(clips[kFiles - 1], "my-clap-40|Clap|my-clap-40.ogg");
  EXPECT_EQ(s.finish(), 0);
  const auto names = sfxtest::entries(lib.custom);
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kFiles) + 1);  // the sounds and their list
  for (const auto& name : names) {
    if (name == "manifest.json") continue;
    EXPECT_EQ(gdtest::read_text(lib.custom / name), gdtest::read_text(lib.made / "Clap.ogg"));
  }
}

// Two applications on one data folder (two sessions of one user), each importing fifteen sounds
// at once, one call each, all sent before any answer: every import answered "ok" is listed,
// every sound file in the folder is listed, under ids all different, and nothing temporary is
// left behind.
TEST(SfxCustomDriver, TwoApplicationsImportingAtOnceLoseNoSound) {
  const Library lib;
  constexpr int kImports = 15;
  const char* sources[] = {"Boom.wav", "Clap.ogg", "Whoosh.wav"};
  gdtest::DriverSession first(lib.env()), second(lib.env());
  for (int i = 1; i <= kImports; ++i)
    for (auto* s : {&first, &second})
      s->send(i, "sfx_add_custom", {{"paths", {lib.source(sources[i % 3])}}});
  // The answers come in the order the imports end: every line is one.
  std::uint64_t answered_ok = 0;
  for (auto* s : {&first, &second}) {
    std::set<int> answered;
    while (answered.size() < kImports) {
      auto line = s->next_line(std::chrono::minutes(3));
      ASSERT_TRUE(line) << "imports answered: " << answered.size();
      auto answer = *parse_json(*line);
      EXPECT_EQ(answer["ok"], 1) << *line;
      answered.insert(answer["id"].get<int>());
      if (answer["ok"].is_number_unsigned()) answered_ok += answer["ok"].get<std::uint64_t>();
    }
    EXPECT_EQ(s->finish(), 0);
  }
  EXPECT_EQ(answered_ok, 2u * kImports);

  auto list = load_manifest(lib.custom);
  ASSERT_TRUE(list);
  std::set<std::string> ids, listed_files;
  for (const auto& clip : list->files) {
    ids.insert(clip.id);
    listed_files.insert(clip.file);
    EXPECT_EQ(
        gdtest::read_text(lib.custom / clip.file),
        gdtest::read_text(lib.made / (clip.name + (clip.file.ends_with(".ogg") ? ".ogg" : ".wav"))))
        << clip.file;
  }
  EXPECT_EQ(list->files.size(), answered_ok);
  EXPECT_EQ(ids.size(), list->files.size());
  std::set<std::string> on_disk;
  for (const auto& name : sfxtest::entries(lib.custom))
    if (name != "manifest.json") on_disk.insert(name);
  EXPECT_EQ(on_disk, listed_files);  // no copy, no temporary list, no unlisted sound
}

// A second start of the application while an import measures its sound (two sessions of one
// user): the start leaves that import's copy and lock file alone while it removes those of an
// import that was killed, and the import then ends with its sound listed; a start after it has
// ended finds nothing to remove.
TEST(SfxCustomDriver, AStartDuringAnImportLeavesItsCopyAlone) {
  const Library lib;
  // An ffprobe that tells the test it runs, then waits until the test lets it answer.
  const fs::path fifo = lib.home / "probing", go = lib.home / "go";
  gdtest::write_script(lib.home / "ffprobe", "#!/bin/sh\necho $$ > '" + fifo.string() +
                                                 "'\nwhile [ ! -e '" + go.string() +
                                                 "' ]; do sleep 0.05; done\necho 0.3\n");
  gdtest::make_fifo(fifo);
  const int code = sfxtest::with_fake_ffprobe(lib.home / "ffprobe", [&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 2;
    gdtest::DriverSession importing(lib.env());
    importing.send(1, "sfx_add_custom", {{"paths", {lib.source("Clap.ogg")}}});
    const std::string probe = read_line_from_fifo(fd, std::chrono::minutes(2));
    ::close(fd);
    if (probe.empty()) return 3;  // ffprobe never ran
    const auto hidden = [&] {
      std::vector<std::string> names;
      for (const auto& name : sfxtest::entries(lib.custom))
        if (name.rfind(".incoming-", 0) == 0) names.push_back(name);
      return names;
    };
    const auto copies = hidden();  // the copy and the import's lock file
    if (copies.size() != 2) return 4;
    // What a killed import left: its lock file, held by nobody now, and two copies.
    for (const char* name : {".incoming-00000000deadbeef.lock", ".incoming-00000000deadbeef-1.ogg",
                             ".incoming-00000000deadbeef-2.wav"})
      gdtest::write_text(lib.custom / name, "left");

    // A second start, which removes what imports that no longer run left: the killed import's
    // files go, the running one's stay.
    lib.restart();
    if (hidden() != copies) return 5;

    gdtest::write_text(go, "");
    if (importing.reply(1, std::chrono::minutes(2)) != Json{{"id", 1}, {"ok", 1}}) return 6;
    return importing.finish() == 0 ? 0 : 7;
  });
  if (code == sfxtest::kNoNamespace) GTEST_SKIP() << "no private mount namespace here";
  ASSERT_EQ(code, 0);

  auto list = load_manifest(lib.custom);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->files.size(), 1u);
  EXPECT_EQ(list->files[0].file, "my-clap.ogg");
  EXPECT_EQ(list->files[0].seconds, 0.3);
  EXPECT_EQ(gdtest::read_text(lib.custom / "my-clap.ogg"),
            gdtest::read_text(lib.made / "Clap.ogg"));
  const auto after = gdtest::tree_snapshot(lib.custom);
  EXPECT_EQ(after.size(), 2u);  // the list and the sound
  lib.restart();
  EXPECT_EQ(gdtest::tree_snapshot(lib.custom), after);
}

}  // namespace
}  // namespace gd
