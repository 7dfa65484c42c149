// Lock files: the bounded wait, the try, and a name that cannot be opened as a lock file.
#include "core/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// Why a lock file cannot be opened, said as the user can act on it: the disk or the system
// named for what they can change, a name the user can move away for what stands there, and the
// system's own words for anything else.
TEST(FileLock, TheRefusalSaysWhatIsWrong) {
  const std::string stands_there =
      "The lock file x.lock in Glimmerdeck's data folder cannot be opened, so nothing was "
      "changed. Move away what stands at that name, or make it yours to write, then try again.";
  const struct {
    int error;
    std::string sentence;
  } cases[] = {
      {EROFS,
       "Glimmerdeck's data folder is on a read-only disk, so nothing was changed. Make the disk "
       "writable, then try again."},
      {ENOSPC,
       "The disk that holds Glimmerdeck's data folder is full, so nothing was changed. Free some "
       "space on it, then try again."},
      {EDQUOT,
       "You have used up your disk quota, so nothing was changed in Glimmerdeck's data folder. "
       "Free some space, then try again."},
      {EMFILE,
       "Glimmerdeck has too many files open, so nothing was changed. Wait for its agent turns and "
       "renders to finish, or restart Glimmerdeck, then try again."},
      {ENFILE,
       "The computer has too many files open, so nothing was changed. Close some programs, then "
       "try again."},
      {EISDIR, stands_there},
      {ELOOP, stands_there},
      {EACCES, stands_there},
      {EPERM, stands_there},
      {ENOENT, stands_there},
      {ENOTDIR, stands_there},
      {EIO,
       "The lock file x.lock in Glimmerdeck's data folder cannot be opened, so nothing was "
       "changed: Input/output error."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    EXPECT_EQ(lock_file_unusable_text("/home/ana/.local/share/x/x.lock", c.error), c.sentence);
  }
}

// Too many files open: the process may open no more files when it takes the lock. Made in a
// child process whose limit of open files is what it has open already.
TEST(FileLock, TooManyOpenFilesGivesItsSentence) {
  gdtest::TempDir dir;
  const fs::path path = dir / "x.lock";
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    // The next open takes the lowest free number, which the limit then forbids.
    int lowest_free = 0;
    while (::fcntl(lowest_free, F_GETFD) != -1) ++lowest_free;
    const rlimit limit{rlim_t(lowest_free), rlim_t(lowest_free)};
    std::string said = ::setrlimit(RLIMIT_NOFILE, &limit) == 0 ? "" : "no limit";
    if (said.empty()) {
      auto taken = take_lock_file(path, LOCK_EX);
      said = taken ? "taken" : taken.error();
    }
    const ssize_t n = ::write(out[1], said.data(), said.size());
    ::_exit(n == ssize_t(said.size()) ? 0 : 1);
  }
  ::close(out[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(said, lock_file_unusable_text(path, EMFILE));
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace gd
