// Lock files: the bounded wait, the try, and a name that cannot be opened as a lock file.
#include "core/file_lock.h"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <thread>

#include "support/test_support.h"

namespace gd {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr const char* kBusy = "Someone else has it.";

// Each case: what another holder (another open of the file, as another process would have)
// holds, what is asked, and whether it is had before a deadline that lets a holder never
// letting go cost only the wait.
TEST(FileLock, BoundedWaitTable) {
  struct Case {
    int held;  // 0: nobody
    int asked;
    bool taken;
  };
  const Case cases[] = {
      {0, LOCK_SH, true},        {0, LOCK_EX, true},        {LOCK_SH, LOCK_SH, true},
      {LOCK_SH, LOCK_EX, false}, {LOCK_EX, LOCK_SH, false}, {LOCK_EX, LOCK_EX, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.held) + " held, " + std::to_string(c.asked) + " asked");
    gdtest::TempDir dir;
    const fs::path path = dir / "x.lock";
    std::optional<UniqueFd> holder;
    if (c.held) {
      auto held = take_lock_file(path, c.held);
      ASSERT_TRUE(held) << held.error();
      holder = std::move(*held);
    }
    for (const auto limit : {milliseconds(0), milliseconds(200)}) {
      bool busy = true;
      auto got = take_lock_file_until(path, c.asked, steady_clock::now() + limit, kBusy, &busy);
      EXPECT_EQ(bool(got), c.taken);
      EXPECT_EQ(busy, !c.taken);
      if (!got) {
        EXPECT_EQ(got.error(), kBusy);
      }
    }
  }
}

// A holder that lets go during the wait: the lock is had then.
TEST(FileLock, AWaitEndsWhenTheHolderLetsGo) {
  gdtest::TempDir dir;
  const fs::path path = dir / "x.lock";
  auto held = take_lock_file(path, LOCK_EX);
  ASSERT_TRUE(held) << held.error();
  std::thread let_go([&] {
    std::this_thread::sleep_for(milliseconds(30));
    held->reset();
  });
  auto got = take_lock_file_until(
      path, LOCK_EX, steady_clock::now() + gdtest::scaled(std::chrono::seconds(20)), kBusy);
  let_go.join();
  EXPECT_TRUE(got) << (got ? "" : got.error());
}

// What stands at the name and cannot be opened as a lock file: the same sentence for each,
// naming the file by its name alone, and nothing is made or followed.
TEST(FileLock, ANameThatCannotBeOpenedGivesTheSentence) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
  };
  const std::vector<Case> cases = {
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"a link to a file",
       [](const fs::path& p) {
         gdtest::write_text(p.parent_path() / "target", "kept");
         fs::create_symlink("target", p);
       }},
      {"a dangling link", [](const fs::path& p) { fs::create_symlink("missing", p); }},
      {"a missing folder", [](const fs::path&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gdtest::TempDir dir;
    const fs::path path =
        std::string(c.what) == "a missing folder" ? dir / "gone" / "x.lock" : dir / "x.lock";
    c.plant(path);
    const auto before = gdtest::tree_snapshot(dir.path());
    const std::string sentence =
        "The lock file x.lock in Glimmerdeck's data folder cannot be opened, so nothing was "
        "changed. Move away what stands at that name, or make it yours to write, then try again.";
    EXPECT_EQ(lock_file_unusable_text(path), sentence);
    for (int operation : {LOCK_SH, LOCK_EX, LOCK_EX | LOCK_NB}) {
      auto taken = take_lock_file(path, operation);
      ASSERT_FALSE(taken);
      EXPECT_EQ(taken.error(), sentence);
    }
    bool busy = true;
    auto waited = take_lock_file_until(path, LOCK_SH, steady_clock::now(), kBusy, &busy);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error(), sentence);
    EXPECT_FALSE(busy);
    EXPECT_EQ(gdtest::tree_snapshot(dir.path()), before);
  }
}

}  // namespace
}  // namespace gd
