// The data folder, the managed state created at start, the stored account and account links.
#include "app/setup.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <sstream>

#include "app/account_links.h"
#include "core/text.h"
#include "core/url.h"
#include "projects/projects.h"
#include "service/deep_links.h"
#include "service/vendor.h"
#include "sfx/sfx_manifest.h"
#include "shell/headless_shell.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using gd::Json;

namespace {

// The exact key form that StoredAccountTable accepts. Length alone is not enough: a 46-byte key
// ending in '.' or holding a two-byte character is refused there.
const std::string kKey = std::string("gd_") + std::string(43, 'A');  // 46 bytes, valid

// data_dir uses XDG_DATA_HOME only when it is set, non-empty and absolute, and otherwise
// HOME/.local/share. For example, "relative/data" with HOME "/h" gives
// "/h/.local/share/app.glimmerdeck.desktop". When HOME is empty or unset, the password database's
// home stands in.
TEST(DataDir, ResolutionTable) {
  // The fallback home is read from the account entry here, independently of HOME, so the last two
  // rows check data_dir against the system's own answer.
  passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  const fs::path account_home = pw->pw_dir;
  struct Case {
    std::optional<std::string> home, xdg;
    fs::path expect;
  } cases[] = {
      {"/h", std::nullopt, "/h/.local/share/app.glimmerdeck.desktop"},
      {"/h", "/x/data", "/x/data/app.glimmerdeck.desktop"},
      {"/h", "relative/data", "/h/.local/share/app.glimmerdeck.desktop"},
      {"/h", "", "/h/.local/share/app.glimmerdeck.desktop"},
      {"", std::nullopt, account_home / ".local/share/app.glimmerdeck.desktop"},
      {std::nullopt, std::nullopt, account_home / ".local/share/app.glimmerdeck.desktop"},
  };
  // Both variables are set per case, and nullopt means unset, as the "(unset)" in the failure
  // message shows.
  for (const auto& c : cases) {
    gdtest::EnvGuard home("HOME", c.home);
    gdtest::EnvGuard xdg("XDG_DATA_HOME", c.xdg);
    EXPECT_EQ(gd::data_dir(), c.expect)
        << c.home.value_or("(unset)") << " " << c.xdg.value_or("(unset)");
  }
}

// With HOME set to a temporary folder and XDG_DATA_HOME unset, data_dir resolves to the path held
// in data, by the first row of the table above.
struct SetupFixture : ::testing::Test {
  gdtest::TempDir home;
  gdtest::EnvGuard home_env{"HOME", home.path().string()};
  gdtest::EnvGuard xdg_env{"XDG_DATA_HOME", std::nullopt};
  fs::path data = home.path() / ".local/share/app.glimmerdeck.desktop";
  std::ostringstream out;
  gd::HeadlessShell shell{out};
  // runtime and shell are declared before app, so both outlive it. The destructor body runs
  // wait_idle before any member is destroyed, while app still exists for the tasks started by
  // setup.
  gd::Runtime runtime;
  gd::App app{shell, runtime};
  // The start's tasks use the app: they end before it goes.
  ~SetupFixture() override { runtime.wait_idle(); }
};

// The first start creates only the projects folder on disk. Settings and account exist only in
// memory, with default values, until something is saved.
TEST_F(SetupFixture, FirstStart) {
  gd::setup_app(app, std::nullopt);
  EXPECT_TRUE(fs::is_directory(data / "projects"));
  EXPECT_FALSE(fs::exists(data / "settings.json"));
  EXPECT_FALSE(fs::exists(data / "account.json"));
  EXPECT_EQ(app.settings->snapshot(), gd::default_settings());
  EXPECT_FALSE(app.account->stored());
  // The account client's limit for a whole request starts at 20 seconds.
  EXPECT_EQ(app.account->client().settings().limits.whole, std::chrono::seconds(20));
  ASSERT_TRUE(app.jobs);
  EXPECT_EQ(app.projects->root(), data / "projects");
  // out records every shell call the headless shell gets; it stays empty because setup shows no
  // window and sends no event.
  EXPECT_EQ(out.str(), "");  // no window call, no event
}

// A file where the projects folder should be makes creating the folder fail, yet setup still fills
// every piece of managed state.
TEST_F(SetupFixture, ProjectsFolderThatCannotBeMadeIsIgnored) {
  fs::create_directories(data);
  gdtest::write_text(data / "projects", "a file where the folder goes");
  gd::setup_app(app, std::nullopt);
  ASSERT_TRUE(app.settings && app.account && app.jobs && app.projects);
}

// account.json is read strictly. It must be one JSON object with exactly one apiKey in the key
// form. email may be a string, null or absent, and extra keys such as plan are allowed. Trailing
// whitespace is accepted; trailing text, duplicate keys or non-objects leave no stored account.
TEST_F(SetupFixture, StoredAccountTable) {
  struct Case {
    std::string text;
    bool connected;
    std::optional<std::string> email;
  } cases[] = {
      {R"({"apiKey":")" + kKey + R"(","email":null})", true, std::nullopt},
      {R"({"apiKey":")" + kKey + R"("})", true, std::nullopt},
      {R"({"apiKey":")" + kKey + R"(","email":"a@b.c","plan":"pro"})", true, "a@b.c"},
      {R"({"apiKey":")" + kKey.substr(0, 45) + R"("})", false, std::nullopt},
      {R"({"apiKey":")" + kKey + R"(A"})", false, std::nullopt},
      {R"({"apiKey":"xx_)" + std::string(43, 'A') + R"("})", false, std::nullopt},
      {R"({"apiKey":"gd_)" + std::string(42, 'A') + R"(."})", false, std::nullopt},
      {R"({"apiKey":"gd_)" + std::string(41, 'A') + "\xC3\xA9" + R"("})", false, std::nullopt},
      {R"({"apiKey":" )" + kKey.substr(1) + R"("})", false, std::nullopt},
      {R"({"apiKey":")" + kKey + R"(","apiKey":")" + kKey + R"("})", false, std::nullopt},
      {R"({"apiKey":")" + kKey + R"(","email":5})", false, std::nullopt},
      {R"({"email":"a@b.c"})", false, std::nullopt},
      {R"({"apiKey":5})", false, std::nullopt},
      {R"({"apiKey":")" + kKey + "\"}\ntrailing", false, std::nullopt},
      {R"({"apiKey":")" + kKey + "\"}\n\t ", true, std::nullopt},
      {"[]", false, std::nullopt},
  };
  for (const auto& c : cases) {
    fs::create_directories(data);
    gdtest::write_text(data / "account.json", c.text);
    // A fresh App per case keeps one case's loaded account from carrying into the next; shell and
    // runtime are shared.
    gd::App fresh{shell, runtime};
    gd::setup_app(fresh, std::nullopt);
    auto stored = fresh.account->stored();
    EXPECT_EQ(stored.has_value(), c.connected) << c.text;
    if (stored) {
      EXPECT_EQ(stored->email, c.email) << c.text;
    }
    EXPECT_EQ(gd::stored_api_key(*fresh.account).has_value(), c.connected);
    // A refused file is not rewritten or removed; setup only reads it.
    EXPECT_EQ(gdtest::read_text(data / "account.json"), c.text) << "left as it was";
    // fresh is destroyed at the end of this iteration, so the tasks setup started on it must be
    // finished first.
    runtime.wait_idle();
  }
}

// The first line alone would parse and pick a non-default agent. The whole text does not parse, so
// the default agent is used and the damaged file is left byte for byte.
TEST_F(SetupFixture, DamagedSettingsStayOnDisk) {
  fs::create_directories(data);
  const std::string text = "{\"agent\":\"codex\"}\nnot json";
  gdtest::write_text(data / "settings.json", text);
  gd::setup_app(app, std::nullopt);
  EXPECT_EQ(app.settings->snapshot().agent, "claude");
  EXPECT_EQ(gdtest::read_text(data / "settings.json"), text);
}

// A start after kills: what saves and imports cut short left in the data folder goes, and
// nothing else does (the projects, the sounds listed, files of the user's, links).
TEST(Leftovers, AStartAfterKillsRemovesOnlyTheApplicationsOwnTemporaryFiles) {
  gdtest::TempDir home;
  // XDG_DATA_HOME is given as an absolute path below, so the data folder lives under home/xdg
  // rather than under .local/share.
  const fs::path data = home.path() / "xdg/app.glimmerdeck.desktop";
  const fs::path custom = data / "sfx-custom", pack = data / "sfx";
  const fs::path project = data / "projects/0a0b0c0d-0000-4000-8000-00000000000e";
  fs::create_directories(custom);
  fs::create_directories(pack);
  fs::create_directories(project / ".glimmerdeck");
  gdtest::write_text(home.path() / "outside.wav", "outside");
  // This manifest names only my-kept.wav, so any other sound in sfx-custom is unlisted at start.
  const char* kListed =
      R"({"version":1,"files":[{"id":"my-kept","name":"kept","file":"my-kept.wav",)"
      R"("category":"Custom","seconds":1.0,"bytes":4}]})";
  // Leftovers are recognised by name and folder together: .tmp files of the stored records and
  // manifests, .part downloads in the pack folder, .incoming- copies in sfx-custom, and
  // project.json.tmp inside a project's .glimmerdeck folder.
  const std::vector<fs::path> removed = {
      data / "settings.json.tmp",
      data / "account.json.tmp",
      pack / ".manifest.json.tmp",
      pack / "whoosh.wav.part",  // a clip download cut short
      custom / ".manifest.json.tmp",
      custom / ".incoming-0a1b2c3d.wav",
      custom / ".incoming-ffffffff.flac",
      project / ".glimmerdeck/project.json.tmp",  // a project save cut short
  };
  // Several entries carry a leftover-looking name in a folder where that name is not the
  // application's own, such as whoosh.wav.part, .incoming- and notes.tmp in a project, or
  // settings.json.tmp under projects, so they stay.
  const std::vector<fs::path> kept = {
      data / "settings.json",      custom / "manifest.json",
      custom / "my-kept.wav",      custom / "notes.txt",
      custom / "my-notes.txt",
      custom / "my-boom.wav",  // a sound the list does not name: the user's all the same
      custom / "my-boom-2.mp3",    pack / "boom.wav",
      project / "whoosh.wav.part", project / "index.html",
      project / "notes.tmp",       project / ".incoming-0a1b2c3d.wav",
      project / "my-boom.wav",     data / "projects/settings.json.tmp",
  };
  for (const auto& path : removed) gdtest::write_text(path, "left");
  for (const auto& path : kept) gdtest::write_text(path, "mine");
  gdtest::write_text(custom / "manifest.json", kListed);
  // Links are kept even when their names match a leftover pattern, and outside.wav, which they
  // point to, stays as it was.
  fs::create_symlink(home.path() / "outside.wav", custom / ".incoming-link.wav");
  fs::create_symlink(home.path() / "outside.wav", custom / "my-link.wav");
  fs::create_symlink(home.path() / "outside.wav", pack / "linked.wav.part");

  // The driver runs the application as its own process with this environment. The first call is
  // answered after setup, and finish gives the exit code once the start's tasks end.
  gdtest::DriverSession s(
      {{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home.path() / "xdg").string()}});
  EXPECT_TRUE(s.call(1, "settings_get").contains("ok"));
  EXPECT_EQ(s.finish(), 0);

  for (const auto& path : removed) EXPECT_FALSE(fs::exists(path)) << path;
  // The rebuilt manifest keeps my-kept first and then appends the unlisted sounds. Each gets 0
  // seconds and 4 bytes, the size of "mine", and a name with "my-" dropped and hyphens turned into
  // spaces ("my-boom-2" gives "boom 2"). my-boom-2.mp3 comes before my-boom.wav because '-' sorts
  // before '.'. Text files and the link are not added.
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  // The list keeps what it named and names again the sounds it did not (not the link).
  EXPECT_EQ(gdtest::read_text(custom / "manifest.json"),
            gd::serialize_manifest({1,
                                    {{"my-kept", "kept", "my-kept.wav", "Custom", 1, 4},
                                     {"my-boom-2", "boom 2", "my-boom-2.mp3", "Custom", 0, 4},
                                     {"my-boom", "boom", "my-boom.wav", "Custom", 0, 4}}}));
  // The link named like an import copy survives, so the cleanup does not follow or delete links.
  EXPECT_TRUE(fs::is_symlink(custom / ".incoming-link.wav"));
  EXPECT_TRUE(fs::is_symlink(custom / "my-link.wav"));
  EXPECT_TRUE(fs::is_symlink(pack / "linked.wav.part"));
  EXPECT_EQ(gdtest::read_text(home.path() / "outside.wav"), "outside");
}

// A start after kills mid-render and mid-creation: in every project's renders folder the
// engine's temporary folders whose engine is gone go, and of the project folders without
// project.json those that hold nothing but what a creation writes (here: nothing, an empty
// .glimmerdeck folder, or that and an empty hyperframes.json) go.
// Everything else stays exactly as it was: finished videos, the user's files, names that only
// look like the engine's or the store's, links and what they lead to, a transaction holding the
// video it replaces, a work folder whose engine still runs, and every half-made folder with
// anything in it that creation does not write. (The table of such folders is in the projects'
// own tests.)
TEST(Leftovers, AStartRemovesOnlyTheEnginesLeftoversAndFoldersOfCreationsThatHoldNothing) {
  gdtest::TempDir home;
  const fs::path projects = home.path() / "xdg/app.glimmerdeck.desktop/projects";
  const fs::path outside = home.path() / "outside";
  fs::create_directories(outside / "empty");
  gdtest::write_text(outside / "kept.txt", "outside");

  // An owner record names pid, host, boot id and pid namespace. Built from this machine's own
  // values, it makes the pid alone decide whether the engine still runs.
  const std::string boot = gd::trim_unicode(gdtest::read_text("/proc/sys/kernel/random/boot_id"));
  const std::string pidns = fs::read_symlink("/proc/self/ns/pid");
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  // A forked child that has exited and been reaped gives a pid known to have ended.
  const pid_t gone = ::fork();  // a process that has ended and been reaped
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  auto owner = [&](pid_t pid) {
    return gd::dump_compact(Json{{"pid", pid}, {"host", host}, {"boot", boot}, {"pidns", pidns}});
  };

  // Finished projects, several of them with what ended renders left.
  auto project = [&](const std::string& id) {
    const fs::path folder = projects / id;
    fs::create_directories(folder / ".glimmerdeck");
    gd::ProjectMeta meta{id, "Clip", 1, 2, "claude", std::nullopt, std::nullopt};
    gdtest::write_text(folder / ".glimmerdeck/project.json", gd::project_meta_file_text(meta));
    gdtest::write_text(folder / ".glimmerdeck/chat.json", "[]");
    gdtest::write_text(folder / "index.html", "<html></html>");
    fs::create_directories(folder / "renders");
    return folder / "renders";
  };
  const std::string job = "0b8d5f3e-1c2a-4e6b-9f70-5a4c3b2d1e0f";
  // This builds an engine work or transaction folder holding captured frames, with owner.json only
  // when an owner is given.
  auto temporary = [&](const fs::path& path, std::optional<pid_t> owned_by) {
    fs::create_directories(path / "captured-frames");
    for (int i = 1; i <= 3; ++i)
      gdtest::write_text(path / "captured-frames" / ("frame-000" + std::to_string(i) + ".png"),
                         "png");
    if (owned_by) gdtest::write_text(path / "owner.json", owner(*owned_by));
  };
  std::vector<fs::path> removed;
  const fs::path first = project("11111111-2222-4333-8444-555555555555");
  // Removed work folders: one owned by the ended pid, one with no owner record at all, and a
  // transaction folder of the ended pid that holds no backup.
  for (const auto& [name, owned_by] : std::vector<std::pair<std::string, std::optional<pid_t>>>{
           {"work-" + job + "-a1B2c3", gone},
           {"work-" + job + "-n0own3", std::nullopt},
           {".clip-20250101-000000.mp4.hf-transaction-Qw3rTy", gone},
       }) {
    temporary(first / name, owned_by);
    removed.push_back(first / name);
  }
  gdtest::write_text(first / "clip-20250101-000000.mp4", "finished video");
  gdtest::write_text(first / "notes.txt", "mine");
  // This test process is still alive, and the driver shares its pid namespace, so this folder's
  // engine counts as running and stays.
  temporary(first / ("work-" + job + "-L1ve00"), ::getpid());  // its engine still runs
  // The owner has ended, but the backup file added next keeps this transaction: it holds the video
  // it would replace.
  temporary(first / ".clip.mp4.hf-transaction-B4ckup", gone);
  gdtest::write_text(first / ".clip.mp4.hf-transaction-B4ckup/backup", "the old video");
  fs::create_directories(first / "work-from-before");
  // The suffix has five characters where the removed work folders have six, so the name only looks
  // like the engine's.
  fs::create_directories(first / ("work-" + job + "-abc12"));
  gdtest::write_text(first / (".x.hf-transaction-Ab12Cd"), "a file, not a folder");
  // A work-folder name on a directory link stays, and outside stays untouched.
  fs::create_directory_symlink(outside, first / ("work-" + job + "-L1nk00"));
  const fs::path second = project("aaaaaaaa-bbbb-4ccc-9ddd-eeeeeeeeeeee");
  temporary(second / ("work-" + job + "-Zz9Yy8"), gone);
  removed.push_back(second / ("work-" + job + "-Zz9Yy8"));
  project("99999999-8888-4777-a666-555555555555");  // nothing left over

  // Folders of creations cut short. Creation makes the folder, then .glimmerdeck, then writes
  // hyperframes.json and the rest.
  const fs::path empty = projects / "00000000-0000-4000-8000-000000000001";
  // A creation cut short right after making the folder, or right after making .glimmerdeck, leaves
  // these two, which are removed.
  fs::create_directories(empty);
  const fs::path hidden_only = projects / "00000000-0000-4000-8000-000000000002";
  fs::create_directories(hidden_only / ".glimmerdeck");
  removed.push_back(empty);
  removed.push_back(hidden_only);
  const fs::path first_file = projects / "00000000-0000-4000-8000-000000000003";
  fs::create_directories(first_file / ".glimmerdeck");
  // An empty hyperframes.json is still only what creation writes, so this folder goes too.
  gdtest::write_text(first_file / "hyperframes.json", "");
  removed.push_back(first_file);
  // Any file of the user's, even an empty folder that creation does not make, keeps a half-made
  // folder.
  const fs::path users_file = projects / "00000000-0000-4000-8000-000000000004";
  fs::create_directories(users_file / ".glimmerdeck");
  gdtest::write_text(users_file / "my-idea.txt", "mine");
  const fs::path hidden_file = projects / "00000000-0000-4000-8000-000000000005";
  fs::create_directories(hidden_file / ".glimmerdeck");
  gdtest::write_text(hidden_file / ".glimmerdeck/notes", "mine");
  const fs::path inner_folder = projects / "00000000-0000-4000-8000-000000000006";
  fs::create_directories(inner_folder / ".glimmerdeck");
  fs::create_directories(inner_folder / "assets");
  // .glimmerdeck here is a file, and in the next folder a link, so neither matches the folder that
  // creation makes, and both stay.
  const fs::path hidden_is_file = projects / "00000000-0000-4000-8000-000000000007";
  fs::create_directories(hidden_is_file);
  gdtest::write_text(hidden_is_file / ".glimmerdeck", "");
  const fs::path hidden_is_link = projects / "00000000-0000-4000-8000-000000000008";
  fs::create_directories(hidden_is_link);
  fs::create_directory_symlink(outside / "empty", hidden_is_link / ".glimmerdeck");
  fs::create_directory_symlink(outside / "empty",
                               projects / "00000000-0000-4000-8000-000000000009");
  // An uppercase hex digit, a version digit of 0 in place of 4, a name that is no id, and a last
  // group one character short: none has the store's id form, so these stay.
  fs::create_directories(projects / "00000000-0000-4000-8000-00000000000A/.glimmerdeck");
  fs::create_directories(projects / "00000000-0000-0000-0000-00000000000b/.glimmerdeck");
  fs::create_directories(projects / "my-folder/.glimmerdeck");
  fs::create_directories(projects / "00000000-0000-4000-8000-00000000000");

  // Expected tree: the snapshot before the run minus each removed path and everything under it.
  // The count check fails on a removed path that was never built.
  auto expected = gdtest::tree_snapshot(home.path());
  for (const auto& path : removed) {
    const std::string rel = fs::relative(path, home.path()).string();
    ASSERT_EQ(expected.count(rel), 1u) << rel;
    std::erase_if(expected, [&](const auto& entry) {
      return entry.first == rel || entry.first.starts_with(rel + "/");
    });
  }

  gdtest::DriverSession s(
      {{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home.path() / "xdg").string()}});
  const Json listed = s.call(1, "projects_list")["ok"];
  EXPECT_EQ(s.finish(), 0);  // once the start's tasks are done

  auto after = gdtest::tree_snapshot(home.path());
  // projects.lock is made by the store during the run, so it is the one entry left out of the
  // comparison.
  after.erase("xdg/app.glimmerdeck.desktop/projects.lock");  // the store's lock file
  EXPECT_EQ(after, expected);
  ASSERT_TRUE(listed.is_array()) << listed;
  // Only the three folders with project.json are listed; half-made folders that stay are not
  // projects.
  EXPECT_EQ(listed.size(), 3u) << listed;
}

// Whatever the list of sounds says, and whether it reads, a sound it does not name is never
// taken for a leftover: only the import's temporary copies go. A list that reads, or none, names
// it again; a list that does not read is left as it is.
TEST(Leftovers, UnlistedSoundsAreNeverRemoved) {
  const std::string relisted =
      gd::serialize_manifest({1, {{"my-boom", "boom", "my-boom.wav", "Custom", 0, 4}}});
  // A manifest that does not parse is left unchanged; a missing or empty one is rewritten to name
  // my-boom.
  struct Case {
    const char* name;
    std::optional<std::string> manifest;
    std::string listed_after;
  } cases[] = {
      {"damaged list", std::string("{\"version\":1,\"files\":[{"),
       std::string("{\"version\":1,\"files\":[{")},
      {"no list", std::nullopt, relisted},
      {"empty list", std::string(R"({"version":1,"files":[]})"), relisted},
  };
  for (const auto& c : cases) {
    gdtest::TempDir home;
    const fs::path custom = home.path() / "xdg/app.glimmerdeck.desktop/sfx-custom";
    fs::create_directories(custom);
    if (c.manifest) gdtest::write_text(custom / "manifest.json", *c.manifest);
    gdtest::write_text(custom / "my-boom.wav", "boom");
    gdtest::write_text(custom / ".incoming-00000000.wav", "copy");
    gdtest::DriverSession s(
        {{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home.path() / "xdg").string()}});
    EXPECT_TRUE(s.call(1, "settings_get").contains("ok"));
    EXPECT_EQ(s.finish(), 0);
    EXPECT_EQ(gdtest::read_text(custom / "my-boom.wav"), "boom") << c.name;
    // The import's temporary copy is removed in every case, whatever state the manifest is in.
    EXPECT_FALSE(fs::exists(custom / ".incoming-00000000.wav")) << c.name;
    EXPECT_EQ(gdtest::read_text(custom / "manifest.json"), c.listed_after) << c.name;
  }
}

// api_base strips trailing slashes, so "///" leaves an empty string. Unset, empty, or holding a
// byte that is not valid UTF-8, the variable gives the built-in address.
TEST(ApiBase, Table) {
  struct Case {
    std::optional<std::string> env;
    std::string expect;
  } cases[] = {
      {std::nullopt, gd::kVendorBuiltInAddress},
      {"", gd::kVendorBuiltInAddress},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"http://x//", "http://x"},
      {"///", ""},
      {"http://x/\xFF", gd::kVendorBuiltInAddress},
  };
  for (const auto& c : cases) {
    gdtest::EnvGuard env("GLIMMERDECK_API_URL", c.env);
    EXPECT_EQ(gd::api_base(), c.expect) << c.env.value_or("(unset)");
  }
}

// The scheme is case-insensitive and outer whitespace is trimmed, but the host must be exactly
// "auth". Port, user info and path are ignored, while a port above 65535 refuses the link. Query
// names and values are form-decoded: "+" becomes a space and "%zz" stays literal. Values are
// trimmed, and the last apiKey wins. An empty key is accepted here.
TEST(DeepLinks, AuthLinkTable) {
  struct Case {
    std::string url;
    bool accepted;
    std::string key;
    std::optional<std::string> email;
  } cases[] = {
      {"glimmerdeck://auth?apiKey=" + kKey + "&email=a%40b.c", true, kKey, "a@b.c"},
      {"  GLIMMERDECK://auth?apiKey=k \n", true, "k", std::nullopt},
      {"glimmerdeck://auth/?apiKey=+k+&email=+", true, "k", std::nullopt},
      {"glimmerdeck://auth?apiKey=first&apiKey=second", true, "second", std::nullopt},
      {"glimmerdeck://auth?apiKey=&email=x", true, "", "x"},
      {"glimmerdeck://auth?apiKey=k&email=a&email=%20", true, "k", "a"},
      {"glimmerdeck://auth?api%4Bey=k", true, "k", std::nullopt},
      {"glimmerdeck://auth?apiKey=a+b%2Bc%zz", true, "a b+c%zz", std::nullopt},
      {"glimmerdeck://auth:443?apiKey=k#frag", true, "k", std::nullopt},
      {"glimmerdeck://user:pw@auth:7/any/path?apiKey=k", true, "k", std::nullopt},
      {"glimmerdeck://auth?apiKey=%67d%5F%2Dk%20", true, "gd_-k", std::nullopt},
      {"glimmerdeck://auth#frag?apiKey=k", false, "", std::nullopt},
      {"glimmerdeck://au%74h?apiKey=k", false, "", std::nullopt},
      {"glimmerdeck://AUTH?apiKey=k", false, "", std::nullopt},
      {"glimmerdeck://other?apiKey=k", false, "", std::nullopt},
      {"glimmerdeck:auth?apiKey=k", false, "", std::nullopt},
      {"glimmerdeck:///auth?apiKey=k", false, "", std::nullopt},
      {"https://auth?apiKey=k", false, "", std::nullopt},
      {"glimmerdeck://auth?email=a", false, "", std::nullopt},
      {"glimmerdeck://auth?apikey=k", false, "", std::nullopt},
      {"glimmerdeck://au th?apiKey=k", false, "", std::nullopt},
      {"glimmerdeck://auth:99999?apiKey=k", false, "", std::nullopt},
      {"not a url", false, "", std::nullopt},
      {"", false, "", std::nullopt},
  };
  // In the email=a&email=%20 row the later value trims to empty, which leaves "a", so a blank
  // email does not replace an earlier one.
  for (const auto& c : cases) {
    auto link = gd::parse_auth_deep_link(c.url);
    ASSERT_EQ(link.has_value(), c.accepted) << c.url;
    if (link) {
      EXPECT_EQ(link->api_key, c.key) << c.url;
      EXPECT_EQ(link->email, c.email) << c.url;
    }
  }
}

TEST(DeepLinks, OnlyTheFirstAccountLinkActs) {
  std::ostringstream out;
  gd::HeadlessShell shell(out);
  gd::Runtime runtime;
  gd::App app(shell, runtime);
  // The callback may run on a runtime task, so the mutex guards connects and wait_idle precedes
  // reading it.
  std::mutex m;
  std::vector<std::pair<std::string, std::optional<std::string>>> connects;
  app.connect_account = [&](gd::App&, std::string key, std::optional<std::string> email) {
    std::lock_guard lock(m);
    connects.emplace_back(key, email);
  };
  // An empty list does nothing, so the one show_main_window line comes from the second call.
  gd::handle_deep_links(app, {});
  // Links for another host and text that is no URL are skipped. Of the two auth links, only b acts
  // and c is dropped.
  gd::handle_deep_links(
      app, {"glimmerdeck://other?apiKey=a", "nonsense", "glimmerdeck://auth?apiKey=b&email=e",
            "glimmerdeck://auth?apiKey=c"});
  runtime.wait_idle();
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(connects[0].first, "b");
  EXPECT_EQ(connects[0].second, "e");
  EXPECT_EQ(out.str(), "{\"shell\":\"show_main_window\"}\n");
}

TEST(DeepLinks, LaunchUrlsThroughTheDriver) {
  gdtest::TempDir home;
  std::map<std::string, std::optional<std::string>> env{{"HOME", home.path().string()},
                                                        {"XDG_DATA_HOME", std::nullopt}};
  {
    // A link the application does not handle produces no shell output, not even a shown window.
    gdtest::DriverSession s(env, {"--launch-url", "glimmerdeck://elsewhere?apiKey=x"});
    EXPECT_EQ(s.finish(), 0);
    EXPECT_TRUE(s.lines().empty());
  }
  // A link nobody asked for in this run is asked about; the driver answers Cancel.
  gdtest::DriverSession s(env, {"--launch-url", "glimmerdeck://auth?apiKey=" + kKey});
  EXPECT_EQ(s.finish(), 0);
  ASSERT_EQ(s.lines().size(), 2u);
  EXPECT_EQ(s.lines()[0], R"({"shell":"show_main_window"})");
  // The confirmation shows the key shortened to its first seven and last four characters. The
  // driver's Cancel means no account is connected.
  EXPECT_EQ(
      s.lines()[1],
      R"({"shell":"question","text":"Connect the Glimmerdeck account with the key gd_AAAA...AAAA?","answer":"Cancel"})");
}

// The payload must be one JSON array of URL strings, each returned in serialized form ("b c"
// becomes "b%20c"). One bad element, trailing text, or a non-array rejects the whole payload.
TEST(DeepLinks, EventPayloadTable) {
  struct Case {
    const char* payload;
    std::optional<std::vector<std::string>> expect;
  } cases[] = {
      {R"(["glimmerdeck://auth?apiKey=k"])",
       std::vector<std::string>{"glimmerdeck://auth?apiKey=k"}},
      {R"( [ "GLIMMERDECK://auth?a=b c" ] )",
       std::vector<std::string>{"glimmerdeck://auth?a=b%20c"}},
      {"[]", std::vector<std::string>{}},
      {R"(["glimmerdeck://auth","no scheme"])", std::nullopt},
      {R"(["glimmerdeck://auth",1])", std::nullopt},
      {R"(["glimmerdeck://auth"] x)", std::nullopt},
      {R"("glimmerdeck://auth")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(gd::deep_link_event_urls(c.payload), c.expect) << c.payload;
}

// Serialization lowercases the scheme and, for https, the host. It adds "/" as an empty https path
// and writes port 0443 as 443. It percent-encodes spaces in path, query and fragment. Schemes that
// start with a digit or hold "_" are refused.
TEST(Url, SerializeTable) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: not a URL
  } cases[] = {
      {"glimmerdeck://auth?apiKey=k", "glimmerdeck://auth?apiKey=k"},
      {"HTTPS://Example.COM", "https://example.com/"},
      {"https://example.com:0443/a b?q=1 2#f g", "https://example.com:443/a%20b?q=1%202#f%20g"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"glimmerdeck://us:er@auth:12/p", "glimmerdeck://us:er@auth:12/p"},
      {"glimmerdeck://[::1]/p", "glimmerdeck://[::1]/p"},
      {"1abc://x", nullptr},
      {"ab_c://x", nullptr},
      {"https://", nullptr},
      {"glimmerdeck://a<b", nullptr},
  };
  for (const auto& c : cases) {
    auto url = gd::parse_url(c.in);
    if (!c.out) {
      EXPECT_FALSE(url) << c.in;
      continue;
    }
    ASSERT_TRUE(url) << c.in;
    EXPECT_EQ(url->serialize(), c.out) << c.in;
  }
}

}  // namespace
