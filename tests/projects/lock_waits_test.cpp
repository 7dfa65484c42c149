// Two applications on one data folder (one user logged in twice) where one stops (SIGSTOP: a
// terminal's Ctrl+Z, a debugger, a stalled network home) while it holds projects.lock: the
// other keeps answering, waits for the lock no longer than its limit and then says so, and
// once the first goes on, nothing is lost. And a projects.lock that cannot be opened refuses
// the work with a sentence instead of doing it unguarded.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <thread>

#include "core/file_lock.h"
#include "core/scope_guard.h"
#include "projects/chat.h"
#include "projects/job_end.h"
#include "projects_support.h"
#include "support/lock_holder.h"

namespace gd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::set<std::string> folder_names(const fs::path& root) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(root))
    names.insert(entry.path().filename().string());
  return names;
}

// The folders under the root without a project.json: creations under way or cut short.
std::set<std::string> half_made(const fs::path& root) {
  std::set<std::string> names;
  for (const auto& name : folder_names(root))
    if (!fs::exists(root / name / ".glimmerdeck/project.json")) names.insert(name);
  return names;
}

// How long an answer may take when the application has to give up on the lock: its own limit,
// and a generous margin for a busy machine (scaled by the session).
constexpr std::chrono::milliseconds kBusyAnswerLimit = kLockFileWaitLimit + 60s;
// How long an answer may take that needs no lock another process holds: only a guard against
// a hang.
constexpr std::chrono::milliseconds kPromptLimit = 30s;

// The first application creates projects one after another and is stopped in the middle of
// one, holding the lock file shared. The second starts (its clean-up finds the half-made
// folder and leaves it), and its creations, renames, changes of agent, deletions and listings
// all answer, none waiting for the first. Once the first goes on, its creation finishes: every
// folder is a whole project and none was removed.
TEST(StoppedLockHolder, AnApplicationStoppedInACreationKeepsNoOtherWaiting) {
  gdtest::PrivateHome home;
  gdtest::DriverSession first(home.env());
  ASSERT_TRUE(first.call(1, "settings_get").contains("ok"));
  std::atomic<bool> stop_feeding = false;
  std::atomic<int> created_by_first = 0;
  std::vector<std::string> failures;
  std::thread feeder([&] {
    for (int id = 2; !stop_feeding.load(); ++id) {
      Json reply;
      try {
        reply = first.call(id, "project_create");
      } catch (const std::exception& e) {
        failures.push_back(e.what());
        break;
      }
      if (reply.contains("ok"))
        ++created_by_first;
      else
        failures.push_back(reply.dump());
    }
  });
  // Stopped holding the lock with the new folder made and its project.json not yet written
  // (the lock is also held a moment before the folder is made and after project.json).
  bool caught = false;
  for (int tries = 0; !caught && tries < 200; ++tries) {
    caught = gdtest::stop_while_holding(first.pid(), home.data() / "projects.lock", "READ", 60s);
    if (caught && half_made(home.root()).size() != 1) {
      caught = false;
      ::kill(first.pid(), SIGCONT);
    }
  }
  gdtest::ResumeAtEnd resume(first.pid());
  // However the test ends, the first application goes on and its feeder ends.
  const auto end_feeding = [&] {
    stop_feeding = true;
    resume.resume();
    if (feeder.joinable()) feeder.join();
  };
  ScopeGuard feeding_ends(end_feeding);
  ASSERT_TRUE(caught) << "the first application was never seen holding projects.lock";
  const auto under_way = half_made(home.root());
  EXPECT_EQ(under_way.size(), 1u);

  gdtest::DriverSession second(home.env());
  second.set_call_limit(kPromptLimit);
  second.send(1, "project_create");
  second.send(2, "settings_get");
  auto first_answers = gdtest::replies(second, {1, 2}, kPromptLimit);
  EXPECT_TRUE(first_answers[2].contains("ok"));
  const Json made = first_answers[1];
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  const std::string id = made["ok"]["id"];
  EXPECT_TRUE(second.call(3, "settings_get").contains("ok"));
  const Json renamed = second.call(4, "project_rename", {{"id", id}, {"title", "Kept"}});
  EXPECT_EQ(renamed["ok"]["title"], "Kept") << renamed.dump();
  EXPECT_TRUE(second.call(5, "project_set_agent", {{"id", id}, {"agent", "codex"}}).contains("ok"));
  const Json other = second.call(6, "project_create");
  ASSERT_TRUE(other.contains("ok")) << other.dump();
  EXPECT_EQ(second.call(7, "project_delete", {{"id", other["ok"]["id"]}}),
            (Json{{"id", 7}, {"ok", nullptr}}));
  EXPECT_TRUE(second.call(8, "projects_list").contains("ok"));
  EXPECT_EQ(second.finish(), 0);  // its start's clean-up is over too
  // The creation under way was left alone.
  EXPECT_EQ(half_made(home.root()), under_way);

  end_feeding();
  EXPECT_EQ(first.finish(), 0);
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(half_made(home.root()), std::set<std::string>{});
  const auto folders = folder_names(home.root());
  EXPECT_EQ(folders.size(), static_cast<size_t>(created_by_first.load()) + 1);
  for (const auto& name : folders)
    EXPECT_TRUE(fs::is_regular_file(home.root() / name / ".glimmerdeck/chat.json")) << name;
  auto kept = read_project_meta(home.root() / id);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->title, "Kept");
  EXPECT_EQ(kept->agent, "codex");
}

// The first application is stopped in its start's clean-up, holding the lock file exclusively
// (thousands of folders of creations cut short keep it at work). The second starts and shows
// its window (its calls answer) at once; its creation, rename, change of agent and deletion
// each wait for the lock no longer than their limit and answer that another window is busy,
// changing nothing. Once the first goes on and ends its clean-up, the same calls succeed, and
// the project made before is whole.
TEST(StoppedLockHolder, AnApplicationStoppedInItsCleanUpMakesTheOtherSaySoInTime) {
  gdtest::PrivateHome home;
  std::string kept_id, doomed_id;
  {
    gdtest::DriverSession s(home.env());
    kept_id = s.call(1, "project_create")["ok"]["id"];
    doomed_id = s.call(2, "project_create")["ok"]["id"];
    ASSERT_TRUE(s.call(3, "project_rename", {{"id", kept_id}, {"title", "Before"}}).contains("ok"));
    EXPECT_EQ(s.finish(), 0);
  }
  const auto projects = folder_names(home.root());
  constexpr int kLeftovers = 5000;
  for (int i = 0; i < kLeftovers; ++i) fs::create_directory(home.root() / new_uuid_v4());

  gdtest::DriverSession first(home.env());
  const bool caught =
      gdtest::stop_while_holding(first.pid(), home.data() / "projects.lock", "WRITE", 60s);
  gdtest::ResumeAtEnd resume(first.pid());
  ASSERT_TRUE(caught) << "the first application was never seen in its clean-up";

  gdtest::DriverSession second(home.env());
  second.send(1, "project_create");
  second.send(2, "project_rename", {{"id", kept_id}, {"title", "After"}});
  second.send(3, "project_set_agent", {{"id", kept_id}, {"agent", "codex"}});
  second.send(4, "project_delete", {{"id", doomed_id}});
  second.send(5, "settings_get");
  second.send(6, "projects_list");
  // The window's other calls answer while those wait.
  auto prompt = gdtest::replies(second, {5, 6}, kPromptLimit);
  EXPECT_TRUE(prompt[5].contains("ok"));
  ASSERT_TRUE(prompt[6].contains("ok")) << prompt[6].dump();
  EXPECT_EQ(prompt[6]["ok"].size(), 2u);
  auto busy = gdtest::replies(second, {1, 2, 3, 4}, kBusyAnswerLimit);
  for (int id = 1; id <= 4; ++id) EXPECT_EQ(busy[id], (Json{{"id", id}, {"err", kProjectsBusy}}));
  EXPECT_TRUE(fs::exists(home.root() / doomed_id));
  EXPECT_EQ(read_project_meta(home.root() / kept_id)->title, "Before");

  resume.resume();
  EXPECT_EQ(first.finish(), 0);  // its clean-up is over
  second.set_call_limit(kPromptLimit);
  const Json made = second.call(7, "project_create");
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  EXPECT_EQ(second.call(8, "project_rename", {{"id", kept_id}, {"title", "After"}})["ok"]["title"],
            "After");
  EXPECT_EQ(second.call(9, "project_delete", {{"id", doomed_id}}),
            (Json{{"id", 9}, {"ok", nullptr}}));
  EXPECT_EQ(second.finish(), 0);

  auto expected = projects;
  expected.erase(doomed_id);
  expected.insert(made["ok"]["id"].get<std::string>());
  EXPECT_EQ(folder_names(home.root()), expected);
  auto kept = read_project_meta(home.root() / kept_id);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->title, "After");
}

// What stands at the name of projects.lock and cannot be opened as a lock file: every piece of
// project work that takes the lock refuses with the same sentence and changes nothing, and a
// start's clean-up leaves everything as it is. (Root may open any file, so "no permission" is
// not among the cases a test run as root can make.)
TEST(UnusableLockFile, EveryProjectChangeRefusesWithTheSameSentence) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
  };
  const std::vector<Case> cases = {
      {"a folder", [](const fs::path& lock) { fs::create_directory(lock); }},
      {"a link to a file",
       [](const fs::path& lock) {
         gdtest::write_text(lock.parent_path() / "elsewhere", "");
         fs::create_symlink("elsewhere", lock);
       }},
      {"a dangling link", [](const fs::path& lock) { fs::create_symlink("nowhere", lock); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gdtest::TempStore t;
    const auto meta = t.create("Before");
    const fs::path leftover = t.root() / new_uuid_v4();
    fs::create_directory(leftover);
    const std::string refusal = lock_file_unusable_text(t.store().lock_file(), EISDIR);
    fs::remove(t.store().lock_file());
    c.plant(t.store().lock_file());
    const auto before = gdtest::tree_snapshot(t.root().parent_path());

    auto made = create_project(t.store(), "New video", "claude");
    EXPECT_FALSE(made);
    if (!made) {
      EXPECT_EQ(made.error(), refusal);
    }
    auto renamed = update_project_meta(t.store(), meta.id, [](ProjectMeta& m) { m.title = "x"; });
    EXPECT_FALSE(renamed);
    if (!renamed) {
      EXPECT_EQ(renamed.error(), refusal);
    }
    auto saved = save_chat_entry(t.store(), meta.id, new_chat_entry("notice", "Stopped."));
    EXPECT_FALSE(saved);
    if (!saved) {
      EXPECT_EQ(saved.error(), refusal);
    }
    auto deleted = delete_project(t.store(), meta.id);
    EXPECT_FALSE(deleted);
    if (!deleted) {
      EXPECT_EQ(deleted.error(), refusal);
    }
    remove_interrupted_creations(t.store());
    remove_interrupted_saves(t.store());
    EXPECT_EQ(gdtest::tree_snapshot(t.root().parent_path()), before);
  }
  EXPECT_EQ(lock_file_unusable_text("/x/projects.lock", ELOOP),
            "The lock file projects.lock in Glimmerdeck's data folder cannot be opened, so nothing "
            "was changed. Move away what stands at that name, or make it yours to write, then try "
            "again.");
}

// A data folder on a disk mounted read-only: the project work that takes the lock says so, in
// the user's words. The read-only mount is made in a mount namespace of the driver's own, so
// that it holds for root as for anyone, and nothing outside the test sees it.
TEST(UnusableLockFile, AReadOnlyDataFolderIsSaidToBeOne) {
  gdtest::PrivateHome home;
  std::string id;
  {
    gdtest::DriverSession s(home.env());
    const Json made = s.call(1, "project_create");
    ASSERT_TRUE(made.contains("ok")) << made.dump();
    id = made["ok"]["id"];
    EXPECT_EQ(s.finish(), 0);
  }
  const auto before = gdtest::tree_snapshot(home.data());
  const std::string sentence =
      "Glimmerdeck's data folder is on a read-only disk, so nothing was changed. Make the disk "
      "writable, then try again.";
  std::string failure;
  std::thread([&] {
    const std::string xdg = (home.path() / "xdg").string();
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(xdg.c_str(), xdg.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, xdg.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      failure = std::string("no read-only mount: ") + std::strerror(errno);
      return;
    }
    gdtest::DriverSession s(home.env());
    EXPECT_EQ(s.call(1, "project_create"), (Json{{"id", 1}, {"err", sentence}}));
    EXPECT_EQ(s.call(2, "project_rename", {{"id", id}, {"title", "Renamed"}}),
              (Json{{"id", 2}, {"err", sentence}}));
    EXPECT_EQ(s.call(3, "project_delete", {{"id", id}}), (Json{{"id", 3}, {"err", sentence}}));
    EXPECT_EQ(s.finish(), 0);
  }).join();
  ASSERT_TRUE(failure.empty()) << failure;
  EXPECT_EQ(gdtest::tree_snapshot(home.data()), before);
}

// Within one process: a clean-up takes the store's locks only when they are free at once, and
// the work waits for them no longer than it asks.
TEST(ProjectStoreLocks, TheCleanUpNeverWaitsAndTheWorkWaitsNoLongerThanAsked) {
  gdtest::TempStore t;
  {
    auto work = t.store().hold_for_work();
    ASSERT_TRUE(work) << work.error();
    // The same process's clean-up, on another thread, finds the mutex held and leaves.
    std::optional<bool> had;
    std::thread([&] { had = t.store().try_hold_for_clean_up().has_value(); }).join();
    EXPECT_EQ(had, false);
  }
  EXPECT_TRUE(t.store().try_hold_for_clean_up().has_value());

  // Another process's creation holds the file shared: the clean-up leaves at once, the work
  // goes on beside the creation.
  auto creation = take_lock_file(t.store().lock_file(), LOCK_SH);
  ASSERT_TRUE(creation) << creation.error();
  EXPECT_FALSE(t.store().try_hold_for_clean_up().has_value());
  EXPECT_TRUE(t.store().hold_for_work(std::chrono::milliseconds(0)));
  creation->reset();

  // Another process's clean-up holds it exclusively, for good: the work gives up after its
  // limit with the sentence, and takes it once it is free.
  auto clean_up = take_lock_file(t.store().lock_file(), LOCK_EX);
  ASSERT_TRUE(clean_up) << clean_up.error();
  auto work = t.store().hold_for_work(std::chrono::milliseconds(300));
  ASSERT_FALSE(work);
  EXPECT_EQ(work.error(), kProjectsBusy);
  auto against = t.store().hold_against_clean_up(std::chrono::milliseconds(0));
  ASSERT_FALSE(against);
  EXPECT_EQ(against.error(), kProjectsBusy);
  std::thread let_go([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    clean_up->reset();
  });
  EXPECT_TRUE(t.store().hold_for_work(gdtest::scaled(std::chrono::seconds(20))));
  let_go.join();
  EXPECT_TRUE(t.store().hold_against_clean_up(std::chrono::milliseconds(0)));
}

// The ends of agent turns and renders kept in a project's .glimmerdeck folder while they wait
// (written whole: not their temporary files).
std::vector<std::string> kept_ends(const fs::path& project) {
  std::vector<std::string> names;
  for (const auto& name : folder_names(project / ".glimmerdeck"))
    if (name.rfind("ended-", 0) == 0 && name.ends_with(".json")) names.push_back(name);
  return names;
}

// The end of an agent turn or a render saves the reply or the render's record: while another
// holder keeps the lock, far past the limit at which a command gives up, the end waits (kept on
// disk meanwhile, the page told once) and saves once the lock is free, with nothing said late.
TEST(ProjectStoreLocks, AJobsEndWaitsForTheLockAsLongAsItTakesAndSavesWhatItHas) {
  gdtest::TempStore t;
  const ProjectMeta meta = t.create();
  auto project = open_project(t.store(), meta.id);
  ASSERT_TRUE(project) << project.error();
  auto clean_up = take_lock_file(t.store().lock_file(), LOCK_EX);
  ASSERT_TRUE(clean_up) << clean_up.error();

  JobEnd end;
  end.sets_session = true;
  end.session = "session-2";
  end.entries = {new_chat_entry("assistant", "Your video is ready."),
                 new_chat_entry("notice", "Stopped.")};
  end.last_render = "/renders/video.mp4";
  std::optional<Result<void>> saved;
  std::atomic<int> told{0};
  std::atomic<bool> finished{false};
  std::thread job([&] {
    saved = save_job_end(*project, end, [&] { ++told; });
    finished = true;
  });
  ASSERT_TRUE(gdtest::wait_until([&] { return told > 0; }));
  EXPECT_EQ(kept_ends(project->folder).size(), 1u);
  // A start of the application meanwhile leaves the end to the job that waits for it.
  save_left_job_ends(t.store());
  EXPECT_EQ(kept_ends(project->folder).size(), 1u);
  // A command gives up at its limit meanwhile, and the job's end goes on waiting after it.
  const auto command = save_chat_entry(*project, new_chat_entry("user", "Make it blue"));
  ASSERT_FALSE(command);
  EXPECT_EQ(command.error(), kProjectsBusy);
  EXPECT_FALSE(finished);
  clean_up->reset();
  job.join();
  ASSERT_TRUE(saved && *saved) << (saved ? saved->error() : "no answer");
  EXPECT_EQ(told, 1);
  EXPECT_EQ(kept_ends(project->folder), std::vector<std::string>{});
  auto stored = read_project_meta(project->folder);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->sessionId, "session-2");
  EXPECT_EQ(stored->lastRender, "/renders/video.mp4");
  auto chat = load_chat(*project);
  ASSERT_TRUE(chat) << chat.error();
  ASSERT_EQ(chat->size(), 2u);
  EXPECT_EQ(chat->at(0).text, "Your video is ready.");
  EXPECT_EQ(chat->at(1).text, "Stopped.");
}

// An application that closes while its job's end waits for the lock (here a child process,
// killed while it waits) leaves the end kept on disk; once the lock is free, the next start or
// the project's next turn saves it, before anything newer, with a notice that says so.
TEST(ProjectStoreLocks, AnEndKeptByAnApplicationThatClosedIsSavedLaterAndSaysSo) {
  struct Case {
    const char* what;
    bool render;
    bool by_start;  // else by the next turn, before its user message
  };
  for (const Case& c : {Case{"a turn's end, saved by the next start", false, true},
                        Case{"a render's end, saved by the next turn", true, false}}) {
    SCOPED_TRACE(c.what);
    gdtest::TempStore t;
    const ProjectMeta meta = t.create();
    auto project = open_project(t.store(), meta.id);
    ASSERT_TRUE(project) << project.error();
    auto clean_up = take_lock_file(t.store().lock_file(), LOCK_EX);
    ASSERT_TRUE(clean_up) << clean_up.error();

    JobEnd end;
    if (c.render) {
      end.last_render = "/renders/late.mp4";
    } else {
      end.sets_session = true;
      end.session = "session-7";
      end.entries = {new_chat_entry("assistant", "Here is your countdown.")};
    }
    const pid_t app = ::fork();
    ASSERT_NE(app, -1);
    if (app == 0) {
      (void)save_job_end(*project, end);
      ::_exit(0);
    }
    ASSERT_TRUE(gdtest::wait_until([&] { return kept_ends(project->folder).size() == 1; }));
    ::kill(app, SIGKILL);
    ASSERT_TRUE(gdtest::wait_process_ended(app));
    ::waitpid(app, nullptr, 0);
    clean_up->reset();

    if (c.by_start) {
      save_left_job_ends(t.store());
    } else {
      ASSERT_TRUE(save_kept_job_ends(*project));
      ASSERT_TRUE(save_chat_entry(*project, new_chat_entry("user", "Now make it red")));
    }
    EXPECT_EQ(kept_ends(project->folder), std::vector<std::string>{});
    auto stored = read_project_meta(project->folder);
    ASSERT_TRUE(stored) << stored.error();
    auto chat = load_chat(*project);
    ASSERT_TRUE(chat) << chat.error();
    std::vector<std::string> texts;
    for (const auto& entry : *chat) texts.push_back(entry.kind + ": " + entry.text);
    if (c.render) {
      EXPECT_EQ(stored->lastRender, "/renders/late.mp4");
      EXPECT_EQ(texts, (std::vector<std::string>{std::string("notice: ") + kLateRenderText,
                                                 "user: Now make it red"}));
    } else {
      EXPECT_EQ(stored->sessionId, "session-7");
      EXPECT_EQ(texts, (std::vector<std::string>{"assistant: Here is your countdown.",
                                                 std::string("notice: ") + kLateReplyText}));
    }
  }
}

}  // namespace
}  // namespace gd
