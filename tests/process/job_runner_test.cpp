// Tests of run_job against real child processes: lines, outcomes, busy keys, cancel, leaks.
#include <gtest/gtest.h>

#include <memory>

#include "process/cancel_signal.h"
#include "process/jobs.h"
#include "runner_helpers.h"

using namespace runnertest;
using gd::JobOutcome;
namespace fs = std::filesystem;

namespace {

// Process-wide setup, run once before any test.
[[maybe_unused]] const bool process_ready = setup_test_process();

// A Line pairs a line's text with whether it came from standard error; out and err build the
// expected ones.
Line out(std::string text) { return {std::move(text), false}; }
Line err(std::string text) { return {std::move(text), true}; }

// Keeps one stream's lines in their order; the tests compare each stream on its own, since the
// order between the two streams is not checked.
std::vector<Line> only(const std::vector<Line>& lines, bool from_stderr) {
  std::vector<Line> picked;
  for (const auto& l : lines)
    if (l.from_stderr == from_stderr) picked.push_back(l);
  return picked;
}

// Runs a job to its end on this thread, collecting its lines.
struct Finished {
  // The outcome, or the error text when the job could not start.
  gd::Result<JobOutcome> result;
  std::vector<Line> lines;
};
// run_job returns only when the job has ended and its key is free again, so lines holds every line
// the handler was given, in the order given.
Finished run(gd::Jobs& jobs, const std::string& key, const gd::Command& command,
             std::optional<std::string> input = std::nullopt) {
  std::vector<Line> lines;
  auto result =
      gd::run_job(jobs, key, command, std::move(input), [&](const std::string& text, bool e) {
        lines.push_back({text, e});
      });
  return {std::move(result), std::move(lines)};
}

TEST(RunJob, LinesAndOutcomesTable) {
  // What an invalid byte sequence becomes in a handed-over line; reading goes on after it.
  const std::string replacement = "\xEF\xBF\xBD";
  // One CR before an LF is dropped and other CRs stay, so "a\rb\r\r\n" gives "a\rb\r", and a last
  // line without an LF is still delivered; "\n\r\n\n" gives three empty lines. In "\377bad\303\n"
  // the lone byte and the cut-off sequence each become one replacement. Given input goes to
  // standard input, which then closes so cat ends; with none it is the null device. A non-zero
  // exit and a death by signal both count as failed.
  struct Case {
    const char* name;
    std::string script;
    std::optional<std::string> input;
    std::vector<Line> out, err;
    JobOutcome outcome;
  } cases[] = {
      {"both streams",
       "printf 'a\\nb\\n'; printf 'e1\\ne2\\n' >&2",
       {},
       {out("a"), out("b")},
       {err("e1"), err("e2")},
       JobOutcome::succeeded},
      {"last line without newline",
       "printf 'a\\nlast'; printf 'tail' >&2",
       {},
       {out("a"), out("last")},
       {err("tail")},
       JobOutcome::succeeded},
      {"CRLF endings",
       "printf 'a\\r\\nb\\r\\n'",
       {},
       {out("a"), out("b")},
       {},
       JobOutcome::succeeded},
      {"inner CR kept, one CR before LF removed",
       "printf 'a\\rb\\r\\r\\nx\\r'",
       {},
       {out("a\rb\r"), out("x\r")},
       {},
       JobOutcome::succeeded},
      {"empty lines",
       "printf '\\n\\r\\n\\nz\\n'",
       {},
       {out(""), out(""), out(""), out("z")},
       {},
       JobOutcome::succeeded},
      {"invalid UTF-8 is replaced and reading goes on",
       "printf 'ok\\n\\377bad\\303\\n' >&2; printf 'out\\n'; printf 'after\\n' >&2",
       {},
       {out("out")},
       {err("ok"), err(replacement + "bad" + replacement), err("after")},
       JobOutcome::succeeded},
      {"input reaches standard input",
       "cat",
       "hello\nworld",
       {out("hello"), out("world")},
       {},
       JobOutcome::succeeded},
      {"no input: standard input is the null device",
       "cat; echo end",
       {},
       {out("end")},
       {},
       JobOutcome::succeeded},
      {"exit code 3", "echo before; exit 3", {}, {out("before")}, {}, JobOutcome::failed},
      {"ended by a signal",
       "echo before; kill -KILL $$",
       {},
       {out("before")},
       {},
       JobOutcome::failed},
      {"no output at all", "exit 0", {}, {}, {}, JobOutcome::succeeded},
  };
  // One Jobs and one key serve every case: each run must free the key, as the last check in the
  // loop shows, or the next case could not take it.
  gd::Jobs jobs;
  for (const auto& c : cases) {
    auto done = run(jobs, "agent:table", shell(c.script), c.input);
    ASSERT_TRUE(done.result) << c.name << ": " << done.result.error();
    EXPECT_EQ(*done.result, c.outcome) << c.name;
    EXPECT_EQ(only(done.lines, false), c.out) << c.name;
    EXPECT_EQ(only(done.lines, true), c.err) << c.name;
    EXPECT_FALSE(gd::is_job_running(jobs, "agent:table")) << c.name;
  }
}

TEST(RunJob, KeepsWorkingFolderAndEnvironment) {
  gdtest::TempDir dir;
  gd::Jobs jobs;
  // "${GD_JOB_GONE-unset}" prints "unset" only when the variable is not set at all, not when it is
  // empty.
  gd::Command c = shell("pwd; echo \"$GD_JOB_VALUE\"; echo \"${GD_JOB_GONE-unset}\"");
  c.cwd = dir.path();
  c.set_env("GD_JOB_VALUE", "v=1").remove_env("GD_JOB_GONE");
  // Sets GD_JOB_GONE in this process, so "unset" shows that remove_env took it out of the child's
  // environment rather than the child never having had it.
  gdtest::EnvGuard gone_in_child("GD_JOB_GONE", "present");
  auto done = run(jobs, "render:env", c);
  ASSERT_TRUE(done.result) << done.result.error();
  EXPECT_EQ(done.lines, (std::vector<Line>{out(dir.path().string()), out("v=1"), out("unset")}));
}

TEST(RunJob, LongLineHasNoLimit) {
  gd::Jobs jobs;
  // 1048576 bytes, 1 MiB, on one line: with no limit given, the line arrives whole and the next
  // one follows it.
  auto done =
      run(jobs, "agent:long", shell("head -c 1048576 /dev/zero | tr '\\0' x; echo; echo next"));
  ASSERT_TRUE(done.result) << done.result.error();
  ASSERT_EQ(done.lines.size(), 2u);
  EXPECT_EQ(done.lines[0].text, std::string(1048576, 'x'));
  EXPECT_EQ(done.lines[1], out("next"));
}

// A limit on lines hands a longer line over as its start, through its own handler, and drops
// the rest of it up to its end: lines after it, on both streams, arrive whole and in order, and
// a start never ends inside a character.
TEST(RunJob, LinesOverALimitArriveCutAndTheRestOfThemIsDropped) {
  // The two bytes printf writes as '\303\251', which form one two-byte UTF-8 character.
  const std::string e_acute = "\xC3\xA9";
  // With a limit of 1000 bytes, 999 'z' plus the two-byte character would end the cut inside the
  // character, so it backs off to the 999 'z'; with 998 'z' the character ends exactly at byte
  // 1000 and stays, and "tail" is dropped. A line of exactly 1000 bytes is not over the limit and
  // goes to the whole-line handler.
  struct Case {
    const char* name;
    std::string script;
    std::vector<Line> whole, cut;
  } cases[] = {
      {"a line of 3 MiB between short ones",
       "echo before; head -c 3145728 /dev/zero | tr '\\0' x; echo; echo after",
       {out("before"), out("after")},
       {out(std::string(1000, 'x'))}},
      {"the last line, without its end",
       "echo before; head -c 3145728 /dev/zero | tr '\\0' x",
       {out("before")},
       {out(std::string(1000, 'x'))}},
      {"exactly the limit is whole",
       "head -c 1000 /dev/zero | tr '\\0' y; echo; echo after",
       {out(std::string(1000, 'y')), out("after")},
       {}},
      {"a cut inside a character backs off to its start",
       "head -c 999 /dev/zero | tr '\\0' z; printf '\\303\\251tail\\n'; echo after",
       {out("after")},
       {out(std::string(999, 'z'))}},
      {"a character that ends at the limit stays",
       "head -c 998 /dev/zero | tr '\\0' z; printf '\\303\\251tail\\n'",
       {},
       {out(std::string(998, 'z') + e_acute)}},
      {"standard error too",
       "head -c 2000000 /dev/zero | tr '\\0' e >&2; echo >&2; echo after >&2",
       {err("after")},
       {err(std::string(1000, 'e'))}},
  };
  for (const auto& c : cases) {
    gd::Jobs jobs;
    std::vector<Line> whole, cut;
    // A limit of 1000 bytes; this handler receives the start of each longer line.
    gd::LineLimit limit{1000, [&](const std::string& text, bool e) { cut.push_back({text, e}); }};
    auto result = gd::run_job(
        jobs, "render:cut", shell(c.script), std::nullopt,
        [&](const std::string& text, bool e) {
          whole.push_back({text, e});
        },
        {}, nullptr, limit);
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    EXPECT_EQ(*result, JobOutcome::succeeded) << c.name;
    EXPECT_EQ(whole, c.whole) << c.name;
    EXPECT_EQ(cut, c.cut) << c.name;
  }
}

TEST(RunJob, LargeInputWhileTheChildWritesALotDoesNotDeadlock) {
  gd::Jobs jobs;
  // The child writes 4 MiB before it reads any of its 4 MiB of input.
  std::string input(4 << 20, 'i');
  // Standard output gets 100000 lines of 40 digits and a newline, 4,100,000 bytes, then 4 MiB go
  // to standard error, and only then does wc read the input; if the input were written in full
  // before the outputs were read, child and runner would both block on full pipes.
  auto done = run(jobs, "agent:big",
                  shell("yes 0123456789012345678901234567890123456789 | head -n 100000; "
                        "head -c 4194304 /dev/zero >&2; wc -c | tr -d ' '"),
                  input);
  ASSERT_TRUE(done.result) << done.result.error();
  EXPECT_EQ(*done.result, JobOutcome::succeeded);
  auto outs = only(done.lines, false);
  // 100000 lines from yes and head, then the count of input bytes that wc printed: 4194304.
  ASSERT_EQ(outs.size(), 100001u);
  EXPECT_EQ(outs.back(), out(std::to_string(4 << 20)));
  EXPECT_EQ(only(done.lines, true).size(), 1u);  // 4 MiB of NUL bytes, one line
}

TEST(RunJob, ChildThatClosesItsInputEarly) {
  gd::Jobs jobs;
  std::string input(8 << 20, 'i');
  // exec 0<&- closes standard input at once while 8 MiB of input are still waiting; the writes
  // meet a pipe with no reader, and the run still ends as succeeded with both lines.
  auto done = run(jobs, "agent:closes", shell("exec 0<&-; echo closed; echo end"), input);
  ASSERT_TRUE(done.result) << done.result.error();
  EXPECT_EQ(*done.result, JobOutcome::succeeded);
  EXPECT_EQ(done.lines, (std::vector<Line>{out("closed"), out("end")}));
}

// Each way the child can fail to start comes back as an error carrying the system's reason, with
// no lines and the key free at once: a missing absolute program, a name found on no PATH entry, a
// file that cannot be run, and a working folder that does not exist.
TEST(RunJob, StartFailuresTable) {
  gdtest::TempDir dir;
  // Written without the execute bit, so starting it fails with Permission denied.
  gdtest::write_text(dir / "not-executable", "#!/bin/sh\necho no\n");
  fs::create_directories(dir / "bin");
  gdtest::write_script(dir / "bin" / "gd-only-parent", "#!/bin/sh\necho ran\n");
  struct Case {
    gd::Command command;
    std::string error;
  } cases[] = {
      {gd::Command{"/nonexistent/gd-tool", {}, {}, {}},
       "Could not start the process: No such file or directory"},
      {gd::new_command("gd-no-such-tool"),
       "Could not start the process: No such file or directory"},
      {gd::Command{(dir / "not-executable").string(), {}, {}, {}},
       "Could not start the process: Permission denied"},
      {gd::Command{"/bin/sh", {}, dir / "missing-folder", {}},
       "Could not start the process: No such file or directory"},
  };
  gd::Jobs jobs;
  for (const auto& c : cases) {
    auto done = run(jobs, "install:engine", c.command);
    ASSERT_FALSE(done.result) << c.command.program;
    EXPECT_EQ(done.result.error(), c.error);
    EXPECT_TRUE(done.lines.empty());
    EXPECT_FALSE(gd::is_job_running(jobs, "install:engine"));  // free at once
  }
}

// The program name is searched for on the PATH the command gives its child, not on this process's
// PATH.
TEST(RunJob, ProgramIsLookedUpOnTheChildsPathNotTheParents) {
  gdtest::TempDir parent_only, child_only;
  gdtest::write_script(parent_only / "gd-parent-tool", "#!/bin/sh\necho parent\n");
  gdtest::write_script(child_only / "gd-child-tool", "#!/bin/sh\necho child\n");
  // This process's PATH finds only gd-parent-tool.
  gdtest::EnvGuard path("PATH", parent_only.path().string() + ":/usr/bin:/bin");
  gd::Jobs jobs;

  gd::Command on_child{"gd-child-tool", {}, {}, {}};
  on_child.set_env("PATH", child_only.path().string() + ":/usr/bin:/bin");
  auto done = run(jobs, "agent:path", on_child);
  ASSERT_TRUE(done.result) << done.result.error();
  EXPECT_EQ(done.lines, std::vector<Line>{out("child")});

  gd::Command on_parent{"gd-parent-tool", {}, {}, {}};
  // The child's PATH leaves out parent_only, so gd-parent-tool is not found, though this process
  // could find it.
  on_parent.set_env("PATH", "/usr/bin:/bin");
  done = run(jobs, "agent:path", on_parent);
  ASSERT_FALSE(done.result);
  EXPECT_EQ(done.result.error(), "Could not start the process: No such file or directory");
}

TEST(RunJob, BusyKeyIsRefusedAndTheFirstJobGoesOn) {
  // Each kind of key is tried with a first job that waits for a flag file.
  for (std::string key : {"agent:p1", "render:p1", "install:engine"}) {
    gdtest::TempDir dir;
    const fs::path flag = dir / "flag", marker = dir / "second-ran";
    gd::Jobs jobs;
    BackgroundJob first(jobs, key,
                        shell("echo waiting; while [ ! -e '" + flag.string() +
                              "' ]; do sleep 0.02; done; echo done"));
    // Waits for the first line, so the first job is running and holds its key before the second
    // run is tried.
    first.first_line();
    auto second = run(jobs, key, shell("touch '" + marker.string() + "'"));
    ASSERT_FALSE(second.result) << key;
    EXPECT_EQ(second.result.error(),
              "This project is already busy. Wait for it to finish or stop it.");
    // The refused command never ran, or it would have made the marker.
    EXPECT_FALSE(fs::exists(marker)) << key;
    EXPECT_TRUE(gd::is_job_running(jobs, key)) << key;

    // Making the flag lets the first job's loop end and print "done".
    gdtest::write_text(flag, "");
    auto result = first.result();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, JobOutcome::succeeded) << key;
    EXPECT_EQ(first.lines(), (std::vector<Line>{out("waiting"), out("done")})) << key;
    EXPECT_FALSE(gd::is_job_running(jobs, key));
  }
}

// A job with work to do before its child starts holds its key from the start: the key is
// busy, and a cancel in that time ends the job as cancelled without starting the child.
TEST(RunJob, TicketTakenBeforeTheChildStarts) {
  gdtest::TempDir dir;
  const fs::path marker = dir / "ran";
  const std::string key = "agent:early";
  gd::Jobs jobs;
  // take holds the key before any child has started.
  auto ticket = gd::JobTicket::take(jobs, key);
  ASSERT_TRUE(ticket);
  EXPECT_TRUE(gd::is_job_running(jobs, key));
  EXPECT_FALSE(gd::JobTicket::take(jobs, key));
  auto busy = run(jobs, key, shell("touch '" + marker.string() + "'"));
  ASSERT_FALSE(busy.result);
  EXPECT_EQ(busy.result.error(), gd::kBusyMessage);

  // A cancel reaches a ticket that has no child yet: cancel_job answers true and the ticket
  // reports it.
  EXPECT_TRUE(gd::cancel_job(jobs, key));
  EXPECT_TRUE(ticket->cancelled());
  // run_job on the cancelled ticket ends as cancelled without running the command, so no marker
  // appears.
  auto result = gd::run_job(*ticket, shell("touch '" + marker.string() + "'"), std::nullopt,
                            [](const std::string&, bool) {});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, JobOutcome::cancelled);
  EXPECT_FALSE(fs::exists(marker));

  // After the cancel a newer job may hold the key; the old ticket's end leaves it alone.
  auto newer = gd::JobTicket::take(jobs, key);
  ASSERT_TRUE(newer);
  // Ending the old ticket leaves the newer holder's key taken and its cancel unfired.
  ticket.reset();
  EXPECT_TRUE(gd::is_job_running(jobs, key));
  EXPECT_FALSE(newer->cancelled());
  auto ran = gd::run_job(*newer, shell("touch '" + marker.string() + "'"), std::nullopt,
                         [](const std::string&, bool) {});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(*ran, JobOutcome::succeeded);
  EXPECT_TRUE(fs::exists(marker));
  // Only the end of the current holder frees the key.
  newer.reset();
  EXPECT_FALSE(gd::is_job_running(jobs, key));
}

// Keys with the same project but different kinds are held at once, and each cancel reaches only
// its own job.
TEST(RunJob, KeysOfDifferentKindsRunTogether) {
  gd::Jobs jobs;
  BackgroundJob agent(jobs, "agent:p", shell("echo a; exec sleep 300"));
  BackgroundJob render(jobs, "render:p", shell("echo r; exec sleep 300"));
  agent.first_line();
  render.first_line();
  EXPECT_TRUE(gd::cancel_job(jobs, "agent:p"));
  EXPECT_TRUE(gd::cancel_job(jobs, "render:p"));
  EXPECT_EQ(*agent.result(), JobOutcome::cancelled);
  EXPECT_EQ(*render.result(), JobOutcome::cancelled);
}

TEST(RunJob, CancelInTheLinePhase) {
  gd::Jobs jobs;
  // Cancelling a key that has no job answers false.
  EXPECT_FALSE(gd::cancel_job(jobs, "agent:unknown"));
  // exec makes sleep take over the shell's process, so the printed pid stays that of the running
  // child.
  BackgroundJob job(jobs, "agent:p", shell("echo \"$$\"; exec sleep 300"));
  pid_t pid = pids_of(job.first_line()).at(0);
  EXPECT_TRUE(gd::is_job_running(jobs, "agent:p"));
  EXPECT_TRUE(gd::cancel_job(jobs, "agent:p"));
  EXPECT_FALSE(gd::cancel_job(jobs, "agent:p"));  // the entry went with the first cancel
  EXPECT_FALSE(gd::is_job_running(jobs, "agent:p"));
  auto result = job.result();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, JobOutcome::cancelled);
  EXPECT_TRUE(gone(pid));
  // Only the pid line had been read when the cancel ended the job.
  EXPECT_EQ(job.lines().size(), 1u);
}

// Whether this process holds a pidfd: the runner opens one when it waits for the exit.
bool holds_pidfd() {
  // Any pidfd in this process counts, whichever job opened it.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = fs::read_symlink(entry.path(), ec);
    if (!ec && target.string() == "anon_inode:[pidfd]") return true;
  }
  return false;
}

TEST(RunJob, CancelInTheExitPhase) {
  gd::Jobs jobs;
  // The child closes both outputs and goes on running: the runner waits for its exit.
  BackgroundJob job(jobs, "render:p", shell("echo \"$$\"; exec >/dev/null 2>&1; exec sleep 300"));
  pid_t pid = pids_of(job.first_line()).at(0);
  // Waiting for a pidfd makes the cancel land while the runner waits for the exit, not while it
  // reads lines.
  ASSERT_TRUE(eventually(holds_pidfd)) << "the runner never waited for the exit";
  EXPECT_FALSE(job.finished());
  EXPECT_TRUE(gd::cancel_job(jobs, "render:p"));
  auto result = job.result();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, JobOutcome::cancelled);
  EXPECT_TRUE(gone(pid));
  EXPECT_FALSE(gd::cancel_job(jobs, "render:p"));
}

TEST(RunJob, GrandchildHoldingTheOutputKeepsTheLinePhaseUntilCancel) {
  gd::Jobs jobs;
  // The shell prints its own pid and the background sleep's, then exits; the sleep holds the
  // output pipes open, so they never reach their end.
  BackgroundJob job(jobs, "agent:p", shell("sleep 300 & echo \"$$ $!\"; exit 0"));
  auto pids = pids_of(job.first_line());
  ASSERT_EQ(pids.size(), 2u);
  // The child itself has exited; its grandchild still holds the pipes.
  ASSERT_TRUE(eventually([&] { return process_state(pids[0]) == 'Z'; }));
  // 'Z' is a child that has exited but not been reaped; 200 ms later the job has still not
  // finished, as the line phase lasts while the pipes stay open.
  EXPECT_FALSE(job.finished(std::chrono::milliseconds(200)));
  EXPECT_TRUE(gd::is_job_running(jobs, "agent:p"));
  EXPECT_TRUE(gd::cancel_job(jobs, "agent:p"));
  auto result = job.result();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, JobOutcome::cancelled);
  // The cancel ends both the exited child and the grandchild that held the pipes.
  EXPECT_TRUE(gone(pids[0]));
  EXPECT_TRUE(gone(pids[1]));
}

TEST(RunJob, CancelLeavesNoProcessOfTheJobAlive) {
  gd::Jobs jobs;
  // The printed pids are the shell, a background sleep and a subshell; wait keeps the shell alive.
  BackgroundJob job(jobs, "render:p",
                    shell("sleep 300 & a=$!; (sleep 300; echo never) & b=$!; "
                          "echo \"$$ $a $b\"; wait"));
  auto pids = pids_of(job.first_line());
  ASSERT_EQ(pids.size(), 3u);
  EXPECT_TRUE(gd::cancel_job(jobs, "render:p"));
  auto result = job.result();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, JobOutcome::cancelled);
  // Every printed process is gone, not only the direct child.
  for (pid_t pid : pids) EXPECT_TRUE(gone(pid)) << pid;
}

TEST(RunJob, ChildIgnoringSigtermStillEnds) {
  gd::Jobs jobs;
  // The shell ignores SIGTERM and waits in a loop that never ends, so finding it gone afterwards
  // shows the cancel does not stop at SIGTERM.
  BackgroundJob job(jobs, "agent:p",
                    shell("trap '' TERM; sleep 300 & echo \"$$ $!\"; "
                          "while :; do wait; done"));
  auto pids = pids_of(job.first_line());
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_TRUE(gd::cancel_job(jobs, "agent:p"));
  auto result = job.result();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, JobOutcome::cancelled);
  for (pid_t pid : pids) EXPECT_TRUE(gone(pid)) << pid;
}

TEST(RunJob, CancelledRunNeverRemovesANewerJobsEntry) {
  gd::Jobs jobs;
  const std::string key = "agent:again";
  // Repeated 150 times to meet the race between a cancelled run's clean-up and a new registration
  // of the same key.
  for (int i = 0; i < 150; ++i) {
    // /bin/sleep started directly, with no shell.
    BackgroundJob old_job(jobs, key, gd::Command{"/bin/sleep", {"300"}, {}, {}});
    // The job starts on another thread, so this waits until its key is taken.
    ASSERT_TRUE(eventually([&] { return gd::is_job_running(jobs, key); }));
    ASSERT_TRUE(gd::cancel_job(jobs, key));
    // The page starts the next run at once, before the cancelled one has cleaned up.
    auto newer = jobs.try_register(key);
    ASSERT_TRUE(newer) << "iteration " << i;
    auto result = old_job.result();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, JobOutcome::cancelled);
    // After the old run has returned, the key is still held and the newer signal is unfired: the
    // old run's clean-up touched only its own entry.
    ASSERT_TRUE(gd::is_job_running(jobs, key)) << "iteration " << i;
    ASSERT_FALSE(newer->signal->fired()) << "iteration " << i;
    // Frees the newer registration by its own generation, leaving the key free for the next round.
    jobs.unregister(key, newer->generation);
  }
  EXPECT_FALSE(gd::is_job_running(jobs, key));
}

// A process's descriptors other than 0, 1 and 2 that are pipes or anonymous inodes (the
// kinds the runner makes: pipes, eventfds, pidfds), as "fd -> target". Files are left out:
// the loader of a freshly started program may still hold its libraries open.
std::vector<std::string> extra_descriptors(pid_t pid) {
  std::vector<std::string> found;
  fs::path dir = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : fs::directory_iterator(dir)) {
    // Each entry's name is the descriptor's number.
    int fd = std::stoi(entry.path().filename().string());
    if (fd <= 2) continue;
    std::error_code ec;
    // A descriptor closed since the listing leaves ec set and an empty target, which matches
    // neither kind.
    std::string target = fs::read_symlink(entry.path(), ec).string();
    if (target.rfind("pipe:", 0) == 0 || target.rfind("anon_inode:", 0) == 0)
      found.push_back(std::to_string(fd) + " -> " + target);
  }
  return found;
}

// The extra descriptors of a job's child once it has become `sleep`, a program that makes
// no pipes of its own.
std::vector<std::string> child_descriptors(gd::Jobs& jobs, const std::string& key) {
  // The shell prints its pid and then execs sleep, so the pid stays that of the child.
  BackgroundJob job(jobs, key, shell("echo \"$$\"; exec sleep 300"));
  pid_t pid = pids_of(job.first_line()).at(0);
  std::vector<std::string> found;
  // Waits until the exec has happened, so the list holds sleep's descriptors and not the shell's.
  EXPECT_TRUE(eventually([&] {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    comm >> name;
    if (name != "sleep") return false;
    found = extra_descriptors(pid);
    return true;
  }));
  // The job is cancelled before returning, freeing its key.
  EXPECT_TRUE(gd::cancel_job(jobs, key));
  EXPECT_EQ(*job.result(), JobOutcome::cancelled);
  return found;
}

TEST(RunJob, NoDescriptorOfOneJobLeaksIntoAnothersChild) {
  gd::Jobs jobs;
  // What a child gets with no other job running: only what the test process itself passes on.
  auto baseline = child_descriptors(jobs, "agent:baseline");

  // Job A holds an input pipe (its writer is blocked on a child that does not read), its
  // output pipes, its cancel signal, and a pidfd once its child closed the outputs.
  BackgroundJob a_input(jobs, "agent:a", shell("echo ready; exec sleep 300"),
                        std::string(1 << 20, 'i'));
  BackgroundJob a_exit(jobs, "render:a", shell("echo ready; exec >/dev/null 2>&1; exec sleep 300"));
  a_input.first_line();
  a_exit.first_line();
  // Waits for the pidfd of the job that closed its outputs, so all of A's kinds of descriptor
  // exist at once.
  ASSERT_TRUE(eventually(holds_pidfd));

  // B's child sees exactly the baseline, so none of A's pipes, signals or pidfds reached it.
  EXPECT_EQ(child_descriptors(jobs, "agent:b"), baseline);

  for (const char* key : {"agent:a", "render:a"}) EXPECT_TRUE(gd::cancel_job(jobs, key));
  EXPECT_EQ(*a_input.result(), JobOutcome::cancelled);
  EXPECT_EQ(*a_exit.result(), JobOutcome::cancelled);
}

// Twelve jobs at once, each writing 200 numbered lines to each stream; odd-numbered jobs exit with
// 1 and so fail.
TEST(RunJob, ManyJobsAtOnce) {
  gd::Jobs jobs;
  std::vector<std::unique_ptr<BackgroundJob>> running;
  for (int i = 0; i < 12; ++i)
    running.push_back(std::make_unique<BackgroundJob>(
        jobs, "render:" + std::to_string(i),
        shell("i=0; while [ $i -lt 200 ]; do echo \"line $i\"; echo \"e $i\" >&2; "
              "i=$((i+1)); done; exit " +
              std::to_string(i % 2))));
  for (int i = 0; i < 12; ++i) {
    auto result = running[i]->result();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, i % 2 ? JobOutcome::failed : JobOutcome::succeeded);
    auto lines = running[i]->lines();
    auto outs = only(lines, false), errs = only(lines, true);
    ASSERT_EQ(outs.size(), 200u);
    ASSERT_EQ(errs.size(), 200u);
    // Each stream's lines arrive complete and in order, with no line from another job mixed in.
    for (int n = 0; n < 200; ++n) {
      EXPECT_EQ(outs[n].text, "line " + std::to_string(n));
      EXPECT_EQ(errs[n].text, "e " + std::to_string(n));
    }
  }
}

TEST(RunJob, AChildStillRunningWhenTheRunIsAbandonedIsKilled) {
  gd::Jobs jobs;
  std::vector<pid_t> pids;
  // The handler throws at the first line, after noting the pids of the shell and its background
  // sleep.
  EXPECT_THROW((void)gd::run_job(jobs, "agent:throws", shell("sleep 300 & echo \"$$ $!\"; wait"),
                                 std::nullopt,
                                 [&](const std::string& text, bool) {
                                   pids = pids_of(text);
                                   throw std::runtime_error("client failed");
                                 }),
               std::runtime_error);
  // The exception leaves run_job, and on its way out the key is freed and both processes are
  // killed.
  EXPECT_FALSE(gd::is_job_running(jobs, "agent:throws"));
  ASSERT_EQ(pids.size(), 2u);
  for (pid_t pid : pids) EXPECT_TRUE(gone(pid)) << pid;
}

}  // namespace
