// The application's stored files damaged and huge, met through the bridge: an 80 MB file of
// many small values in place of project.json, chat.json, settings.json or account.json is
// refused before it is read, with a clear message, and a damaged chat.json just under its limit
// costs memory of the order of its size. Memory is the driver process's peak, compared with a
// driver that does the same commands on sound files in the same run.
#include <gtest/gtest.h>

#include <functional>

#include "core/files.h"
#include "core/json.h"
#include "projects/chat.h"
#include "projects/projects.h"
#include "settings/settings.h"
#include "support/test_support.h"

using gd::Json;
namespace fs = std::filesystem;

namespace {

constexpr long kMiB = 1024;  // in KiB, as the peak is counted

using gdtest::kSanitized;

// `bytes` of JSON text that is many small values and never ends: "[0,0,0,…".
std::string many_small_values(size_t bytes) {
  std::string text = "[";
  text.reserve(bytes);
  while (text.size() + 2 <= bytes) text += "0,";
  return text;
}

// One object of `bytes` with as many short keys as fit, left open: "[{"k0":0,"k1":0,…".
std::string many_keys(size_t bytes) {
  std::string text = "[{";
  text.reserve(bytes + 32);
  for (size_t k = 0; text.size() + 24 <= bytes; ++k) {
    if (k > 0) text += ',';
    text += "\"k" + std::to_string(k) + "\":0";
  }
  return text;
}

class StoredFiles : public ::testing::Test {
 protected:
  fs::path data() const { return home.data(); }
  fs::path project() const { return home.root() / kId; }
  fs::path meta_file() const { return project() / gd::kProjectMetaFile; }
  fs::path chat_file() const { return project() / gd::kChatFile; }

  // Sound files: one project with a short chat, settings and an account.
  void write_sound_files() {
    fs::create_directories(project() / ".glimmerdeck");
    gdtest::write_text(meta_file(),
                       gd::project_meta_file_text({kId, "Cats", 1, 2, "claude", {}, {}}));
    gdtest::write_text(chat_file(),
                       gd::chat_file_text({gd::ChatEntry{"a", "user", "hi", {}, {}, 1}}));
    gdtest::write_text(data() / "settings.json",
                       gd::settings_file_text({"codex", "", "", "draft"}));
    gdtest::write_text(data() / "account.json",
                       Json{{"apiKey", "gd_" + std::string(43, 'k')}, {"email", nullptr}}.dump());
  }

  struct Run {
    Json list, load, settings, account;
    std::string stderr_text;
    long peak_kib = 0;
  };

  // A fresh driver lists the projects, loads the project and reads the settings, then ends.
  Run run() {
    Run r;
    gdtest::DriverSession s(home.env(), {}, home.path() / "stderr.txt");
    r.list = s.call(1, "projects_list");
    r.load = s.call(2, "project_load", {{"id", kId}});
    r.settings = s.call(3, "settings_get");
    r.account = s.call(4, "account_status");
    EXPECT_EQ(s.finish(&r.peak_kib), 0);
    r.stderr_text = gdtest::read_text(home.path() / "stderr.txt");
    return r;
  }

  static constexpr const char* kId = "0a0b0c0d-0000-4000-8000-00000000000e";
  gdtest::PrivateHome home;
};

TEST_F(StoredFiles, HugeDamagedFilesAreRefusedUnread) {
  write_sound_files();
  const Run sound = run();
  ASSERT_EQ(sound.list["ok"].size(), 1u) << sound.list.dump();
  ASSERT_TRUE(sound.load.contains("ok")) << sound.load.dump();
  ASSERT_EQ(sound.settings["ok"]["agent"], "codex");
  ASSERT_EQ(sound.account["ok"]["connected"], true) << sound.account.dump();

  const std::string huge = many_small_values(80'000'000);
  const Json defaults = gd::settings_to_json(gd::default_settings());
  struct Case {
    const char* name;
    std::function<fs::path()> file;
    std::function<void(const Run&)> check;
  } cases[] = {
      {"project.json", [&] { return meta_file(); },
       [&](const Run& r) {
         EXPECT_EQ(r.list["ok"], Json::array());
         EXPECT_EQ(r.load["err"],
                   "Could not read " + meta_file().string() + ": the file is larger than 16 MB");
       }},
      {"chat.json", [&] { return chat_file(); },
       [&](const Run& r) {
         EXPECT_EQ(r.list["ok"].size(), 1u);
         EXPECT_EQ(r.load["err"], "Could not read " + chat_file().string() +
                                      ": the file is larger than " +
                                      gd::byte_size_text(gd::kMaxChatBytes));
       }},
      {"settings.json", [&] { return data() / "settings.json"; },
       [&](const Run& r) {
         EXPECT_EQ(r.settings["ok"], defaults);
         EXPECT_EQ(r.stderr_text, "Glimmerdeck: " + (data() / "settings.json").string() +
                                      " was not read: the file is larger than 64 kB. The default "
                                      "settings are used.\n");
       }},
      {"account.json", [&] { return data() / "account.json"; },
       [&](const Run& r) {
         EXPECT_TRUE(r.load.contains("ok"));
         EXPECT_EQ(r.account["ok"]["connected"], false) << r.account.dump();
         EXPECT_EQ(r.stderr_text, "Glimmerdeck: " + (data() / "account.json").string() +
                                      " was not read: the file is larger than 16 kB. No account "
                                      "is connected.\n");
       }},
  };
  for (const auto& c : cases) {
    write_sound_files();
    gdtest::write_text(c.file(), huge);
    const Run r = run();
    c.check(r);
    // The file was never read: the peak is the sound run's, give or take a few pages.
    EXPECT_LT(r.peak_kib, sound.peak_kib + 8 * kMiB)
        << c.name << ": " << r.peak_kib << " KiB against " << sound.peak_kib << " KiB";
  }
}

TEST_F(StoredFiles, DamagedChatUnderItsLimitCostsMemoryOfTheOrderOfItsSize) {
  write_sound_files();
  const Run sound = run();
  // Under the sanitizers (where the memory is not judged, below) a smaller file still shows
  // the message; the whole size takes longer than a reply may to parse there.
  const size_t bytes = kSanitized ? 1'000'000 : gd::kMaxChatBytes - 1000;
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"many small values", many_small_values(bytes)},
      {"one object of many keys", many_keys(bytes)},
  };
  for (const auto& c : cases) {
    gdtest::write_text(chat_file(), c.text);
    const Run r = run();
    const std::string message = r.load["err"];
    EXPECT_EQ(message.rfind(chat_file().string() + " is damaged: EOF while parsing", 0), 0u)
        << c.name << ": " << message;
    // Under the sanitizers every allocation carries guard zones and freed memory is held back,
    // so the peak says nothing about the parser there.
    if (kSanitized) continue;
    const long size_kib = static_cast<long>(c.text.size() / 1024);
    EXPECT_LT(r.peak_kib - sound.peak_kib, 4 * size_kib)
        << c.name << ": " << r.peak_kib << " KiB against " << sound.peak_kib << " KiB for a "
        << size_kib << " KiB file";
  }
}

}  // namespace
