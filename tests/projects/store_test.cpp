// The project store: the id rule, project.json's strict reading and exact bytes, creation,
// listing, the last render, deletion and concurrent updates.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/files.h"
#include "projects/chat.h"
#include "projects/instruction_files.h"
#include "projects/stored_json.h"
#include "projects_support.h"

using gd::ProjectMeta;
using gdtest::TempStore;
namespace fs = std::filesystem;

namespace {

constexpr const char* kInvalid = "That project id is not valid.";
constexpr const char* kMissing = "That project no longer exists.";

// The fixtures give each outcome a case: a 64-character folder, a one-character folder, a
// mixed-case folder, a plain file, a link to a folder outside the root and a dangling link. The
// table shows that only 1 to 64 characters drawn from digits, a-f, A-F and '-' pass the id check.
// A well-formed id is then accepted only when it names a folder, and a link to one counts.
TEST(ProjectDir, IdRuleTable) {
  TempStore t;
  // The longest id accepted; the 65-character case is rejected as invalid before any lookup.
  const std::string sixty_four(64, 'a');
  fs::create_directories(t.root() / sixty_four);
  fs::create_directories(t.root() / "7");
  fs::create_directories(t.root() / "ABCdef-09");
  gdtest::write_text(t.root() / "abc", "a plain file");
  fs::create_directories(t.root().parent_path() / "elsewhere");
  // The link's target lies outside the root, yet the id "def" is accepted and its path is reported
  // as root/def, unresolved.
  fs::create_directory_symlink(t.root().parent_path() / "elsewhere", t.root() / "def");
  fs::create_symlink(t.root() / "missing-target", t.root() / "dead");

  // The two messages are compared exactly, so a change to either string in the store breaks this
  // table and the later tests.
  struct Case {
    std::string id;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"", kInvalid},          {std::string(65, 'a'), kInvalid},
      {"a.b", kInvalid},       {"a/b", kInvalid},
      {"a b", kInvalid},       {"g", kInvalid},
      {"..", kInvalid},        {"\xC3\xA9", kInvalid},
      {"abc\n", kInvalid},     {sixty_four, nullptr},
      {"7", nullptr},          {"ABCdef-09", nullptr},
      {"abcdef-09", kMissing},                     // looked up under the name as given
      {"1", kMissing},         {"abc", kMissing},  // a plain file
      {"def", nullptr},                            // a link to a folder
      {"dea", kMissing},
  };
  // The id "abcdef-09" is reported missing although "ABCdef-09" exists, so the lookup is
  // case-sensitive and the name is not normalised.
  for (const auto& c : cases) {
    auto dir = gd::project_dir(t.store(), c.id);
    if (c.error) {
      ASSERT_FALSE(dir) << c.id;
      EXPECT_EQ(dir.error(), c.error) << c.id;
    } else {
      ASSERT_TRUE(dir) << c.id << ": " << dir.error();
      // On success the path is the root joined with the id as given, never canonicalised, so a
      // link keeps its own name.
      EXPECT_EQ(*dir, t.root() / c.id);
    }
  }
  // project_meta_path passes the same messages through and does not look at the file.
  EXPECT_EQ(gd::project_meta_path(t.store(), "x").error(), kInvalid);
  // The folder "7" has no .glimmerdeck inside, yet a path is returned: only the id and the project
  // folder are checked.
  EXPECT_EQ(*gd::project_meta_path(t.store(), "7"),
            t.root() / "7" / ".glimmerdeck" / "project.json");
}

// A project.json whose content is varied line by line.
std::string meta_text(const std::string& id_line = "  \"id\": \"p\",",
                      const std::string& created_line = "  \"createdAt\": 1,",
                      const std::string& extra = "") {
  return "{\n" + id_line + "\n  \"title\": \"T\",\n" + created_line +
         "\n  \"updatedAt\": 2,\n  \"agent\": \"codex\"" + extra + "\n}";
}

TEST(ProjectMetaFile, ReadTable) {
  gdtest::TempDir dir;
  fs::create_directories(dir / ".glimmerdeck");
  // read_project_meta takes the project folder and appends the relative metadata path itself, so
  // this path is used only to write fixtures and build the expected messages.
  const fs::path path = dir.path() / gd::kProjectMetaFile;
  const std::string p = path.string();
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  } cases[] = {
      {"", p + " is damaged: EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF" + meta_text(), p + " is damaged: expected value at line 1 column 1"},
      {"{\"id\":\"\xFF\"}", "Could not read " + p + ": the file is not valid UTF-8"},
      {meta_text() + "x", p + " is damaged: trailing characters at line 7 column 2"},
      {meta_text() + "\n{}", p + " is damaged: trailing characters at line 8 column 1"},
      {"[1]",
       p + " is damaged: invalid type: sequence, expected struct ProjectMeta at line 1 column 3"},
      {"{\n  \"id\": \"p\",\n  \"title\": \"T\",\n  \"createdAt\": 1,\n  \"updatedAt\": 2\n}",
       p + " is damaged: missing field `agent` at line 6 column 1"},
      {meta_text("  \"id\": \"p\", \"id\": \"q\","),
       p + " is damaged: duplicate field `id` at line 2 column 17"},
      {meta_text("  \"id\": \"p\",", "  \"createdAt\": 1.5,"),
       p + " is damaged: invalid type: floating point `1.5`, expected i64 at line 4 column 18"},
      {meta_text("  \"id\": \"p\",", "  \"createdAt\": 1e3,"),
       p + " is damaged: invalid type: floating point `1e3`, expected i64 at line 4 column 18"},
      {meta_text("  \"id\": \"p\",", "  \"createdAt\": \"1\","),
       p + " is damaged: invalid type: string \"1\", expected i64 at line 4 column 18"},
      {meta_text("  \"id\": \"p\",", "  \"createdAt\": 9223372036854775808,"),
       p + " is damaged: invalid value: integer `9223372036854775808`, expected i64 at line 4 "
           "column 34"},
      {meta_text("  \"id\": 5,"),
       p + " is damaged: invalid type: integer `5`, expected a string at line 2 column 9"},
      {meta_text("  \"id\": \"p\",", "  \"createdAt\": 1,", ",\n  \"sessionId\": 5"),
       p + " is damaged: invalid type: integer `5`, expected a string at line 7 column 16"},
      {meta_text("  \"id\": \"p\",", "  \"createdAt\": 01,"),
       p + " is damaged: invalid number at line 4 column 17"},
      {"{\"id\": \"a\tb\"}", p + " is damaged: control character (\\u0000-\\u001F) found while "
                                 "parsing a string at line 1 column 10"},
      {std::string(200, '[') + std::string(200, ']'),
       p + " is damaged: nested deeper than 128 levels at line 1 column 129"},
      // Accepted shapes.
      {meta_text() + "\n \t\r\n", ""},
      {meta_text("  \"id\": \"p\",", "  \"createdAt\": -9223372036854775808,",
                 ",\n  \"extra\": [1, {}]"),
       ""},
      {meta_text("  \"id\": \"p\",", "  \"createdAt\": 1,",
                 ",\n  \"sessionId\": null,\n  \"lastRender\": null"),
       ""},
      {meta_text("  \"id\": \"p\",", "  \"createdAt\": 1,",
                 ",\n  \"sessionId\": \"s\\u00e9\\ud83c\\udfac\""),
       ""},
  };
  // The loop reuses one file, so a case that fails to overwrite it would read the previous case's
  // content.
  for (const auto& c : cases) {
    gdtest::write_text(path, c.text);
    auto meta = gd::read_project_meta(dir.path());
    if (!c.error.empty()) {
      ASSERT_FALSE(meta) << c.text;
      EXPECT_EQ(meta.error(), c.error) << c.text;
    } else {
      ASSERT_TRUE(meta) << c.text << ": " << meta.error();
      // Only the fields that every accepted case shares are checked here; createdAt and sessionId
      // differ between cases and are checked after the loop.
      EXPECT_EQ(meta->id, "p");
      EXPECT_EQ(meta->title, "T");
      EXPECT_EQ(meta->updatedAt, 2);
      EXPECT_EQ(meta->agent, "codex");
    }
  }
  // The lowest i64 is accepted while 9223372036854775808, one past the highest, is refused as an
  // invalid value.
  gdtest::write_text(path, meta_text("  \"id\": \"p\",", "  \"createdAt\": -9223372036854775808,"));
  EXPECT_EQ(gd::read_project_meta(dir.path())->createdAt, INT64_MIN);
  gdtest::write_text(
      path, meta_text("  \"id\": \"p\",", "  \"createdAt\": 1,", ",\n  \"sessionId\": null"));
  // An explicit null reads as an empty optional, the same as an absent field.
  EXPECT_FALSE(gd::read_project_meta(dir.path())->sessionId.has_value());
  gdtest::write_text(path, meta_text("  \"id\": \"p\",", "  \"createdAt\": 1,",
                                     ",\n  \"sessionId\": \"s\\u00e9\\ud83c\\udfac\""));
  EXPECT_EQ(*gd::read_project_meta(dir.path())->sessionId, "s\xC3\xA9\xF0\x9F\x8E\xAC");

  // A missing folder gives "Could not read <full path>: " followed by the system's error text.
  EXPECT_EQ(gd::read_project_meta(dir / "none").error(),
            "Could not read " + (dir / "none" / gd::kProjectMetaFile).string() +
                ": No such file or directory");
  // A folder in the file's place turns the read into an "Is a directory" failure, not a
  // damaged-file report.
  fs::remove(path);
  fs::create_directory(path);
  EXPECT_EQ(gd::read_project_meta(dir.path()).error(),
            "Could not read " + path.string() + ": Is a directory");
}

// The path holds a byte that is not valid UTF-8; the message shows it as the three-byte
// replacement character, so messages stay valid UTF-8.
TEST(ProjectMetaFile, MessagesShowInvalidUtf8InThePathAsReplacement) {
  gdtest::TempDir dir;
  EXPECT_EQ(gd::read_project_meta(dir / "bad\xFFname").error(),
            "Could not read " + dir.path().string() +
                "/bad\xEF\xBF\xBDname/.glimmerdeck/project.json: No such file or directory");
}

// The file is pretty-printed with a two-space indent and a fixed key order. Non-ASCII bytes are
// written raw, quotes and newlines are escaped, an empty optional is written as null and there is
// no final newline.
TEST(ProjectMetaFile, ExactBytes) {
  // Aggregate order, as the expected text confirms: id, title, createdAt, updatedAt, agent,
  // sessionId, lastRender.
  ProjectMeta meta{"0f0e-1",     "Caf\xC3\xA9 \"quoted\"\nline", 1, -2, "codex",
                   std::nullopt, std::string("/r/a.mp4")};
  const std::string expected =
      "{\n"
      "  \"id\": \"0f0e-1\",\n"
      "  \"title\": \"Caf\xC3\xA9 \\\"quoted\\\"\\nline\",\n"
      "  \"createdAt\": 1,\n"
      "  \"updatedAt\": -2,\n"
      "  \"agent\": \"codex\",\n"
      "  \"sessionId\": null,\n"
      "  \"lastRender\": \"/r/a.mp4\"\n"
      "}";
  gdtest::TempDir dir;
  fs::create_directories(dir / ".glimmerdeck");
  const fs::path file = dir.path() / gd::kProjectMetaFile;
  ASSERT_TRUE(gd::write_project_meta(dir.path(), meta));
  EXPECT_EQ(gdtest::read_text(file), expected);
  // The save goes through "project.json.tmp" next to the file, and none is left behind after a
  // successful save.
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
  // The compact form keeps the same key order and escapes but has no white space.
  EXPECT_EQ(gd::dump_compact(gd::project_meta_to_json(meta)),
            "{\"id\":\"0f0e-1\",\"title\":\"Caf\xC3\xA9 \\\"quoted\\\"\\nline\",\"createdAt\":1,"
            "\"updatedAt\":-2,\"agent\":\"codex\",\"sessionId\":null,\"lastRender\":\"/r/a.mp4\"}");
  // What is written reads back as the same record.
  auto back = gd::read_project_meta(dir.path());
  // Reading back proves that the escaped title and the optional render path survive the round
  // trip.
  ASSERT_TRUE(back);
  EXPECT_EQ(back->title, meta.title);
  EXPECT_EQ(back->lastRender, meta.lastRender);
}

// A non-empty folder at the target makes the final rename fail after the temporary file was
// written.
TEST(ProjectMetaFile, FailedRenameNamesTheFileAndRemovesTheTemporaryFile) {
  gdtest::TempDir dir;
  const fs::path file = dir.path() / gd::kProjectMetaFile;
  // A folder with content where project.json should be: the rename over it fails.
  fs::create_directories(file / "keep");
  auto saved = gd::write_project_meta(dir.path(), ProjectMeta{"a", "t", 1, 1, "claude", {}, {}});
  ASSERT_FALSE(saved);
  // Only the prefix is checked, since the system's reason text after it can vary; rfind at
  // position 0 returns 0 only for a prefix match.
  EXPECT_EQ(saved.error().rfind("Could not save " + file.string() + ": ", 0), 0u) << saved.error();
  // A failed save must not clear whatever occupies the target path.
  EXPECT_TRUE(fs::exists(file / "keep"));
  // The save's own temporary file goes when the save fails; a second save meets none.
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

// The writer stops where the reader does: a record of exactly the read limit is written and
// read back; one byte more is refused before anything is written, the old file kept.
TEST(ProjectMetaFile, TheWriterStaysWithinTheReadLimit) {
  // A title of 't' needs no escaping, so each character adds exactly one byte to the file.
  gdtest::TempDir dir;
  fs::create_directories(dir / ".glimmerdeck");
  const fs::path file = dir.path() / gd::kProjectMetaFile;
  ProjectMeta meta{"a", "", 1, 1, "claude", {}, {}};
  // The frame is the file size with an empty title. Filling the title with kMaxProjectMetaBytes
  // minus the frame makes the file exactly the limit.
  const size_t frame = gd::project_meta_file_text(meta).size();
  meta.title.assign(gd::kMaxProjectMetaBytes - frame, 't');
  ASSERT_TRUE(gd::write_project_meta(dir.path(), meta));
  auto back = gd::read_project_meta(dir.path());
  ASSERT_TRUE(back) << back.error().substr(0, 200);
  EXPECT_EQ(back->title.size(), meta.title.size());
  // One byte over the limit must be refused before any write, not detected when the file is read
  // back later.
  meta.title += 't';
  auto refused = gd::write_project_meta(dir.path(), meta);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Could not save " + file.string() +
                                 ": it would be larger than 16 MB, more than the application "
                                 "reads back");
  // The file still has exactly the limit's size, so the refused save neither wrote nor truncated
  // it.
  EXPECT_EQ(gdtest::read_text(file).size(), gd::kMaxProjectMetaBytes);
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST(ProjectMetaFile, FailedTemporaryWriteKeepsTheOldFile) {
  gdtest::TempDir dir;
  fs::create_directories(dir / ".glimmerdeck");
  const fs::path file = dir.path() / gd::kProjectMetaFile;
  ProjectMeta meta{"a", "old", 1, 1, "claude", {}, {}};
  ASSERT_TRUE(gd::write_project_meta(dir.path(), meta));
  const std::string before = gdtest::read_text(file);
  // A non-empty folder at the temporary path makes creating the temporary file fail.
  fs::create_directories(file.string() + ".tmp/x");  // the temporary file cannot be made
  meta.title = "new";
  auto saved = gd::write_project_meta(dir.path(), meta);
  ASSERT_FALSE(saved);
  // The message names project.json, not the temporary path, and the old content stays byte for
  // byte.
  EXPECT_EQ(saved.error(), "Could not save " + file.string() + ": Is a directory");
  EXPECT_EQ(gdtest::read_text(file), before);
}

TEST(CreateProject, WritesExactlyTheNewProjectLayout) {
  TempStore t;
  // White space around the title, newlines included, is trimmed before the record is written.
  ProjectMeta meta = t.create("  \t Launch\n ", "codex");
  EXPECT_TRUE(gdtest::is_uuid_v4(meta.id)) << meta.id;
  EXPECT_EQ(meta.title, "Launch");
  EXPECT_EQ(meta.agent, "codex");
  // A new project starts with createdAt equal to updatedAt, and the time is positive.
  EXPECT_EQ(meta.createdAt, meta.updatedAt);
  EXPECT_GT(meta.createdAt, 0);

  // Set equality means any extra or missing entry fails, so a new file in the project template
  // must be added here.
  std::set<std::string> top, hidden;
  for (const auto& e : fs::directory_iterator(t.folder(meta))) top.insert(e.path().filename());
  for (const auto& e : fs::directory_iterator(t.folder(meta) / ".glimmerdeck"))
    hidden.insert(e.path().filename());
  EXPECT_EQ(top, (std::set<std::string>{".glimmerdeck", "hyperframes.json", "CLAUDE.md",
                                        "AGENTS.md", "gsap.min.js"}));
  EXPECT_EQ(hidden, (std::set<std::string>{"project.json", "chat.json"}));
  // A new chat is an empty JSON array with no white space.
  EXPECT_EQ(gdtest::read_text(t.chat_file(meta)), "[]");
  // The file matches project_meta_file_text exactly, so creation uses the same formatter as
  // write_project_meta.
  EXPECT_EQ(gdtest::read_text(t.meta_file(meta)), gd::project_meta_file_text(meta));
  // A new project has neither a session nor a render, both written as null.
  EXPECT_NE(
      gdtest::read_text(t.meta_file(meta)).find("\"sessionId\": null,\n  \"lastRender\": null\n}"),
      std::string::npos);
  // The hyperframes.json file matches gd::hyperframes_project_file() exactly.
  EXPECT_EQ(gdtest::read_text(t.folder(meta) / "hyperframes.json"), gd::hyperframes_project_file());
}

// clean_title trims white space, multi-byte kinds included, and cuts to 120 characters, not bytes.
// Trimming comes first and is not repeated after the cut. For example, two spaces plus 119 'y'
// plus "  z" trims to 122 characters and is cut to 119 'y' and one space, and that space is kept.
TEST(CreateProject, TitleRuleTable) {
  const std::string e = "\xC3\xA9";  // two bytes, one character
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    std::string in, out;
  } cases[] = {
      {" \t\nTitle\r\n ", "Title"},
      {"\xE3\x80\x80Ideogram space\xC2\xA0", "Ideogram space"},
      {"\xE2\x80\x8BZero width\xE2\x80\x8B",
       "\xE2\x80\x8BZero width\xE2\x80\x8B"},  // not white space
      {std::string(130, 'x'), std::string(120, 'x')},
      {repeat(e, 120), repeat(e, 120)},
      {repeat(e, 121), repeat(e, 120)},
      {"  " + std::string(119, 'y') + "  z", std::string(119, 'y') + " "},
      {"   ", ""},
  };
  // A zero-width space is not treated as white space, so it stays at both ends.
  for (const auto& c : cases) EXPECT_EQ(gd::clean_title(c.in), c.out) << c.in;
  TempStore t;
  // Creating a project applies the same rule: 121 two-byte characters become 120, which is 240
  // bytes.
  EXPECT_EQ(t.create(repeat(e, 121)).title, repeat(e, 120));
}

// A deleted root is created again on demand; a plain file at the root makes creation fail.
TEST(CreateProject, FailsWhenTheRootIsAFileAndRecreatesAMissingRoot) {
  TempStore t;
  fs::remove_all(t.root());
  ProjectMeta meta = t.create();
  EXPECT_TRUE(fs::is_directory(t.folder(meta) / ".glimmerdeck"));

  fs::remove_all(t.root());
  gdtest::write_text(t.root(), "not a folder");
  auto created = gd::create_project(t.store(), "New video", "claude");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().rfind("Could not create the project: ", 0), 0u) << created.error();
  // A root that is a file lists as empty rather than failing.
  EXPECT_TRUE(gd::list_projects(t.store()).empty());
}

// Sets a project's updatedAt on disk.
void set_updated_at(TempStore& t, const ProjectMeta& meta, std::int64_t at) {
  // Only updatedAt changes; the record is written straight to the project folder.
  ProjectMeta changed = meta;
  changed.updatedAt = at;
  ASSERT_TRUE(gd::write_project_meta(t.folder(meta), changed));
}

TEST(ListProjects, NewestFirstAndStableForEqualTimes) {
  TempStore t;
  std::vector<ProjectMeta> made;
  // Six projects get equal times, and one is then made newer, so the order of the rest depends
  // only on how ties are broken.
  for (int i = 0; i < 6; ++i) made.push_back(t.create("P" + std::to_string(i)));
  for (const auto& m : made) set_updated_at(t, m, 1000);
  set_updated_at(t, made[4], 5000);
  // Folders that are no project are skipped without a message.
  gdtest::write_text(t.root() / "plain-file", "x");
  fs::create_directories(t.root() / "empty-folder");
  fs::create_directories(t.root() / "damaged" / ".glimmerdeck");
  gdtest::write_text(t.root() / "damaged" / ".glimmerdeck" / "project.json", "{");

  // The order the file system lists the folders in, for the ties.
  std::vector<std::string> listed;
  // Ties keep the order in which the file system lists the folders, so the sort is stable over
  // that order. The newer project comes first and the others follow in listing order.
  for (const auto& e : fs::directory_iterator(t.root())) listed.push_back(e.path().filename());
  std::vector<std::string> expected{made[4].id};
  for (const auto& name : listed)
    for (const auto& m : made)
      if (m.id == name && m.id != made[4].id) expected.push_back(m.id);

  std::vector<std::string> got;
  for (const auto& m : gd::list_projects(t.store())) got.push_back(m.id);
  EXPECT_EQ(got, expected);

  // A recorded render moves a project to the top.
  auto rendered = gd::set_last_render(t.store(), made[2].id, "/v/out.mp4");
  ASSERT_TRUE(rendered) << rendered.error();
  EXPECT_EQ(*rendered->lastRender, "/v/out.mp4");
  EXPECT_GT(rendered->updatedAt, 5000);
  EXPECT_EQ(gd::list_projects(t.store()).front().id, made[2].id);
  // The render path is stored in the file, not only returned.
  EXPECT_EQ(*gd::read_project_meta(t.folder(made[2]))->lastRender, "/v/out.mp4");
}

// The listing reports the id written inside project.json ("feed") even though the folder keeps its
// original name.
TEST(ListProjects, TakesTheIdInsideTheFileAndIsEmptyWithoutARoot) {
  TempStore t;
  ProjectMeta meta = t.create();
  ProjectMeta other = meta;
  other.id = "feed";
  ASSERT_TRUE(gd::write_project_meta(t.folder(meta), other));
  ASSERT_EQ(gd::list_projects(t.store()).size(), 1u);
  EXPECT_EQ(gd::list_projects(t.store())[0].id, "feed");
  // With no root the listing is empty, not an error.
  fs::remove_all(t.root());
  EXPECT_TRUE(gd::list_projects(t.store()).empty());
}

TEST(SetLastRender, PassesTheStoreMessagesThrough) {
  TempStore t;
  // "zz" fails the id check because 'z' is not a hex digit; "abc" is well formed but has no
  // folder.
  EXPECT_EQ(gd::set_last_render(t.store(), "zz", "/a").error(), kInvalid);
  EXPECT_EQ(gd::set_last_render(t.store(), "abc", "/a").error(), kMissing);
  ProjectMeta meta = t.create();
  // An object with no fields makes the read fail on the first field it needs, and the reader's
  // message reaches the caller unchanged.
  gdtest::write_text(t.meta_file(meta), "{}");
  EXPECT_EQ(gd::set_last_render(t.store(), meta.id, "/a").error(),
            t.meta_file(meta).string() + " is damaged: missing field `id` at line 1 column 2");
}

TEST(DeleteProject, RemovesTheFolderWithoutFollowingLinks) {
  TempStore t;
  gdtest::TempDir outside;
  gdtest::write_text(outside / "keep.txt", "keep");
  ProjectMeta meta = t.create();
  // A link inside the project points at a folder outside the store; deleting the project must
  // remove the link without emptying its target.
  fs::create_directory_symlink(outside.path(), t.folder(meta) / "linked");
  fs::create_directories(t.folder(meta) / "assets" / "deep");
  ASSERT_TRUE(gd::delete_project(t.store(), meta.id));
  // symlink_status is used so that a dangling link left behind would still count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.folder(meta))));
  EXPECT_EQ(gdtest::read_text(outside / "keep.txt"), "keep");
  EXPECT_EQ(gd::delete_project(t.store(), meta.id).error(), kMissing);
  // ".." fails the id check, so deletion can never reach the store's parent folder.
  EXPECT_EQ(gd::delete_project(t.store(), "..").error(), kInvalid);

  // A project that is itself a link to a folder: the link goes, the target stays.
  fs::create_directories(outside / "target" / ".glimmerdeck");
  gdtest::write_text(outside / "target" / "index.html", "<p>");
  // "beef" is a valid id made only of hex letters, so the link itself is taken as a project.
  fs::create_directory_symlink(outside / "target", t.root() / "beef");
  ASSERT_TRUE(gd::delete_project(t.store(), "beef"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.root() / "beef")));
  EXPECT_EQ(gdtest::read_text(outside / "target" / "index.html"), "<p>");
}

// Eight threads each save 15 chat entries and 15 render updates on the same project. All 120
// distinct texts must survive, so concurrent read-modify-write cycles on chat.json must not
// overwrite one another. The metadata must still read cleanly afterwards.
TEST(ProjectStore, ConcurrentUpdatesLoseNothing) {
  TempStore t;
  ProjectMeta meta = t.create();
  constexpr int kThreads = 8, kEach = 15;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // i is captured by value because the loop variable changes while the threads run.
    threads.emplace_back([&, i] {
      for (int k = 0; k < kEach; ++k) {
        auto entry = gd::new_chat_entry("user", std::to_string(i) + ":" + std::to_string(k));
        EXPECT_TRUE(gd::save_chat_entry(t.store(), meta.id, entry));
        EXPECT_TRUE(gd::set_last_render(t.store(), meta.id, std::to_string(i)));
      }
    });
  }
  for (auto& th : threads) th.join();
  auto chat = gd::load_chat(t.store(), meta.id);
  ASSERT_TRUE(chat) << chat.error();
  std::set<std::string> texts;
  for (const auto& e : *chat) texts.insert(e.text);
  // Each text "i:k" is unique, so the set size equals the number of entries saved only if none was
  // lost.
  EXPECT_EQ(texts.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_TRUE(gd::read_project_meta(t.folder(meta)));
}

}  // namespace
