// The project commands as the page calls them, through the real headless bridge driver.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "projects/chat.h"
#include "projects/projects.h"
#include "projects/templates.h"
#include "projects_support.h"

using gd::Json;
using gdtest::DriverSession;
using gdtest::PrivateHome;
namespace fs = std::filesystem;

namespace {

// The error the commands give for an id that breaks the id rules: the cases below get it for the
// empty string, 65 characters, a path, a dot, a space and "g", before anything is looked up on
// disk.
constexpr const char* kInvalid = "That project id is not valid.";
// The error for an id that passes the rules but finds no project folder at that name: nothing
// there, a plain file, or a folder whose name differs only in case.
constexpr const char* kMissing = "That project no longer exists.";

// Each test gets its own PrivateHome and a DriverSession started with that home's environment, so
// projects and settings never leak between tests.
class ProjectCommands : public ::testing::Test {
 protected:
  // The initializer list follows declaration order, and home_ is declared before driver_, so the
  // home exists before its env() is handed to the driver.
  ProjectCommands() : driver_(home_.env()) {}

  Json call(const std::string& cmd, const Json& args = Json::object()) {
    // Request ids start at 1 and rise by one per call, so each reply can be matched to its
    // request; code that calls driver_.send directly must bump next_id_ the same way to keep ids
    // unique.
    return driver_.call(++next_id_, cmd, args);
  }
  // The reply's value; fails the test on an error reply.
  Json ok(const std::string& cmd, const Json& args = Json::object()) {
    Json reply = call(cmd, args);
    EXPECT_TRUE(reply.contains("ok")) << cmd << " " << args.dump() << ": " << reply.dump();
    // On an error reply the expectation fails but the test goes on, and the caller gets a null
    // Json instead of a value.
    return reply.value("ok", Json());
  }
  std::string err(const std::string& cmd, const Json& args = Json::object()) {
    Json reply = call(cmd, args);
    EXPECT_TRUE(reply.contains("err")) << cmd << " " << args.dump() << ": " << reply.dump();
    // Returns an empty string when the reply carries no "err", after marking the test failed.
    return reply.value("err", std::string());
  }
  std::string create() { return ok("project_create")["id"]; }
  // Each project lives in a folder named by its id, directly under the home's project root.
  fs::path folder(const std::string& id) const { return home_.root() / id; }
  fs::path meta_file(const std::string& id) const {
    return folder(id) / ".glimmerdeck" / "project.json";
  }
  // Edits the stored record behind the commands' back, so tests can pin fields such as updatedAt
  // to a known low value before a command runs; an ASSERT here returns only from this helper, not
  // from the test.
  void set_meta(const std::string& id, const std::function<void(gd::ProjectMeta&)>& change) {
    auto meta = gd::read_project_meta(folder(id));
    ASSERT_TRUE(meta) << meta.error();
    change(*meta);
    ASSERT_TRUE(gd::write_project_meta(folder(id), *meta));
  }
  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    // The ids in the order projects_list gives them, which is the order the list tests check.
    for (const auto& meta : ok("projects_list")) ids.push_back(meta["id"]);
    return ids;
  }

  PrivateHome home_;
  DriverSession driver_;
  int next_id_ = 0;
};

// Every malformed id gets kInvalid and every well-formed id without a project gets kMissing, from
// all four id-taking commands; a directory link to a real project loads as that project.
TEST_F(ProjectCommands, IdRuleMessagesReachThePage) {
  const std::string id = create();
  // Uppercase folder name, while the case below asks for "abcdef": the lookup does not fold case.
  fs::create_directories(home_.root() / "ABCDEF");
  gdtest::write_text(home_.root() / "abc", "plain file");
  fs::create_directory_symlink(folder(id), home_.root() / "beef");
  struct Case {
    std::string id;
    std::string error;  // empty: loads
  } cases[] = {
      {"", kInvalid},
      {std::string(65, 'a'), kInvalid},
      {"../etc", kInvalid},
      {"a.b", kInvalid},
      {"a b", kInvalid},
      {"g", kInvalid},
      {std::string(64, 'a'), kMissing},
      {"abcdef", kMissing},
      {"abc", kMissing},
      {"beef", ""},  // a link to a project folder
  };
  for (const auto& c : cases) {
    for (const char* cmd : {"project_load", "project_files", "project_delete", "project_reveal"}) {
      // The loading case is kept out of this loop so project_delete never runs on the link before
      // the load check below.
      if (c.error.empty()) continue;
      EXPECT_EQ(err(cmd, {{"id", c.id}}), c.error) << cmd << " " << c.id;
    }
    if (c.error.empty()) {
      EXPECT_EQ(ok("project_load", {{"id", c.id}})["meta"]["id"], id);
    }
  }
  // ABCDEF exists but holds no project.json: the id passes, the read fails.
  EXPECT_EQ(err("project_load", {{"id", "ABCDEF"}}),
            "Could not read " +
                (home_.root() / "ABCDEF" / ".glimmerdeck" / "project.json").string() +
                ": No such file or directory");
  // The listing needs no project.json: an empty folder that passes the id rules lists as an empty
  // object.
  EXPECT_EQ(ok("project_files", {{"id", "ABCDEF"}}), Json::object());
}

// The expected texts follow one pattern, "invalid args `key` for command `cmd`: reason", and each
// required key is checked by name, so a rename that has its id still fails on the missing title.
TEST_F(ProjectCommands, ArgumentsAreDecodedAsTheBridgeDoes) {
  EXPECT_EQ(
      err("project_load"),
      "invalid args `id` for command `project_load`: command project_load missing required key id");
  EXPECT_EQ(err("project_load", {{"id", nullptr}}),
            "invalid args `id` for command `project_load`: invalid type: null, expected a string");
  EXPECT_EQ(err("project_files", {{"id", 5}}),
            "invalid args `id` for command `project_files`: invalid type: integer `5`, expected a "
            "string");
  EXPECT_EQ(err("project_rename", {{"id", "ab"}}),
            "invalid args `title` for command `project_rename`: command project_rename missing "
            "required key title");
  EXPECT_EQ(err("project_set_agent", {{"id", "ab"}, {"agent", true}}),
            "invalid args `agent` for command `project_set_agent`: invalid type: boolean `true`, "
            "expected a string");
}

// With no agent in the settings a new project gets "claude", and changing the setting changes the
// agent of projects created afterwards.
TEST_F(ProjectCommands, CreateTakesTheAgentFromTheSettings) {
  Json meta = ok("project_create");
  EXPECT_EQ(meta["title"], "New video");
  EXPECT_EQ(meta["agent"], "claude");
  // A fresh record has the same creation and update time, and no session or render yet.
  EXPECT_EQ(meta["createdAt"], meta["updatedAt"]);
  EXPECT_TRUE(meta["sessionId"].is_null());
  EXPECT_TRUE(meta["lastRender"].is_null());
  // The reply keeps the record's key order.
  std::vector<std::string> order;
  for (auto it = meta.begin(); it != meta.end(); ++it) order.push_back(it.key());
  EXPECT_EQ(order, (std::vector<std::string>{"id", "title", "createdAt", "updatedAt", "agent",
                                             "sessionId", "lastRender"}));
  // The claude agent's project gets a CLAUDE.md in its folder at creation.
  EXPECT_TRUE(fs::is_regular_file(folder(meta["id"]) / "CLAUDE.md"));

  ok("settings_set", {{"settings", {{"agent", "codex"}}}});
  EXPECT_EQ(ok("project_create")["agent"], "codex");
}

TEST_F(ProjectCommands, CreateFailsWhenTheRootCannotHoldProjects) {
  // This first call makes the driver create its data folder, so the removal below really replaces
  // an existing root with a file.
  ok("projects_list");  // the driver has made its data folder
  fs::remove_all(home_.root());
  gdtest::write_text(home_.root(), "a file where the projects folder should be");
  // rfind with position 0 is a prefix check: only the start of the message is fixed, because the
  // rest comes from the file system.
  EXPECT_EQ(err("project_create").rfind("Could not create the project: ", 0), 0u);
  // A root that holds no projects still lists, as an empty array, instead of failing.
  EXPECT_EQ(ok("projects_list"), Json::array());
}

TEST_F(ProjectCommands, ListIsNewestFirstAndStableForEqualTimes) {
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(create());
  // All five get the same updatedAt of 42, so the newest-first sort has nothing to choose by and
  // must keep the folder order.
  for (const auto& id : ids) set_meta(id, [](gd::ProjectMeta& m) { m.updatedAt = 42; });
  gdtest::write_text(home_.root() / "stray-file", "x");
  fs::create_directories(home_.root() / "broken" / ".glimmerdeck");
  // A record whose id is a number cannot be read, so this folder is left out of the list, as is
  // the stray plain file.
  gdtest::write_text(home_.root() / "broken" / ".glimmerdeck" / "project.json", "{\"id\":1}");

  // The expected order is whatever directory_iterator yields for the five ids; the list must match
  // it, not any order the test picks.
  std::vector<std::string> file_system_order;
  for (const auto& e : fs::directory_iterator(home_.root())) {
    std::string name = e.path().filename();
    if (std::find(ids.begin(), ids.end(), name) != ids.end()) file_system_order.push_back(name);
  }
  EXPECT_EQ(listed_ids(), file_system_order);

  // A rename moves the project to the top; the others keep their order.
  const std::string renamed = file_system_order[3];
  // The rename sets updatedAt above 42, so this project alone sorts first.
  ok("project_rename", {{"id", renamed}, {"title", "Moved up"}});
  std::vector<std::string> expected{renamed};
  for (const auto& id : file_system_order)
    if (id != renamed) expected.push_back(id);
  EXPECT_EQ(listed_ids(), expected);
}

TEST_F(ProjectCommands, LoadReturnsMetaChatFilesAndFolder) {
  const std::string id = create();
  Json fresh = ok("project_load", {{"id", id}});
  const std::string gsap(gd::gsap_library());
  EXPECT_EQ(fresh["chat"], Json::array());
  EXPECT_EQ(fresh["files"], (Json{{"gsap.min.js", gsap}}));  // the GSAP copy every project has
  EXPECT_EQ(fresh["dir"], folder(id).string());

  gdtest::write_text(folder(id) / "index.html", "<html></html>");
  fs::create_directories(folder(id) / "node_modules");
  gdtest::write_text(folder(id) / "node_modules" / "x.js", "skip");
  gdtest::write_text(
      folder(id) / ".glimmerdeck" / "chat.json",
      R"([{"id":"u","kind":"user","text":"Hi","activity":[],"attachments":["assets/a.png"],"at":3},)"
      R"({"id":"v","kind":"assistant","text":"Done","at":4,"extra":1}])");
  set_meta(id, [](gd::ProjectMeta& m) { m.sessionId = "s-1"; });
  // The raw reply text is compared below, so key order, compact formatting and how chat entries
  // are rewritten are all checked byte for byte.
  const std::string reply = [&] {
    driver_.send(++next_id_, "project_load", {{"id", id}});
    return driver_.reply_text(next_id_);
  }();
  // Re-read after set_meta so the expected text carries exactly the stored meta, including the
  // times.
  auto meta = gd::read_project_meta(folder(id));
  ASSERT_TRUE(meta);
  // The expected chat shows the rewriting: the assistant entry without "activity" gets an empty
  // one, its unknown "extra" key is dropped, and "attachments" appears only where the file had it.
  EXPECT_EQ(
      reply,
      "{\"id\":" + std::to_string(next_id_) +
          ",\"ok\":{\"meta\":" + gd::dump_compact(gd::project_meta_to_json(*meta)) +
          R"(,"chat":[{"id":"u","kind":"user","text":"Hi","activity":[],"attachments":["assets/a.png"],"at":3},)"
          R"({"id":"v","kind":"assistant","text":"Done","activity":[],"at":4}],)"
          R"("files":)" +
          gd::dump_compact(Json{{"gsap.min.js", gsap}, {"index.html", "<html></html>"}}) +
          R"(,"dir":")" + folder(id).string() + "\"}}");

  // A project without chat.json loads with an empty chat; a damaged one fails the load.
  fs::remove(folder(id) / ".glimmerdeck" / "chat.json");
  EXPECT_EQ(ok("project_load", {{"id", id}})["chat"], Json::array());
  // One closing bracket too many: the parse fails at the third character and the load fails with
  // it.
  gdtest::write_text(folder(id) / ".glimmerdeck" / "chat.json", "[]]");
  EXPECT_EQ(err("project_load", {{"id", id}}),
            (folder(id) / ".glimmerdeck" / "chat.json").string() +
                " is damaged: trailing characters at line 1 column 3");
  // A record with only an id lacks its title, and the load reports that with the file's path.
  gdtest::write_text(meta_file(id), "{\"id\":\"x\"}");
  EXPECT_EQ(err("project_load", {{"id", id}}),
            meta_file(id).string() + " is damaged: missing field `title` at line 1 column 10");
}

// A long history opens with its newest piece and `chatStart`; project_chat gives the older
// pieces back to the first entry, each ending where the one after it starts.
TEST_F(ProjectCommands, LongChatLoadsItsNewestPieceAndTheRestOnRequest) {
  const std::string id = create();
  std::vector<gd::ChatEntry> history;
  // 2000 entries of about 400 bytes each make a history far larger than kChatPieceBytes, so the
  // load has to return only its tail.
  for (int i = 0; i < 2000; ++i) {
    gd::ChatEntry e;
    e.id = "entry-" + std::to_string(i);
    e.kind = i % 2 ? "assistant" : "user";
    e.text = "Entry " + std::to_string(i) + ": " + std::string(400, 'x');
    if (i % 2) e.activity = {"Wrote index.html"};
    e.at = i;
    history.push_back(std::move(e));
  }
  ASSERT_TRUE(gd::write_chat(folder(id), history));
  const std::string whole = gd::dump_compact(gd::chat_to_json(history));

  Json loaded = ok("project_load", {{"id", id}});
  ASSERT_TRUE(loaded.contains("chatStart"));
  // chatStart is the index of the first entry returned; with the check below, the returned piece
  // runs exactly to the last entry.
  size_t start = loaded["chatStart"];
  EXPECT_GT(start, 0u);
  EXPECT_EQ(start + loaded["chat"].size(), history.size());
  EXPECT_LE(gd::dump_compact(loaded["chat"]).size(), gd::kChatPieceBytes);
  EXPECT_EQ(loaded["chat"].back()["id"], "entry-1999");
  std::vector<std::string> keys;
  for (auto it = loaded.begin(); it != loaded.end(); ++it) keys.push_back(it.key());
  // chatStart comes last among the reply's keys, after the four that a short history also has.
  EXPECT_EQ(keys, (std::vector<std::string>{"meta", "chat", "files", "dir", "chatStart"}));

  Json all = loaded["chat"];
  // Pages backwards using each piece's start as the next "before"; the ASSERT_LT makes every round
  // move strictly lower, so the loop always ends at 0.
  while (start > 0) {
    Json piece = ok("project_chat", {{"id", id}, {"before", start}});
    ASSERT_LT(piece["start"].get<size_t>(), start);
    EXPECT_EQ(piece["start"].get<size_t>() + piece["chat"].size(), start);
    all.insert(all.begin(), piece["chat"].begin(), piece["chat"].end());
    start = piece["start"];
  }
  // The pieces joined in order equal the whole history, with no gap and no overlap.
  EXPECT_EQ(gd::dump_compact(all), whole);

  // Past the end: the newest piece; at 0: nothing.
  EXPECT_EQ(ok("project_chat", {{"id", id}, {"before", 1u << 30}})["chat"], loaded["chat"]);
  EXPECT_EQ(ok("project_chat", {{"id", id}, {"before", 0}}),
            (Json{{"start", 0}, {"chat", Json::array()}}));
  // The arguments are checked as every command's are, the id by the store's rules.
  EXPECT_EQ(err("project_chat", {{"id", id}}),
            "invalid args `before` for command `project_chat`: command project_chat missing "
            "required key before");
  // A negative number, a numeric string, a fraction and null are each refused with the bridge's
  // message form, naming the value through describe_json_value.
  for (const Json& bad : {Json(-1), Json("3"), Json(1.5), Json(nullptr)})
    EXPECT_EQ(err("project_chat", {{"id", id}, {"before", bad}}),
              "invalid args `before` for command `project_chat`: invalid type: " +
                  gd::describe_json_value(bad) + ", expected a whole number from 0");
  EXPECT_EQ(err("project_chat", {{"id", "../x"}, {"before", 3}}), kInvalid);
  // A short history is whole and carries no chatStart, as before.
  const std::string short_id = create();
  // A history that fits in one piece is sent whole, and its reply has no chatStart.
  EXPECT_FALSE(ok("project_load", {{"id", short_id}}).contains("chatStart"));
}

TEST_F(ProjectCommands, FilesSkipsFifosLinksAndTheHiddenFolders) {
  const std::string id = create();
  gdtest::TempDir outside;
  gdtest::write_text(outside / "big.js", std::string(3'000'000, 'x'));
  gdtest::write_text(folder(id) / "index.html", "<p>");
  fs::create_directories(folder(id) / "compositions");
  gdtest::write_text(folder(id) / "compositions" / "scene.html", "<div>");
  gdtest::make_fifo(folder(id) / "hang.js");
  // Opening the FIFO read-write without blocking keeps a writer attached, so a reader of it would
  // wait for data that never comes; the listing must not try to read it.
  int writer = ::open((folder(id) / "hang.js").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  // A link to a 3 MB file outside the project; the expected listing shows it left out.
  fs::create_symlink(outside / "big.js", folder(id) / "big.js");
  EXPECT_EQ(ok("project_files", {{"id", id}}),
            (Json{{"compositions/scene.html", "<div>"},
                  {"gsap.min.js", std::string(gd::gsap_library())},
                  {"index.html", "<p>"}}));
  ::close(writer);
}

TEST_F(ProjectCommands, RenameTrimsCutsAndRefusesEmptyTitles) {
  const std::string id = create();
  set_meta(id, [](gd::ProjectMeta& m) {
    m.updatedAt = 1;
    m.sessionId = "keep";
  });
  // The blank title is refused even with the invalid id "zz", so the title is checked before the
  // id.
  EXPECT_EQ(err("project_rename", {{"id", "zz"}, {"title", " \t\n "}}), "A project needs a name.");
  EXPECT_EQ(err("project_rename", {{"id", id}, {"title", "   "}}), "A project needs a name.");
  // A refused rename leaves the record untouched, updatedAt still 1.
  EXPECT_EQ(gd::read_project_meta(folder(id))->updatedAt, 1);
  EXPECT_EQ(err("project_rename", {{"id", "zz"}, {"title", "Name"}}), kInvalid);

  Json renamed = ok("project_rename", {{"id", id}, {"title", "  " + std::string(130, 'n') + "\n"}});
  // Whitespace is trimmed first, then the 130 characters are cut to 120.
  EXPECT_EQ(renamed["title"], std::string(120, 'n'));
  EXPECT_GT(renamed["updatedAt"].get<std::int64_t>(), 1);
  EXPECT_EQ(renamed["sessionId"], "keep");
  auto stored = gd::read_project_meta(folder(id));
  EXPECT_EQ(gd::project_meta_to_json(*stored), renamed);
}

TEST_F(ProjectCommands, SetAgentKeepsOrClearsTheSession) {
  const std::string id = create();
  // The agent name is checked before the id, and must match exactly: no case folding, no trimming.
  EXPECT_EQ(err("project_set_agent", {{"id", "zz"}, {"agent", "Claude"}}), "Unknown agent.");
  EXPECT_EQ(err("project_set_agent", {{"id", id}, {"agent", " claude"}}), "Unknown agent.");
  EXPECT_EQ(err("project_set_agent", {{"id", id}, {"agent", "gpt"}}), "Unknown agent.");
  EXPECT_EQ(err("project_set_agent", {{"id", "zz"}, {"agent", "codex"}}), kInvalid);

  set_meta(id, [](gd::ProjectMeta& m) {
    m.updatedAt = 1;
    m.sessionId = "s-1";
  });
  // Choosing the agent the project already has keeps the session and still bumps updatedAt.
  Json same = ok("project_set_agent", {{"id", id}, {"agent", "claude"}});
  EXPECT_EQ(same["sessionId"], "s-1");
  EXPECT_GT(same["updatedAt"].get<std::int64_t>(), 1);

  set_meta(id, [](gd::ProjectMeta& m) { m.updatedAt = 1; });
  Json other = ok("project_set_agent", {{"id", id}, {"agent", "codex"}});
  EXPECT_EQ(other["agent"], "codex");
  // Switching to another agent clears the session, so the next chat starts fresh.
  EXPECT_TRUE(other["sessionId"].is_null());
  EXPECT_GT(other["updatedAt"].get<std::int64_t>(), 1);
  EXPECT_EQ(gd::project_meta_to_json(*gd::read_project_meta(folder(id))), other);
}

TEST_F(ProjectCommands, DeleteRemovesTheProjectOnce) {
  const std::string id = create();
  gdtest::write_text(folder(id) / "index.html", "<p>");
  // A successful delete replies with null, and a second delete of the same id finds nothing.
  EXPECT_EQ(ok("project_delete", {{"id", id}}), Json(nullptr));
  EXPECT_FALSE(fs::exists(folder(id)));
  EXPECT_EQ(err("project_delete", {{"id", id}}), kMissing);
  EXPECT_TRUE(listed_ids().empty());
}

TEST_F(ProjectCommands, RevealSelectsIndexOrTheFolder) {
  const std::string id = create();
  // The reveal reply is only ok:null; the actual request goes out as a separate "shell" line, so
  // the driver's output is scanned from the newest line back for it.
  auto revealed = [&](const std::string& project) {
    driver_.send(++next_id_, "project_reveal", {{"id", project}});
    EXPECT_EQ(driver_.reply(next_id_), (Json{{"id", next_id_}, {"ok", nullptr}}));
    for (auto it = driver_.lines().rbegin(); it != driver_.lines().rend(); ++it) {
      Json line = Json::parse(*it);
      if (line.contains("shell")) return line;
    }
    return Json();
  };
  // With no index.html the folder itself is revealed; once index.html exists, the file is.
  EXPECT_EQ(revealed(id), (Json{{"shell", "reveal_path"}, {"path", folder(id).string()}}));
  gdtest::write_text(folder(id) / "index.html", "<p>");
  EXPECT_EQ(revealed(id),
            (Json{{"shell", "reveal_path"}, {"path", (folder(id) / "index.html").string()}}));

  // Through a link, the canonical path is shown.
  fs::create_directory_symlink(folder(id), home_.root() / "cafe");
  // Asked through the link name, the reply shows the real folder's path, not the link's.
  EXPECT_EQ(revealed("cafe"),
            (Json{{"shell", "reveal_path"}, {"path", (folder(id) / "index.html").string()}}));

  // An index.html that leads nowhere cannot be shown.
  fs::remove(folder(id) / "index.html");
  fs::create_symlink(folder(id) / "gone.html", folder(id) / "index.html");
  // A dangling index.html fails the reveal with the file system's error text, instead of falling
  // back to the folder.
  EXPECT_EQ(err("project_reveal", {{"id", id}}), "No such file or directory");
}

// Saves that never finished (the application was killed during one) leave project.json.tmp or
// chat.json.tmp in a project's .glimmerdeck folder: the next start removes those, and only
// those: the same names elsewhere in the project, other names, and a folder or a link under
// the very names stay, as does the file a link points to.
TEST(ProjectLeftovers, TheStartRemovesOnlyTheTemporaryFilesOfUnfinishedSaves) {
  PrivateHome home;
  std::vector<std::string> ids;
  {
    // The first session makes the two projects and exits with status 0, so the session below is a
    // fresh start of the application.
    DriverSession s(home.env());
    for (int i = 0; i < 2; ++i) ids.push_back(s.call(i + 1, "project_create")["ok"]["id"]);
    EXPECT_EQ(s.finish(), 0);
  }
  const fs::path a = home.root() / ids[0], b = home.root() / ids[1];
  const std::vector<fs::path> leftovers = {a / ".glimmerdeck/project.json.tmp",
                                           a / ".glimmerdeck/chat.json.tmp"};
  // Half-written content, as an interrupted save would leave.
  for (const auto& f : leftovers) gdtest::write_text(f, "[{\"half");
  const fs::path outside = home / "outside.json.tmp";
  gdtest::write_text(outside, "the user's");
  // A folder under the temporary name in the other project must stay, and so must what it holds.
  fs::create_directories(b / ".glimmerdeck/project.json.tmp/inside");
  // A link with a temporary name at the project's top level, outside its hidden folder, is one of
  // the kept entries.
  fs::create_symlink(outside, a / "chat.json.tmp");
  const std::vector<fs::path> kept = {a / "project.json.tmp",
                                      a / "chat.json.tmp",
                                      a / ".glimmerdeck/notes.json.tmp",
                                      a / ".glimmerdeck/chat.json.tmp.bak",
                                      a / "assets/chat.json.tmp",
                                      outside,
                                      b / ".glimmerdeck/project.json.tmp/inside"};
  gdtest::write_text(a / "project.json.tmp", "the user's");
  gdtest::write_text(a / ".glimmerdeck/notes.json.tmp", "the user's");
  gdtest::write_text(a / ".glimmerdeck/chat.json.tmp.bak", "the user's");
  fs::create_directories(a / "assets");
  gdtest::write_text(a / "assets/chat.json.tmp", "the user's");
  // A link under a temporary name inside the other project's hidden folder.
  fs::create_directories(home / "elsewhere");
  gdtest::write_text(home / "elsewhere/target", "the user's");
  // A link named chat.json.tmp inside the hidden folder is kept as a link, and the file it points
  // to keeps its text.
  fs::create_symlink(home / "elsewhere/target", b / ".glimmerdeck/chat.json.tmp");

  DriverSession again(home.env());
  // The first command runs after the start's cleanup, so the checks below see its result; both
  // projects still list.
  const Json list = again.call(1, "projects_list")["ok"];
  EXPECT_EQ(list.size(), 2u);
  for (const auto& f : leftovers) EXPECT_FALSE(fs::exists(f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_TRUE(fs::is_symlink(b / ".glimmerdeck/chat.json.tmp"));
  EXPECT_EQ(gdtest::read_text(home / "elsewhere/target"), "the user's");
  // The project saves through the same name again.
  EXPECT_TRUE(again.call(2, "project_rename", Json{{"id", ids[0]}, {"title", "t"}}).contains("ok"));
  EXPECT_EQ(again.finish(), 0);
}

}  // namespace
