// Settings: reading, cleaning, the file's exact bytes, and saving through the bridge.
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <random>
#include <set>
#include <thread>

#include "support/test_support.h"

using gd::Json;
using gd::Settings;

namespace {

TEST(Settings, SanitizeTable) {
  const std::string eighty(80, 'a');
  struct Case {
    Settings in;
    Settings out;
  } cases[] = {
      {{"codex", "", "", "draft"}, {"codex", "", "", "draft"}},
      {{"Claude", "", "", "looks"}, {"claude", "", "", "looks"}},
      {{"gpt", "", "", "high"}, {"claude", "", "", "looks"}},
      {{"claude", eighty, "", "delivery"}, {"claude", eighty, "", "delivery"}},
      {{"claude", eighty + "a", "", "looks"}, {"claude", "", "", "looks"}},
      {{"claude", "opus 4", "gpt/5", "looks"}, {"claude", "", "", "looks"}},
      {{"claude", "claude-opus-4.1[1m]_x", "o3:mini", "looks"},
       {"claude", "claude-opus-4.1[1m]_x", "", "looks"}},
      {{"claude", "mod\xC3\xA9le", "gpt-5.1-codex", "looks"},
       {"claude", "", "gpt-5.1-codex", "looks"}},
  };
  for (const auto& c : cases) EXPECT_EQ(gd::sanitize_settings(c.in), c.out) << c.in.claudeModel;
}

TEST(Settings, ReadTable) {
  struct Case {
    const char* json;
    const char* error;  // nullptr: reads as `expect`
    Settings expect;
  } cases[] = {
      {R"({"agent":"codex"})", nullptr, {"codex", "", "", "looks"}},
      {R"({"renderQuality":"draft","other":5})", nullptr, {"claude", "", "", "draft"}},
      {R"(["codex","a"])", nullptr, {"codex", "a", "", "looks"}},
      {R"([])", nullptr, {}},
      {R"({"claudeModel":null})", "invalid type: null, expected a string", {}},
      {R"({"agent":5})", "invalid type: integer `5`, expected a string", {}},
      {R"("codex")", "invalid type: string \"codex\", expected struct Settings", {}},
      {R"(["a","b","c","d","e"])",
       "invalid length 5, expected struct Settings with 4 elements",
       {}},
      {R"([1])", "invalid type: integer `1`, expected a string", {}},
  };
  for (const auto& c : cases) {
    auto read = gd::settings_from_json(Json::parse(c.json));
    if (c.error) {
      ASSERT_FALSE(read) << c.json;
      EXPECT_EQ(read.error(), c.error);
    } else {
      ASSERT_TRUE(read) << c.json << ": " << read.error();
      EXPECT_EQ(*read, c.expect) << c.json;
    }
  }
}

TEST(Settings, FileLayoutIsSixLinesWithoutFinalNewline) {
  EXPECT_EQ(gd::settings_file_text({"codex", "a\"b", "", "draft"}),
            "{\n  \"agent\": \"codex\",\n  \"claudeModel\": \"a\\\"b\",\n  \"codexModel\": \"\",\n"
            "  \"renderQuality\": \"draft\"\n}");
}

TEST(Settings, LoadFileTable) {
  gdtest::TempDir dir;
  struct Case {
    const char* text;  // nullptr: no file
    Settings expect;
  } cases[] = {
      {nullptr, {}},
      {"{\"agent\":\"codex\"}\n  \n", {"codex", "", "", "looks"}},
      {"{\"agent\":\"codex\"}\nmore text", {}},
      {"{\"agent\":\"codex\",\"agent\":\"codex\"}", {}},
      {"\xEF\xBB\xBF{\"agent\":\"codex\"}", {}},
      {"{\"agent\":\"codex\",\"renderQuality\":\"ultra\"}", {"codex", "", "", "looks"}},
      {"{\"agent\":null}", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    auto path = dir / "settings.json";
    std::filesystem::remove(path);
    if (c.text) gdtest::write_text(path, c.text);
    EXPECT_EQ(gd::load_settings_file(path), c.expect) << (c.text ? c.text : "(none)");
    if (c.text) {
      EXPECT_EQ(gdtest::read_text(path), c.text) << "the file must stay as it was";
    }
  }
}

TEST(Settings, SaveFailureKeepsMemory) {
  gdtest::TempDir dir;
  gdtest::write_text(dir / "blocker", "a file where a folder should be");
  gd::SettingsStore store(dir / "blocker" / "settings.json", gd::default_settings());
  auto saved = store.save({"codex", "", "", "draft"});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Could not save settings: Not a directory");
  EXPECT_EQ(store.snapshot(), gd::default_settings());
}

// Through the real bridge: defaults at first start, a save, the file, and a failed save.
TEST(SettingsBridge, GetSetAndFile) {
  gdtest::PrivateHome home;
  auto data = home.data();
  {
    gdtest::DriverSession s(home.env());
    s.send(1, "settings_get");
    EXPECT_EQ(
        s.reply_text(1),
        R"({"id":1,"ok":{"agent":"claude","claudeModel":"","codexModel":"","renderQuality":"looks"}})");
    EXPECT_FALSE(std::filesystem::exists(data / "settings.json"));
    s.send(2, "settings_set",
           Json::parse(R"({"settings":{"agent":"codex","claudeModel":"opus 4","locale":"x"}})"));
    EXPECT_EQ(
        s.reply_text(2),
        R"({"id":2,"ok":{"agent":"codex","claudeModel":"","codexModel":"","renderQuality":"looks"}})");
    EXPECT_EQ(gdtest::read_text(data / "settings.json"),
              gd::settings_file_text({"codex", "", "", "looks"}));
    EXPECT_EQ(s.call(3, "settings_set", Json::parse(R"({"settings":{"claudeModel":null}})"))["err"],
              "invalid args `settings` for command `settings_set`: invalid type: null, expected a "
              "string");
    EXPECT_EQ(s.call(4, "settings_get")["ok"]["agent"], "codex");
    EXPECT_EQ(s.finish(), 0);
  }
  // A later start reads the saved file.
  gdtest::DriverSession again(home.env());
  EXPECT_EQ(again.call(1, "settings_get")["ok"]["agent"], "codex");
}

// A model name holding a NUL character is answered with an error, through the bridge, and
// neither the file nor the settings in memory change; the other names are saved as before.
TEST(SettingsBridge, AModelNameWithANulCharacterIsRefused) {
  gdtest::PrivateHome home;
  auto data = home.data();
  gdtest::DriverSession s(home.env());
  ASSERT_TRUE(
      s.call(1, "settings_set", Json{{"settings", {{"agent", "codex"}, {"codexModel", "gpt-5"}}}})
          .contains("ok"));
  const std::string saved = gdtest::read_text(data / "settings.json");
  const std::string nul("\0", 1);
  int id = 2;
  for (const Json& settings : {Json{{"claudeModel", "opus" + nul + "x"}}, Json{{"codexModel", nul}},
                               Json{{"agent", "codex"}, {"codexModel", "gpt-5" + nul}},
                               Json::array({"claude", "", "o3" + nul + "mini"})}) {
    const Json reply = s.call(id++, "settings_set", Json{{"settings", settings}});
    EXPECT_EQ(reply, Json({{"id", id - 1}, {"err", gd::kModelNameNulText}})) << settings.dump();
    EXPECT_EQ(gdtest::read_text(data / "settings.json"), saved) << settings.dump();
    EXPECT_EQ(s.call(id++, "settings_get")["ok"], Json({{"agent", "codex"},
                                                        {"claudeModel", ""},
                                                        {"codexModel", "gpt-5"},
                                                        {"renderQuality", "looks"}}));
  }
  // Any other character outside the allowed set is still cleaned away without an error.
  EXPECT_EQ(s.call(id++, "settings_set", Json{{"settings", {{"codexModel", "gpt 5"}}}})["ok"],
            Json({{"agent", "claude"},
                  {"claudeModel", ""},
                  {"codexModel", ""},
                  {"renderQuality", "looks"}}));
  EXPECT_EQ(s.finish(), 0);
}

// The longest values the settings take (80-character model names) and values past them: what a
// save keeps is what the next start reads back, well within its 64 kB limit.
TEST(SettingsBridge, TheLongestSettingsReadBackAfterARestart) {
  const std::string longest(80, 'm');
  struct Case {
    std::string model;
    std::string kept;
  };
  for (const Case& c : {Case{longest.substr(1), longest.substr(1)}, Case{longest, longest},
                        Case{longest + "m", ""}, Case{std::string(70'000, 'm'), ""}}) {
    SCOPED_TRACE(c.model.size());
    gdtest::PrivateHome home;
    {
      gdtest::DriverSession s(home.env());
      const Json saved = s.call(1, "settings_set",
                                Json{{"settings",
                                      {{"agent", "codex"},
                                       {"claudeModel", c.model},
                                       {"codexModel", c.model},
                                       {"renderQuality", "delivery"}}}})["ok"];
      EXPECT_EQ(saved["claudeModel"], c.kept);
      EXPECT_EQ(s.finish(), 0);
    }
    EXPECT_LE(std::filesystem::file_size(home.data() / "settings.json"), gd::kMaxSettingsBytes);
    gdtest::DriverSession again(home.env());
    EXPECT_EQ(again.call(1, "settings_get")["ok"],
              gd::settings_to_json({"codex", c.kept, c.kept, "delivery"}));
  }
}

TEST(SettingsBridge, WriteFailureReported) {
  gdtest::PrivateHome home;
  auto data = home.data();
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(data / "settings.json");  // a folder where the file goes
  gdtest::DriverSession s(home.env());
  auto r = s.call(1, "settings_set", Json::parse(R"({"settings":{"agent":"codex"}})"));
  EXPECT_EQ(r["err"], "Could not save settings: Is a directory");
  EXPECT_EQ(s.call(2, "settings_get")["ok"]["agent"], "claude");
}

// The application killed with SIGKILL at random moments of a burst of saves, 200 times:
// settings.json always holds whole settings, the ones before the burst or ones it saved, and
// the next start reads them.
TEST(SettingsBridge, SaveKilledAtRandomMomentsKeepsOldOrNewSettings) {
  gdtest::PrivateHome home;
  const auto data = home.data();
  std::filesystem::create_directories(data);
  const auto env = home.env();
  const Settings first{"codex", "first-model", "", "draft"};
  const Settings burst[] = {{"claude", "opus", "gpt-5", "delivery"},
                            {"codex", "", "gpt-5.1-codex", "looks"}};
  const std::set<std::string> whole{gd::settings_file_text(first), gd::settings_file_text(burst[0]),
                                    gd::settings_file_text(burst[1])};
  gdtest::write_text(data / "settings.json", gd::settings_file_text(first));

  std::mt19937 random(20260117);
  std::string last;
  for (int kill = 0; kill < 200; ++kill) {
    gdtest::DriverSession s(env);
    for (int n = 0; n < 40; ++n)
      s.send(n + 1, "settings_set", Json{{"settings", gd::settings_to_json(burst[n % 2])}});
    // The saves have begun once the first is answered; the kill comes a random moment later.
    ASSERT_TRUE(s.reply(1).contains("ok"));
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    ::kill(s.pid(), SIGKILL);
    s.finish();
    last = gdtest::read_text(data / "settings.json");
    ASSERT_TRUE(whole.count(last)) << "after kill " << kill << ": \"" << last << "\"";
  }
  gdtest::DriverSession again(env);
  EXPECT_EQ(gd::settings_file_text(*gd::settings_from_json(again.call(1, "settings_get")["ok"])),
            last);
}

// A FIFO or a huge file in place of settings.json: the start neither waits nor reads it, uses
// the defaults, and says why on standard error.
TEST(SettingsBridge, FifoOrHugeFileAtStartIsNotRead) {
  gdtest::PrivateHome home;
  const auto data = home.data();
  const auto file = data / "settings.json";
  std::filesystem::create_directories(data);
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string said;
  } cases[] = {
      {"FIFO", [&] { gdtest::make_fifo(file); }, "the file is not a regular file"},
      {"huge",
       [&] { gdtest::write_text(file, "{\"agent\":\"codex\"" + std::string(70'000, ' ') + "}"); },
       "the file is larger than 64 kB"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(file);
    c.plant();
    gdtest::DriverSession s(home.env(), {}, home / "stderr.txt");
    EXPECT_EQ(s.call(1, "settings_get")["ok"], gd::settings_to_json(gd::default_settings()))
        << c.name;
    EXPECT_EQ(s.finish(), 0);
    EXPECT_EQ(gdtest::read_text(home / "stderr.txt"), "Glimmerdeck: " + file.string() +
                                                          " was not read: " + c.said +
                                                          ". The default settings are used.\n")
        << c.name;
  }
}

}  // namespace
