// What creations cut short leave in the projects folder, and the start's clean-up of it: a
// folder that holds only what a creation writes (each file whole or cut short, an empty
// .glimmerdeck) goes, every other folder stays as it was; a creation under way in another
// process is never taken for one that was cut short.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "projects/instruction_files.h"
#include "projects/templates.h"
#include "projects_support.h"

namespace gd {
namespace {

namespace fs = std::filesystem;
using gdtest::TempStore;

// The files a creation writes before project.json, in its order, with their texts.
struct MadeFile {
  std::string name;
  std::string text;
};
std::vector<MadeFile> creation_files() {
  return {{"hyperframes.json", std::string(hyperframes_project_file())},
          {"CLAUDE.md", std::string(authoring_guide())},
          {"AGENTS.md", std::string(authoring_guide())},
          {"gsap.min.js", std::string(gsap_library())}};
}

// Writes what a creation killed after `whole` files, with `cut` bytes of the next one, leaves.
void plant_cut_short(const fs::path& folder, size_t whole, std::optional<size_t> cut) {
  fs::create_directories(folder / ".glimmerdeck");
  const auto files = creation_files();
  for (size_t i = 0; i < whole; ++i) gdtest::write_text(folder / files[i].name, files[i].text);
  if (cut) gdtest::write_text(folder / files[whole].name, files[whole].text.substr(0, *cut));
}

std::set<std::string> folder_names(const fs::path& root) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(root))
    names.insert(entry.path().filename().string());
  return names;
}

// Every case is planted in a folder of its own, all at once, then one clean-up runs: the
// folders that hold only a creation's own files (whole or cut short) and at most an empty
// .glimmerdeck go; every other one stays exactly as it was, and nothing outside is touched.
TEST(CreationLeftovers, OnlyFoldersHoldingNothingButACreationsOwnFilesGo) {
  TempStore t;
  const fs::path outside = t.root().parent_path() / "outside";
  fs::create_directories(outside / "empty");
  const auto files = creation_files();
  gdtest::write_text(outside / "CLAUDE.md", files[1].text);  // the guide, as a link's target
  const ProjectMeta finished = t.create();

  struct Case {
    std::string what;
    std::function<void(const fs::path&)> plant;
    bool removed;
  };
  std::vector<Case> cases = {
      {"an empty folder", [](const fs::path& f) { fs::create_directories(f); }, true},
      {"an empty .glimmerdeck", [](const fs::path& f) { plant_cut_short(f, 0, std::nullopt); },
       true},
      {"every file whole", [](const fs::path& f) { plant_cut_short(f, 4, std::nullopt); }, true},
      {"every file whole, no .glimmerdeck",
       [&](const fs::path& f) {
         plant_cut_short(f, 4, std::nullopt);
         fs::remove(f / ".glimmerdeck");
       },
       true},
  };
  for (size_t i = 0; i < files.size(); ++i) {
    const size_t size = files[i].text.size();
    for (size_t cut : {size_t{0}, size_t{1}, size / 2, size - 1})
      cases.push_back({files[i].name + " cut at " + std::to_string(cut),
                       [=](const fs::path& f) { plant_cut_short(f, i, cut); }, true});
    cases.push_back({files[i].name + " whole, alone",
                     [=](const fs::path& f) {
                       fs::create_directories(f / ".glimmerdeck");
                       gdtest::write_text(f / files[i].name, files[i].text);
                     },
                     true});
    cases.push_back({files[i].name + " with one byte edited",
                     [=](const fs::path& f) {
                       plant_cut_short(f, 4, std::nullopt);
                       std::string edited = files[i].text;
                       edited[edited.size() / 2] ^= 0x01;
                       gdtest::write_text(f / files[i].name, edited);
                     },
                     false});
    cases.push_back({files[i].name + " cut short with its last byte edited",
                     [=](const fs::path& f) {
                       plant_cut_short(f, i, size / 3);
                       std::string edited = files[i].text.substr(0, size / 3);
                       edited.back() ^= 0x20;
                       gdtest::write_text(f / files[i].name, edited);
                     },
                     false});
    cases.push_back({files[i].name + " with a byte added",
                     [=](const fs::path& f) {
                       plant_cut_short(f, 4, std::nullopt);
                       gdtest::write_text(f / files[i].name, files[i].text + "\n");
                     },
                     false});
    cases.push_back({files[i].name + " a link to the same text",
                     [=](const fs::path& f) {
                       plant_cut_short(f, 4, std::nullopt);
                       fs::remove(f / files[i].name);
                       gdtest::write_text(outside / ("same-" + files[i].name), files[i].text);
                       fs::create_symlink(outside / ("same-" + files[i].name), f / files[i].name);
                     },
                     false});
    cases.push_back({files[i].name + " a FIFO",
                     [=](const fs::path& f) {
                       plant_cut_short(f, i, std::nullopt);
                       gdtest::make_fifo(f / files[i].name);
                     },
                     false});
    cases.push_back({files[i].name + " a folder",
                     [=](const fs::path& f) {
                       plant_cut_short(f, i, std::nullopt);
                       fs::create_directories(f / files[i].name);
                     },
                     false});
  }
  const std::vector<Case> kept_with_all_files = {
      {"an index.html besides", [](const fs::path& f) { gdtest::write_text(f / "index.html", ""); },
       false},
      {"an empty assets folder besides",
       [](const fs::path& f) { fs::create_directories(f / "assets"); }, false},
      {"a user's file besides",
       [](const fs::path& f) { gdtest::write_text(f / "my-idea.txt", "mine"); }, false},
      {"a file in .glimmerdeck",
       [](const fs::path& f) { gdtest::write_text(f / ".glimmerdeck/notes", "mine"); }, false},
      {"an empty file in .glimmerdeck",
       [](const fs::path& f) { gdtest::write_text(f / ".glimmerdeck/chat.json", ""); }, false},
      {"a folder in .glimmerdeck",
       [](const fs::path& f) { fs::create_directories(f / ".glimmerdeck/inner"); }, false},
      {".glimmerdeck a file",
       [](const fs::path& f) {
         fs::remove(f / ".glimmerdeck");
         gdtest::write_text(f / ".glimmerdeck", "");
       },
       false},
      {".glimmerdeck a link to an empty folder",
       [&](const fs::path& f) {
         fs::remove(f / ".glimmerdeck");
         fs::create_directory_symlink(outside / "empty", f / ".glimmerdeck");
       },
       false},
  };
  for (const auto& c : kept_with_all_files)
    cases.push_back({"every file whole and " + c.what,
                     [plant = c.plant](const fs::path& f) {
                       plant_cut_short(f, 4, std::nullopt);
                       plant(f);
                     },
                     false});

  std::map<std::string, const Case*> by_folder;
  for (const auto& c : cases) {
    const std::string id = new_uuid_v4();
    c.plant(t.root() / id);
    by_folder[id] = &c;
  }
  // Names the store never gives a project, holding what a creation writes: not its leftovers.
  for (const std::string name : {"00000000-0000-4000-8000-00000000000A", "my-folder",
                                 "00000000-0000-0000-0000-000000000001"})
    plant_cut_short(t.root() / name, 4, std::nullopt);
  // A folder that is a link to a creation's files: neither the link nor its target goes.
  plant_cut_short(outside / "made", 4, std::nullopt);
  fs::create_directory_symlink(outside / "made", t.root() / new_uuid_v4());

  auto expected = gdtest::tree_snapshot(t.root().parent_path());
  expected.erase("projects.lock");  // the store's lock file, beside the root
  for (const auto& [id, c] : by_folder)
    if (c->removed)
      std::erase_if(expected, [&](const auto& entry) {
        return entry.first == "projects/" + id || entry.first.starts_with("projects/" + id + "/");
      });

  remove_interrupted_creations(t.store());

  auto after = gdtest::tree_snapshot(t.root().parent_path());
  after.erase("projects.lock");  // the store's lock file, beside the root
  for (const auto& [id, c] : by_folder)
    EXPECT_EQ(fs::exists(fs::symlink_status(t.root() / id)), !c->removed) << c->what;
  EXPECT_EQ(after, expected);
  EXPECT_EQ(list_projects(t.store()).size(), 1u);
  EXPECT_TRUE(read_project_meta(t.folder(finished)));
}

// The application killed at a random moment of its creations, again and again, until several
// kills have left a folder without project.json; then one more start: every folder left in
// the projects folder is a listed project. (Each start in between also cleans up, while its
// own creations run, and may itself be killed during that.)
TEST(CreationLeftovers, AStartAfterKillsDuringCreationsLeavesOnlyProjects) {
  gdtest::PrivateHome home;
  std::mt19937 random(4242);
  int kills_inside = 0, kills = 0;
  auto count_half_made = [&] {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(home.root()))
      if (!fs::exists(entry.path() / ".glimmerdeck/project.json")) ++n;
    return n;
  };
  for (; kills < 300 && kills_inside < 5; ++kills) {
    gdtest::DriverSession s(home.env());
    constexpr int kCreations = 40;
    for (int i = 1; i <= kCreations; ++i) s.send(i, "project_create");
    // The creations run one at a time (each under the store's mutex) and answer as each ends,
    // in any order; kill the driver once a random number of them has answered, while the next
    // one is under way or about to be.
    const int answered = static_cast<int>(random() % 8) + 1;
    for (int got = 0; got < answered;) {
      const auto line = s.next_line();
      ASSERT_TRUE(line) << "creations answered: " << got;
      const auto reply = parse_json(*line);
      if (!reply || !reply->is_object() || !reply->contains("id")) continue;
      ASSERT_TRUE(reply->contains("ok")) << *line;
      ++got;
    }
    ::kill(s.pid(), SIGKILL);
    ASSERT_TRUE(gdtest::wait_process_ended(s.pid()));
    if (count_half_made() > 0) ++kills_inside;
  }
  RecordProperty("kills", kills);
  ASSERT_EQ(kills_inside, 5) << "kills that landed inside a creation, in " << kills << " kills";

  const size_t folders_before = folder_names(home.root()).size();
  const size_t half_made = static_cast<size_t>(count_half_made());
  gdtest::DriverSession start(home.env());
  const Json listed = start.call(1, "projects_list")["ok"];
  EXPECT_EQ(start.finish(), 0);  // once the start's clean-up is done

  const auto folders = folder_names(home.root());
  EXPECT_EQ(count_half_made(), 0);
  EXPECT_EQ(folders.size(), folders_before - half_made);
  ASSERT_TRUE(listed.is_array());
  std::set<std::string> listed_ids;
  for (const auto& project : listed) listed_ids.insert(project["id"].get<std::string>());
  EXPECT_EQ(listed_ids, folders);
}

// Two applications on one data folder (one user logged in twice): one creates projects one
// after another, and deletes every third one it made, while the other is started again and
// again. Every creation and deletion succeeds, and every folder in the projects folder is a
// whole, listed project.
TEST(CreationLeftovers, StartsOfASecondApplicationLeaveCreationsUnderWayAlone) {
  gdtest::PrivateHome home;
  constexpr int kStarts = 30;
  std::atomic<bool> starts_done = false;
  std::atomic<int> created = 0, deleted = 0;
  std::vector<std::string> failures;
  gdtest::DriverSession creating(home.env());
  std::thread creator([&] {
    for (int id = 1; !starts_done.load() || id <= 50; ++id) {
      const Json reply = creating.call(2 * id, "project_create");
      if (!reply.contains("ok")) {
        failures.push_back(reply.dump());
        continue;
      }
      ++created;
      if (id % 3 != 0) continue;
      const Json removed = creating.call(2 * id + 1, "project_delete", {{"id", reply["ok"]["id"]}});
      if (removed.contains("ok"))
        ++deleted;
      else
        failures.push_back(removed.dump());
    }
  });
  for (int i = 0; i < kStarts; ++i) {
    gdtest::DriverSession start(home.env());
    EXPECT_TRUE(start.call(1, "settings_get").contains("ok"));
    EXPECT_EQ(start.finish(), 0);  // once the start's clean-up is done
  }
  starts_done = true;
  creator.join();
  EXPECT_EQ(creating.finish(), 0);
  RecordProperty("created", created.load());

  EXPECT_EQ(failures, std::vector<std::string>{});
  const auto folders = folder_names(home.root());
  EXPECT_EQ(folders.size(), static_cast<size_t>(created.load() - deleted.load()));
  for (const auto& name : folders) {
    EXPECT_TRUE(fs::is_regular_file(home.root() / name / ".glimmerdeck/project.json")) << name;
    EXPECT_TRUE(fs::is_regular_file(home.root() / name / ".glimmerdeck/chat.json")) << name;
  }
  gdtest::DriverSession last(home.env());
  const Json listed = last.call(1, "projects_list")["ok"];
  EXPECT_EQ(last.finish(), 0);
  EXPECT_EQ(listed.size(), folders.size());
}

}  // namespace
}  // namespace gd
