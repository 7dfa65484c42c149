// The sound-effects commands in the real application core, through the bridge driver: a pack of
// generated sounds from the fake vendor fills the library, the status lists every clip as on
// disk, and the agent's helper tool `glimmerdeck-sfx list` sees the same clips.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>

#include "sfx_support.h"

namespace gd {
namespace {

namespace fs = std::filesystem;

using gdtest::FakeVendor;

// Runs the agent's sound-effects tool as an agent would, with the library's two folders.
std::string run_sfx_tool(const fs::path& data, const std::string& args, int* status) {
  const std::string tool =
      std::string(GD_TEST_SOURCE_DIR) + "/../src/agents/tools/glimmerdeck-sfx.mjs";
  const std::string command = "GLIMMERDECK_SFX_DIR='" + (data / "sfx").string() +
                              "' GLIMMERDECK_SFX_CUSTOM_DIR='" + (data / "sfx-custom").string() +
                              "' node '" + tool + "' " + args + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  *status = ::pclose(pipe);
  return out;
}

TEST(SfxDriver, DownloadsThePackAndTheAgentSeesIt) {
  gdtest::TempDir tmp;
  const fs::path data = tmp / "xdg" / "app.glimmerdeck.desktop";
  const fs::path made = tmp / "made";
  fs::create_directories(made);

  // A small pack of generated sounds, served as the vendor serves it.
  FakeVendor vendor;
  Manifest pack{1, {}};
  const std::pair<const char*, double> tones[] = {
      {"whoosh-1.wav", 0.4}, {"boom-1.wav", 0.75}, {"riser-1.ogg", 1.5}};
  for (const auto& [file, seconds] : tones) {
    sfxtest::make_tone(made / file, seconds);
    const std::string id = fs::path(file).stem().string();
    pack.files.push_back(Clip{id, "Sound " + id, file, id == "riser-1" ? "Risers" : "Impacts",
                              seconds, fs::file_size(made / file)});
    vendor.answer("GET", std::string("/sfx/") + file, {.body = gdtest::read_text(made / file)});
  }
  vendor.answer("GET", "/sfx/manifest.json", {.body = serialize_manifest(pack)});
  sfxtest::make_tone(made / "My Clap.wav", 0.3);

  gdtest::DriverSession s({{"HOME", (tmp / "home").string()},
                           {"XDG_DATA_HOME", (tmp / "xdg").string()},
                           {"GLIMMERDECK_API_URL", vendor.url()}});

  auto before = s.call(1, "sfx_status");
  ASSERT_TRUE(before.contains("ok")) << before.dump();
  for (const auto& clip : before["ok"]["clips"]) EXPECT_FALSE(clip["downloaded"].get<bool>());

  s.send(2, "sfx_download", {{"onEvent", "__CHANNEL__:7"}});
  ASSERT_EQ(s.reply(2, std::chrono::minutes(1)), (Json{{"id", 2}, {"ok", nullptr}}));
  auto events = s.channel_events(7);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(dump_compact(events.back()), R"({"type":"done"})");
  EXPECT_EQ(gdtest::read_text(data / "sfx" / "manifest.json"), serialize_manifest(pack));

  auto after = s.call(3, "sfx_status");
  ASSERT_TRUE(after.contains("ok")) << after.dump();
  const Json& status = after["ok"];
  ASSERT_EQ(status["clips"].size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(status["clips"][i]["downloaded"].get<bool>());
    EXPECT_EQ(status["clips"][i]["path"], (data / "sfx" / tones[i].first).string());
  }
  EXPECT_EQ(status["folder"], (data / "sfx").string());
  EXPECT_EQ(status["baseUrl"], vendor.url() + "/sfx");
  EXPECT_EQ(status["downloadedBytes"], status["totalBytes"]);

  // One sound of the user's own, measured by ffprobe.
  auto added = s.call(4, "sfx_add_custom", {{"paths", {(made / "My Clap.wav").string()}}});
  EXPECT_EQ(added, (Json{{"id", 4}, {"ok", 1}}));

  int code = -1;
  auto listed = run_sfx_tool(data, "list", &code);
  EXPECT_EQ(code, 0) << listed;
  EXPECT_EQ(listed,
            "whoosh-1\tImpacts\t0.4s\tSound whoosh-1\n"
            "boom-1\tImpacts\t0.75s\tSound boom-1\n"
            "riser-1\tRisers\t1.5s\tSound riser-1\n"
            "my-my-clap\tCustom\t0.3s\tMy Clap\n");

  // Removing the user's sound and the pack empties the library for the agent again.
  EXPECT_EQ(s.call(5, "sfx_remove_custom", {{"id", "my-my-clap"}}),
            (Json{{"id", 5}, {"ok", nullptr}}));
  EXPECT_EQ(s.call(6, "sfx_remove"), (Json{{"id", 6}, {"ok", nullptr}}));
  EXPECT_FALSE(fs::exists(data / "sfx"));
  run_sfx_tool(data, "list", &code);
  EXPECT_EQ(WEXITSTATUS(code), 2);
  EXPECT_EQ(vendor.paths().size(),
            6u);  // two manifests for the status, one for the download, 3 clips
}

// The application killed while a clip downloads: its part file is left, and the next start
// removes it and nothing else; a download that fails leaves none in the first place.
TEST(SfxDriver, PartFilesOfDownloadsCutShortAreRemoved) {
  gdtest::TempDir tmp;
  const fs::path data = tmp / "xdg" / "app.glimmerdeck.desktop";
  const fs::path pack = data / "sfx";
  const std::map<std::string, std::optional<std::string>> env = {
      {"HOME", (tmp / "home").string()}, {"XDG_DATA_HOME", (tmp / "xdg").string()}};
  FakeVendor vendor;
  auto served = sfxtest::three_clips();
  served.serve(vendor);
  vendor.answer("GET", "/sfx/b.mp3", {.body = served.bodies[1], .stall_after = 30'000});
  auto with_vendor = env;
  with_vendor["GLIMMERDECK_API_URL"] = vendor.url();
  {
    gdtest::DriverSession s(with_vendor);
    s.send(1, "sfx_download", {{"onEvent", "__CHANNEL__:7"}});
    vendor.wait_for_stall();
    ::kill(s.pid(), SIGKILL);
  }
  vendor.release();
  EXPECT_EQ(sfxtest::entries(pack), (std::vector<std::string>{"a.wav", "b.mp3.part"}));
  {
    gdtest::DriverSession s(env);
    EXPECT_TRUE(s.call(1, "settings_get").contains("ok"));
    EXPECT_EQ(s.finish(), 0);
  }
  EXPECT_EQ(sfxtest::entries(pack), std::vector<std::string>{"a.wav"});
  EXPECT_EQ(gdtest::read_text(pack / "a.wav"), served.bodies[0]);

  // A clip the vendor does not have: the download fails and takes its part file with it.
  vendor.answer("GET", "/sfx/b.mp3", {.status = 404});
  gdtest::DriverSession s(with_vendor);
  s.send(2, "sfx_download", {{"onEvent", "__CHANNEL__:8"}});
  ASSERT_EQ(s.reply(2, std::chrono::minutes(1)), (Json{{"id", 2}, {"ok", nullptr}}));
  EXPECT_EQ(
      dump_compact(s.channel_events(8).back()),
      R"({"type":"failed","message":"Could not download Clip boom-1. Check your connection and try again."})");
  EXPECT_EQ(sfxtest::entries(pack), std::vector<std::string>{"a.wav"});
}

TEST(SfxDriver, PackFolderCommandsAndArguments) {
  gdtest::TempDir tmp;
  const fs::path data = tmp / "xdg" / "app.glimmerdeck.desktop";
  fs::create_directories(data);
  gdtest::DriverSession s({{"HOME", (tmp / "home").string()},
                           {"XDG_DATA_HOME", (tmp / "xdg").string()},
                           {"GLIMMERDECK_API_URL", "http://127.0.0.1:9"}});

  // No pack folder: nothing to delete, nothing created.
  EXPECT_EQ(s.call(1, "sfx_remove"), (Json{{"id", 1}, {"ok", nullptr}}));
  EXPECT_FALSE(fs::exists(data / "sfx"));
  // Reveal creates the folder and hands it to the file manager.
  EXPECT_EQ(s.call(2, "sfx_reveal"), (Json{{"id", 2}, {"ok", nullptr}}));
  EXPECT_TRUE(fs::is_directory(data / "sfx"));
  bool opened = false;
  for (const auto& line : s.lines())
    if (line == dump_compact(Json{{"shell", "open_path"}, {"path", (data / "sfx").string()}}))
      opened = true;
  EXPECT_TRUE(opened);

  // A link to a folder: only the link goes.
  fs::remove(data / "sfx");
  fs::create_directories(tmp / "elsewhere");
  gdtest::write_text(tmp / "elsewhere" / "keep.wav", "x");
  fs::create_directory_symlink(tmp / "elsewhere", data / "sfx");
  EXPECT_EQ(s.call(3, "sfx_remove"), (Json{{"id", 3}, {"ok", nullptr}}));
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / "sfx")));
  EXPECT_TRUE(fs::exists(tmp / "elsewhere" / "keep.wav"));

  // A file where the folder goes.
  gdtest::write_text(data / "sfx", "file");
  EXPECT_EQ(s.call(4, "sfx_remove"),
            (Json{{"id", 4},
                  {"err", "Could not delete " + (data / "sfx").string() + ": Not a directory"}}));
  EXPECT_EQ(s.call(5, "sfx_reveal"), (Json{{"id", 5}, {"err", "Not a directory"}}));

  // Nothing online and nothing on disk.
  EXPECT_EQ(
      s.call(6, "sfx_status"),
      (Json{{"id", 6}, {"err", "Could not reach glimmerdeck.app to load the sound effects."}}));
  EXPECT_EQ(s.call(7, "sfx_cancel"), (Json{{"id", 7}, {"ok", nullptr}}));
  EXPECT_EQ(s.call(8, "sfx_remove_custom", {{"id", "my-x"}}),
            (Json{{"id", 8}, {"err", "There are no custom sound effects."}}));

  // Argument errors are the bridge's.
  auto no_channel = s.call(9, "sfx_download");
  EXPECT_EQ(no_channel["err"],
            "invalid args `onEvent` for command `sfx_download`: command sfx_download missing "
            "required key onEvent");
  auto not_a_list = s.call(10, "sfx_add_custom", {{"paths", "x.wav"}});
  EXPECT_TRUE(not_a_list.contains("err")) << not_a_list.dump();
  auto no_id = s.call(11, "sfx_remove_custom");
  EXPECT_TRUE(no_id.contains("err")) << no_id.dump();
}

}  // namespace
}  // namespace gd
