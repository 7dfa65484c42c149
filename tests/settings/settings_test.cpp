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

// Each of the four settings, through the bridge: a value holding a NUL character is refused
// with the settings error and a value of another JSON type with the argument error, and neither
// changes the file or the settings in memory; a text outside the allowed set is saved as that
// setting's default, and the reply says so.
TEST(SettingsBridge, EachSettingWithANulAWrongTypeOrAnUnknownValue) {
  gdtest::PrivateHome home;
  auto data = home.data();
  gdtest::DriverSession s(home.env());
  const Settings chosen{"codex", "opus", "gpt-5", "draft"};
  const Json chosen_json = gd::settings_to_json(chosen);
  const std::string nul("\0", 1);
  const struct {
    const char* key;
    std::string with_nul;
    std::string unknown;
    std::string stored_default;
  } cases[] = {
      {"agent", "codex" + nul, "gpt", "claude"},
      {"claudeModel", "opus" + nul + "x", "opus 4", ""},
      {"codexModel", nul, "gpt/5", ""},
      {"renderQuality", "draft" + nul, "high", "looks"},
  };
  int id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_EQ(s.call(id++, "settings_set", Json{{"settings", chosen_json}})["ok"], chosen_json);
    const std::string saved = gdtest::read_text(data / "settings.json");
    auto with = [&](Json value) {
      Json settings = chosen_json;
      settings[c.key] = std::move(value);
      return settings;
    };
    // The same record as the array of its four values, in key order.
    auto as_array = [](const Json& settings) {
      return Json::array({settings["agent"], settings["claudeModel"], settings["codexModel"],
                          settings["renderQuality"]});
    };
    // Refused: nothing is written and the settings in memory stay.
    const struct {
      Json settings;
      std::string error;
    } refused[] = {
        {with(c.with_nul), gd::kSettingNulText},
        {as_array(with(c.with_nul)), gd::kSettingNulText},
        {with(5),
         "invalid args `settings` for command `settings_set`: invalid type: integer `5`, "
         "expected a string"},
        {with(nullptr),
         "invalid args `settings` for command `settings_set`: invalid type: null, expected a "
         "string"},
    };
    for (const auto& r : refused) {
      const Json reply = s.call(id, "settings_set", Json{{"settings", r.settings}});
      EXPECT_EQ(reply, Json({{"id", id}, {"err", r.error}})) << r.settings.dump();
      ++id;
      EXPECT_EQ(gdtest::read_text(data / "settings.json"), saved) << r.settings.dump();
      EXPECT_EQ(s.call(id++, "settings_get")["ok"], chosen_json) << r.settings.dump();
    }
    // A text outside the allowed set: saved as the default, as the reply shows.
    Json stored = chosen_json;
    stored[c.key] = c.stored_default;
    EXPECT_EQ(s.call(id++, "settings_set", Json{{"settings", with(c.unknown)}})["ok"], stored);
    EXPECT_EQ(s.call(id++, "settings_get")["ok"], stored);
    EXPECT_EQ(gdtest::read_text(data / "settings.json"),
              gd::settings_file_text(*gd::settings_from_json(stored)));
  }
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
