// Resolution beneath a folder: links, "..", absolute paths and FIFOs planted in a folder never
// lead a read or a write outside it, with the kernel's openat2 and with the checks by hand.
#include "core/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

using Opener = int (*)(int, const fs::path&, int, mode_t, gd::UniqueFd&);

struct Implementation {
  const char* name;
  Opener open;
};
const Implementation kImplementations[] = {{"openat2", gd::open_beneath},
                                           {"by hand", gd::open_beneath_by_hand}};

class Beneath : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root() / "in");
    fs::create_directories(outside());
    gdtest::write_text(root() / "in" / "plain", "inside");
    gdtest::write_text(root() / "file", "a file");
    gdtest::write_text(outside() / "secret", "outside");
    fs::create_symlink(outside() / "secret", root() / "link-file");
    fs::create_directory_symlink(outside(), root() / "link-dir");
    fs::create_symlink("in/plain", root() / "inner-link");
    fs::create_symlink(outside() / "none", root() / "dangling");
    ASSERT_EQ(::mkfifo((root() / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(folder.open(root()), 0);
    before = gdtest::tree_snapshot(outside());
  }

  fs::path root() const { return tmp.path() / "project"; }
  fs::path outside() const { return tmp.path() / "outside"; }

  gdtest::TempDir tmp;
  gd::BeneathFolder folder;
  std::map<std::string, std::string> before;
};

TEST_F(Beneath, OpenTable) {
  struct Case {
    const char* path;
    int flags;
    int error;  // 0: opens
  } cases[] = {
      {"in/plain", O_RDONLY, 0},
      {"in", O_RDONLY | O_DIRECTORY, 0},
      {"in/", O_RDONLY | O_DIRECTORY, 0},
      {"link-file", O_RDONLY, ELOOP},
      {"link-dir/secret", O_RDONLY, ELOOP},
      {"link-dir", O_RDONLY | O_DIRECTORY, ELOOP},
      {"inner-link", O_RDONLY, ELOOP},  // even a link that stays inside
      {"dangling", O_WRONLY | O_CREAT, ELOOP},
      {"link-dir/new", O_WRONLY | O_CREAT, ELOOP},
      {"link-file", O_WRONLY | O_TRUNC, ELOOP},
      {"../outside/secret", O_RDONLY, EXDEV},
      {"in/../in/plain", O_RDONLY, EXDEV},
      {"in/./plain", O_RDONLY, EXDEV},
      {"/etc/hostname", O_RDONLY, EXDEV},
      {"", O_RDONLY, EXDEV},
      {"missing/plain", O_RDONLY, ENOENT},
      {"file/plain", O_RDONLY, ENOTDIR},
      {"fifo", O_RDONLY | O_NONBLOCK, 0},  // opens at once; the readers refuse it after fstat
  };
  for (const auto& impl : kImplementations) {
    for (const auto& c : cases) {
      gd::UniqueFd fd;
      EXPECT_EQ(impl.open(folder.fd(), c.path, c.flags, 0644, fd), c.error)
          << impl.name << ": " << c.path;
      EXPECT_EQ(fd.valid(), c.error == 0) << impl.name << ": " << c.path;
    }
  }
  EXPECT_EQ(gdtest::tree_snapshot(outside()), before);
}

TEST_F(Beneath, ReadersAndWritersNeverLeaveTheFolder) {
  std::string text;
  EXPECT_EQ(folder.read("in/plain", text), 0);
  EXPECT_EQ(text, "inside");
  EXPECT_EQ(folder.read("link-file", text), ELOOP);
  EXPECT_EQ(folder.read("link-dir/secret", text), ELOOP);
  EXPECT_EQ(folder.read("fifo", text), gd::kNotRegularFile);  // answers at once
  EXPECT_EQ(folder.read("in", text), EISDIR);
  EXPECT_EQ(folder.read("in/plain", text, 3), gd::kFileTooLarge);

  EXPECT_EQ(folder.write_in_place("link-file", "x"), ELOOP);
  EXPECT_EQ(folder.write_in_place("dangling", "x"), ELOOP);
  EXPECT_EQ(folder.write_in_place("link-dir/new", "x"), ELOOP);
  EXPECT_EQ(folder.write_in_place("fifo", "x"), gd::kNotRegularFile);  // no reader: no wait
  EXPECT_EQ(folder.write_in_place("in/new", "made"), 0);
  EXPECT_EQ(gdtest::read_text(root() / "in" / "new"), "made");

  // The durable writer: a link as the folder, as the temporary file or as the file itself.
  EXPECT_EQ(folder.write_durably("link-dir/secret", "secret.tmp", "x"), ELOOP);
  fs::create_symlink(outside() / "secret", root() / "in" / "meta.json.tmp");
  EXPECT_EQ(folder.write_durably("in/meta.json", "meta.json.tmp", "x"), ELOOP);
  fs::remove(root() / "in" / "meta.json.tmp");
  // A link in place of the file is replaced by the new file; its target is left alone.
  fs::create_symlink(outside() / "secret", root() / "in" / "meta.json");
  EXPECT_EQ(folder.write_durably("in/meta.json", "meta.json.tmp", "new"), 0);
  EXPECT_FALSE(fs::is_symlink(root() / "in" / "meta.json"));
  EXPECT_EQ(gdtest::read_text(root() / "in" / "meta.json"), "new");

  // Folders: made beneath, never through a link or a file.
  gd::UniqueFd made;
  EXPECT_EQ(folder.folder("a/b/c", true, made), 0);
  EXPECT_TRUE(fs::is_directory(root() / "a" / "b" / "c"));
  EXPECT_EQ(folder.folder("link-dir/sub", true, made), ELOOP);
  EXPECT_EQ(folder.folder("link-dir", true, made), ELOOP);
  EXPECT_EQ(folder.folder("file/sub", true, made), ENOTDIR);
  EXPECT_EQ(folder.folder("file", true, made), ENOTDIR);

  EXPECT_EQ(gdtest::tree_snapshot(outside()), before);
  EXPECT_EQ(gd::beneath_error_text(ELOOP),
            "a link is in the way, and links inside a project are not followed");
  EXPECT_EQ(gd::beneath_error_text(gd::kNotRegularFile), "the file is not a regular file");
  EXPECT_EQ(gd::beneath_error_text(gd::kFileTooLarge, 16'000'000), "the file is larger than 16 MB");
}

}  // namespace
