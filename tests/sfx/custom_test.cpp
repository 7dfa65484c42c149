// Custom sounds: the naming rules with their collisions, ffprobe's seconds on real audio, what an
// import skips, removal, failures made without permission bits, and overlapping rewrites.
#include <gtest/gtest.h>

#include <thread>

#include "sfx/sfx_custom.h"
#include "sfx_support.h"

namespace gd {
namespace {

namespace fs = std::filesystem;

using sfxtest::clip;
using sfxtest::entries;

struct CustomWorld {
  gdtest::TempDir tmp;
  fs::path data = tmp / "data";
  fs::path custom = data / "sfx-custom";
  fs::path sources = tmp / "from";

  CustomWorld() {
    fs::create_directories(data);
    fs::create_directories(sources);
  }
  // A source file with some text in it (ffprobe finds no audio there).
  std::string source(const std::string& name, const std::string& text = "not audio") {
    gdtest::write_text(sources / name, text);
    return (sources / name).string();
  }
  Manifest manifest() const {
    auto m = load_manifest(custom);
    EXPECT_TRUE(m) << "the custom manifest is unreadable";
    return m.value_or(Manifest{});
  }
};

TEST(SfxCustom, NamingTable) {
  CustomWorld w;
  struct Row {
    std::string source, id, file, name;
  };
  const std::string seventy(70, 'q');
  const std::string fifty_nine(59, 'r');
  const Row rows[] = {
      {"Boom Bang!.WAV", "my-boom-bang", "my-boom-bang.wav", "Boom Bang!"},
      {"--_.mp3", "my-sound", "my-sound.mp3", "Sound"},
      {"a_b-c.ogg", "my-a-b-c", "my-a-b-c.ogg", "a b c"},
      {"x__y.mp3", "my-x-y", "my-x-y.mp3", "x  y"},
      {"\xc3\x9c"
       "ber Laut.aiff",
       "my-ber-laut", "my-ber-laut.aiff",
       "\xc3\x9c"
       "ber Laut"},
      {"Take.2.WAV", "my-take-2", "my-take-2.wav", "Take.2"},
      // U+0130 lower-cases to 'i' and a combining dot; the Kelvin sign U+212A to 'k'.
      {"\xc4\xb0"
       "\xe2\x84\xaa"
       "ON.flac",
       "my-i-kon", "my-i-kon.flac",
       "\xc4\xb0"
       "\xe2\x84\xaa"
       "ON"},
      {" _Drum_ .M4A", "my-drum", "my-drum.m4a", "Drum"},
      {seventy + ".aac", "my-" + std::string(60, 'q'), "my-" + std::string(60, 'q') + ".aac",
       seventy},
      {fifty_nine + " more.aif", "my-" + fifty_nine + "-", "my-" + fifty_nine + "-.aif",
       fifty_nine + " more"},
  };
  std::vector<std::string> paths;
  for (const auto& r : rows) paths.push_back(w.source(r.source));
  auto added = sfx_add_custom(w.data, paths);
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, std::size(rows));

  auto listed = w.manifest();
  EXPECT_EQ(listed.version, 1u);
  ASSERT_EQ(listed.files.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& c = listed.files[i];
    SCOPED_TRACE(rows[i].source);
    EXPECT_EQ(c.id, rows[i].id);
    EXPECT_EQ(c.file, rows[i].file);
    EXPECT_EQ(c.name, rows[i].name);
    EXPECT_EQ(c.category, "Custom");
    EXPECT_EQ(c.seconds, 0.0);  // ffprobe finds no audio in these
    EXPECT_EQ(c.bytes, 9u);
    EXPECT_TRUE(is_safe_file_name(c.file));
    EXPECT_EQ(gdtest::read_text(w.custom / c.file), "not audio");
  }
}

TEST(SfxCustom, IdsThatAreTakenGetANumber) {
  CustomWorld w;
  const std::string x = w.source("x.wav");
  // The same path twice in one call.
  ASSERT_EQ(*sfx_add_custom(w.data, {x, x}), 2u);
  // Listed ids count, and the numbers go on.
  ASSERT_EQ(*sfx_add_custom(w.data, {x}), 1u);
  // A pack clip's id counts too.
  fs::create_directories(w.data / "sfx");
  ASSERT_TRUE(write_manifest(w.data / "sfx", {1, {clip("my-y", "y.wav", 1)}}));
  ASSERT_EQ(*sfx_add_custom(w.data, {w.source("y.wav")}), 1u);
  // A sound the list does not name is listed again under its own id, named after its file,
  // before the new ones take theirs.
  gdtest::write_text(w.custom / "my-z.wav", "left over");
  ASSERT_EQ(*sfx_add_custom(w.data, {w.source("z.wav"), w.source("z.mp3")}), 2u);

  std::vector<std::string> ids, files;
  for (const auto& c : w.manifest().files) {
    ids.push_back(c.id);
    files.push_back(c.file);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"my-x", "my-x-2", "my-x-3", "my-y-2", "my-z", "my-z-2",
                                           "my-z-3"}));
  EXPECT_EQ(files, (std::vector<std::string>{"my-x.wav", "my-x-2.wav", "my-x-3.wav", "my-y-2.wav",
                                             "my-z.wav", "my-z-2.wav", "my-z-3.mp3"}));
  EXPECT_EQ(w.manifest().files[4], (Clip{"my-z", "z", "my-z.wav", "Custom", 0, 9}));
  EXPECT_EQ(gdtest::read_text(w.custom / "my-z.wav"), "left over");
}

TEST(SfxCustom, PathsThatAreNotAudioFilesAreSkipped) {
  CustomWorld w;
  fs::create_directories(w.sources / "folder.wav");
  const std::vector<std::string> paths = {w.source("noext"),
                                          w.source(".wav"),
                                          w.source("a.wma"),
                                          w.source("b.opus"),
                                          w.source("c.m4b"),
                                          w.source("d."),
                                          (w.sources / "folder.wav").string(),
                                          (w.sources / "missing.wav").string(),
                                          ""};
  auto added = sfx_add_custom(w.data, paths);
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, 0u);
  // The manifest is written all the same, and nothing else is left in the folder.
  EXPECT_EQ(gdtest::read_text(w.custom / "manifest.json"), serialize_manifest({1, {}}));
  EXPECT_EQ(entries(w.custom), std::vector<std::string>{"manifest.json"});
  EXPECT_EQ(*sfx_add_custom(w.data, {}), 0u);
}

TEST(SfxCustom, SecondsComeFromFfprobeOnTheCopy) {
  CustomWorld w;
  sfxtest::make_tone(w.sources / "tone.wav", 1.234);
  sfxtest::make_tone(w.sources / "short.ogg", 0.5);
  const std::string note = w.source("note.wav", "just some text");
  auto added = sfx_add_custom(
      w.data, {(w.sources / "tone.wav").string(), (w.sources / "short.ogg").string(), note});
  ASSERT_TRUE(added) << added.error();
  auto files = w.manifest().files;
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].seconds, 1.23);
  EXPECT_EQ(files[0].bytes, fs::file_size(w.sources / "tone.wav"));
  EXPECT_EQ(files[1].seconds, 0.5);
  EXPECT_EQ(files[2].seconds, 0.0);
  EXPECT_EQ(files[2].bytes, 14u);
  // The copies keep the source's permission bits.
  EXPECT_EQ(fs::status(w.custom / files[0].file).permissions(),
            fs::status(w.sources / "tone.wav").permissions());
}

TEST(SfxCustom, FfprobeOutputAsSeconds) {
  const std::pair<const char*, double> cases[] = {
      {"12.345", 12.35},
      {"12.344999", 12.34},
      {"1.005", 1.0},
      {"1.233991", 1.23},
      {" 3.5\n", 3.5},
      {"+2", 2.0},
      {"-1.5", -1.5},
      {"-0.125", -0.13},
      {"1.", 1.0},
      {".5", 0.5},
      {"1e2", 100.0},
      {"2.5E-1", 0.25},
      {"N/A", 0},
      {"", 0},
      {".", 0},
      {"1e", 0},
      {"1,5", 0},
      {"0x10", 0},
      {"++1", 0},
      {"nan(1)", 0},
      // Not finite: stored as 0, since the manifest cannot hold it.
      {"nan", 0},
      {"inf", 0},
      {"-Infinity", 0},
      {"NaN", 0},
      {"1e400", 0},
  };
  for (const auto& [output, seconds] : cases)
    EXPECT_EQ(probe_output_seconds(output), seconds) << output;
}

TEST(SfxCustom, ImportFailures) {
  {
    CustomWorld w;
    gdtest::write_text(w.custom, "a file where the folder goes");
    auto failed = sfx_add_custom(w.data, {w.source("a.wav")});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Could not create " + w.custom.string() + ": Not a directory");
  }
  {
    // A source whose reading fails: the import ends, nothing is listed and no copy is left.
    CustomWorld w;
    ASSERT_TRUE(sfx_add_custom(w.data, {w.source("old.wav")}));
    fs::create_symlink("/proc/self/mem", w.sources / "unreadable.wav");
    const std::string unreadable = (w.sources / "unreadable.wav").string();
    auto failed = sfx_add_custom(w.data, {w.source("first.wav"), unreadable});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Could not copy " + unreadable + ": Input/output error");
    EXPECT_EQ(w.manifest().files.size(), 1u);
    EXPECT_EQ(entries(w.custom), (std::vector<std::string>{"manifest.json", "my-old.wav"}));
  }
  {
    // The manifest cannot be replaced: the operating system's text alone; the copy is not
    // kept, since no list names it.
    CustomWorld w;
    fs::create_directories(w.custom / manifest_temp_name() / "x");
    auto failed = sfx_add_custom(w.data, {w.source("a.wav")});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Is a directory");
    EXPECT_EQ(entries(w.custom), std::vector<std::string>{manifest_temp_name()});
  }
}

TEST(SfxCustom, Removal) {
  CustomWorld w;
  EXPECT_EQ(sfx_remove_custom(w.data, "my-a").error(), "There are no custom sound effects.");

  fs::create_directories(w.custom);
  gdtest::write_text(w.custom / "manifest.json", "{damaged");
  gdtest::write_text(w.custom / "my-a.wav", "x");
  EXPECT_EQ(sfx_remove_custom(w.data, "my-a").error(),
            "The list of your own sounds, sfx-custom/manifest.json in Glimmerdeck's data folder, "
            "cannot be read, so nothing was changed. Repair that file, or move it away to start a "
            "new list; the sound files beside it are kept.");
  EXPECT_EQ(gdtest::read_text(w.custom / "manifest.json"), "{damaged");
  EXPECT_TRUE(fs::exists(w.custom / "my-a.wav"));

  // A hand-made manifest, not in the writer's layout, so a rewrite would show.
  const std::string hand_made =
      R"({"files":[{"id":"my-a","name":"A","file":"my-a.wav","category":"Custom","seconds":1,"bytes":1},)"
      R"({"id":"my-up","name":"U","file":"../up.wav","category":"Custom","seconds":1,"bytes":1},)"
      R"({"id":"my-b","name":"B","file":"my-b.wav","category":"Custom","seconds":1,"bytes":1},)"
      R"({"id":"my-a","name":"A2","file":"my-a2.wav","category":"Custom","seconds":1,"bytes":1}],"version":5})";
  gdtest::write_text(w.custom / "manifest.json", hand_made);
  for (const char* f : {"my-a.wav", "my-a2.wav", "my-b.wav"}) gdtest::write_text(w.custom / f, "x");
  gdtest::write_text(w.data / "up.wav", "outside");

  EXPECT_TRUE(sfx_remove_custom(w.data, "my-zzz"));
  EXPECT_EQ(gdtest::read_text(w.custom / "manifest.json"), hand_made);

  ASSERT_TRUE(sfx_remove_custom(w.data, "my-a"));
  ASSERT_TRUE(sfx_remove_custom(w.data, "my-up"));
  auto left = w.manifest();
  EXPECT_EQ(left.version, 5u);
  ASSERT_EQ(left.files.size(), 2u);
  EXPECT_EQ(left.files[0].name, "B");
  EXPECT_EQ(left.files[1].name, "A2");
  EXPECT_EQ(entries(w.custom),
            (std::vector<std::string>{"manifest.json", "my-a2.wav", "my-b.wav"}));
  EXPECT_EQ(gdtest::read_text(w.data / "up.wav"), "outside");

  // A file already gone is no failure.
  fs::remove(w.custom / "my-b.wav");
  EXPECT_TRUE(sfx_remove_custom(w.data, "my-b"));

  // The manifest cannot be replaced: the file is gone, the manifest still lists the clip.
  fs::create_directories(w.custom / manifest_temp_name() / "x");
  auto failed = sfx_remove_custom(w.data, "my-a");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Is a directory");
  EXPECT_FALSE(fs::exists(w.custom / "my-a2.wav"));
  EXPECT_EQ(w.manifest().files.size(), 1u);
}

// Imports and removals that overlap each rewrite the manifest, and none loses another's sound.
TEST(SfxCustom, OverlappingImportsAndRemovalsKeepEverySound) {
  CustomWorld w;
  std::vector<std::string> keep;
  for (int i = 0; i < 6; ++i) keep.push_back(w.source("keep" + std::to_string(i) + ".wav"));
  ASSERT_TRUE(sfx_add_custom(w.data, {w.source("gone0.wav"), w.source("gone1.wav")}));

  std::vector<std::thread> threads;
  for (const auto& path : keep)
    threads.emplace_back([&, path] { EXPECT_TRUE(sfx_add_custom(w.data, {path, path})); });
  for (const char* id : {"my-gone0", "my-gone1"})
    threads.emplace_back([&, id] { EXPECT_TRUE(sfx_remove_custom(w.data, id)); });
  for (auto& t : threads) t.join();

  std::vector<std::string> ids;
  for (const auto& c : w.manifest().files) ids.push_back(c.id);
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> expected;
  for (int i = 0; i < 6; ++i) {
    expected.push_back("my-keep" + std::to_string(i));
    expected.push_back("my-keep" + std::to_string(i) + "-2");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);
  auto files = entries(w.custom);
  EXPECT_EQ(files.size(), 13u);  // twelve sounds and the manifest, no copies left over
}

}  // namespace
}  // namespace gd
