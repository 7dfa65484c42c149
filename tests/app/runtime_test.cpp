// The run time's tasks: wait_idle returns only once their threads are gone, and a run time that
// ends while a task still runs neither waits for it nor leaves it reporting to nothing.
#include "app/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::atomic<int> released{0};

// Per-thread state released as the thread ends, slowly: as a TLS library's is, after the task
// has returned.
struct SlowPerThreadState {
  bool used = false;
  ~SlowPerThreadState() {
    if (!used) return;
    std::this_thread::sleep_for(100ms);
    ++released;
  }
};
thread_local SlowPerThreadState per_thread;

// A program ends right after wait_idle (the headless driver does): by then every task's
// thread has released its state, or that state outlives the program's end.
TEST(Runtime, WaitIdleReturnsOnceEveryTasksThreadHasReleasedItsState) {
  released = 0;
  gd::Runtime runtime;
  for (int i = 0; i < 8; ++i) runtime.spawn([] { per_thread.used = true; });
  runtime.wait_idle();
  EXPECT_EQ(released.load(), 8);

  // Tasks that start tasks: the later ones are waited for too.
  released = 0;
  runtime.spawn([&runtime] {
    per_thread.used = true;
    runtime.spawn([] { per_thread.used = true; });
  });
  runtime.wait_idle();
  EXPECT_EQ(released.load(), 2);
}

// The application quits during a task: the run time's end does not wait for it, and the task
// still finishes and reports without touching what has gone.
TEST(Runtime, EndingWhileATaskRunsNeitherWaitsNorBreaksTheTask) {
  // Shared with the task, whose thread outlives the test's frame.
  auto go = std::make_shared<std::promise<void>>();
  auto finished = std::make_shared<std::promise<void>>();
  auto done = finished->get_future();
  auto runtime = std::make_unique<gd::Runtime>();
  runtime->spawn([go, finished] {
    go->get_future().wait();
    finished->set_value();
  });
  runtime.reset();  // returns although the task waits
  go->set_value();
  EXPECT_EQ(done.wait_for(60s), std::future_status::ready);
}

}  // namespace
