// The project file listing: which files the preview receives, under which keys, and entries
// that must neither hang the walk nor slip past its checks (FIFOs, links, huge files).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "projects/project_files.h"
#include "projects_support.h"

using gdtest::TempDir;
namespace fs = std::filesystem;

namespace {

void put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  gdtest::write_text(path, text);
}

std::vector<std::string> keys(const gd::ProjectFiles& files) {
  std::vector<std::string> out;
  for (const auto& [key, text] : files) out.push_back(key);
  return out;
}

TEST(ProjectFiles, WhichFilesAreListedTable) {
  TempDir project;
  struct Case {
    std::string path;
    bool listed;
  } cases[] = {
      {"index.html", true},
      {"style.css", true},
      {"motion.js", true},
      {"compositions/scene.html", true},
      {"Logo.JS", true},
      {"Page.Html", true},
      {"..double.css", true},
      {"notes.txt", false},
      {"data.json", false},
      {".js", false},
      {"x.htm", false},
      {"a.mjs", false},
      {"image.svg", false},
      {"js", false},
      {"trailing.", false},
      {"node_modules/x.js", false},
      {"renders/x.js", false},
      {".git/x.js", false},
      {".hyperframes/x.js", false},
      {".glimmerdeck/x.js", false},
      {"a/b/c/node_modules/x.js", false},
      {"a/renders/x.css", false},
      {"Node_Modules/x.js", true},  // the skipped names are case-sensitive
      {".cache/x.js", true},
      {"d1/d2/d3/d4/four.js", true},
      {"d1/d2/d3/d4/d5/five.js", false},
  };
  for (const auto& c : cases) put(project / c.path, "// " + c.path);
  auto files = gd::walk_project_files(project.path());
  for (const auto& c : cases) {
    auto it = files.find(c.path);
    EXPECT_EQ(it != files.end(), c.listed) << c.path;
    if (it != files.end()) {
      EXPECT_EQ(it->second, "// " + c.path);
    }
  }
  size_t listed = 0;
  for (const auto& c : cases) listed += c.listed;
  EXPECT_EQ(files.size(), listed);
}

TEST(ProjectFiles, KeysAreInByteOrderAndContentIsUnaltered) {
  TempDir project;
  put(project / "a" / "b.js", "b");
  put(project / "a.js", std::string("x\r\n\xC3\xA9\0z", 7));
  put(project / "B.css", "");
  put(project / "\xC3\xA9.html", "e");
  auto files = gd::walk_project_files(project.path());
  EXPECT_EQ(keys(files), (std::vector<std::string>{"B.css", "a.js", "a/b.js", "\xC3\xA9.html"}));
  EXPECT_EQ(files["a.js"], std::string("x\r\n\xC3\xA9\0z", 7));
  EXPECT_EQ(files["B.css"], "");
  EXPECT_EQ(gd::dump_compact(gd::project_files_to_json(files)),
            "{\"B.css\":\"\",\"a.js\":\"x\\r\\n\xC3\xA9\\u0000z\",\"a/"
            "b.js\":\"b\",\"\xC3\xA9.html\":\"e\"}");
}

TEST(ProjectFiles, SizeLimitAndUnreadableFiles) {
  TempDir project;
  put(project / "exact.js", std::string(2'000'000, 'a'));
  put(project / "over.js", std::string(2'000'001, 'a'));
  put(project / "bad.css", "a\xFF");
  auto files = gd::walk_project_files(project.path());
  EXPECT_EQ(keys(files), (std::vector<std::string>{"exact.js"}));
  EXPECT_EQ(files["exact.js"].size(), 2'000'000u);
}

// Names that are not UTF-8 are all left out, files and folders alike, whatever order the folder
// lists them in: their text forms would fall together with each other and with a name that
// really holds U+FFFD, and one of them would stand for the others.
TEST(ProjectFiles, NamesThatAreNotUtf8AreLeftOutEveryOne) {
  TempDir project;
  put(project / "a\xFF.js", "ff");
  put(project / "a\xFE.js", "fe");
  put(project / "a\xEF\xBF\xBD.js", "real");
  put(project / "dir\xFF" / "inner.js", "inner");
  put(project / "dir\xEF\xBF\xBD" / "inner.js", "real inner");
  put(project / "b\xFF.js", "only one");  // no real name stands beside it
  auto files = gd::walk_project_files(project.path());
  EXPECT_EQ(keys(files),
            (std::vector<std::string>{"a\xEF\xBF\xBD.js", "dir\xEF\xBF\xBD/inner.js"}));
  EXPECT_EQ(files["a\xEF\xBF\xBD.js"], "real");
  EXPECT_EQ(files["dir\xEF\xBF\xBD/inner.js"], "real inner");
}

// Entries named like scripts that are not regular files: the walk neither blocks on them nor
// reads through them, so nothing outside the project and nothing over the limit gets in.
TEST(ProjectFiles, FifosAndLinksAreNeverRead) {
  TempDir outside;
  put(outside / "secret.js", "secret");
  put(outside / "huge.js", std::string(3'000'000, 'h'));
  put(outside / "dir" / "inner.js", "inner");
  TempDir project;
  put(project / "index.html", "<p>");
  gdtest::make_fifo(project / "pipe.js");
  fs::create_directories(project / "sub");
  gdtest::make_fifo(project / "sub" / "pipe2.css");
  fs::create_symlink(outside / "secret.js", project / "secret.js");
  fs::create_symlink(outside / "huge.js", project / "huge.js");
  fs::create_symlink("/dev/zero", project / "zero.js");
  fs::create_symlink(project / "pipe.js", project / "to-pipe.js");
  fs::create_symlink(project / "index.html", project / "alias.html");
  fs::create_symlink(project / "missing.js", project / "dangling.js");
  fs::create_directory_symlink(outside / "dir", project / "linked-dir");
  // A writer holding the FIFO open keeps it from ever reaching end of file.
  int keep_open = ::open((project / "pipe.js").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(keep_open, 0);
  auto files = gd::walk_project_files(project.path());
  ::close(keep_open);
  EXPECT_EQ(keys(files), (std::vector<std::string>{"index.html"}));
}

TEST(ProjectFiles, UnlistableFoldersAreLeftOut) {
  TempDir project;
  put(project / "index.html", "<p>");
  EXPECT_TRUE(gd::walk_project_files(project / "missing").empty());
  EXPECT_TRUE(gd::walk_project_files(project / "index.html").empty());
}

TEST(ProjectFiles, ListProjectFilesChecksTheId) {
  gdtest::TempStore t;
  EXPECT_EQ(gd::list_project_files(t.store(), "x/y").error(), "That project id is not valid.");
  EXPECT_EQ(gd::list_project_files(t.store(), "ab").error(), "That project no longer exists.");
  auto meta = t.create();
  auto files = gd::list_project_files(t.store(), meta.id);
  ASSERT_TRUE(files);
  // CLAUDE.md, AGENTS.md and hyperframes.json are no composition files; the GSAP copy is one.
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ(files->begin()->first, "gsap.min.js");
}

}  // namespace
