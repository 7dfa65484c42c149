// The asynchronous run time on which task commands and job helpers run.
#include "app/runtime.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace gd {

struct Runtime::State {
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;
  // The threads whose task runs, each removed by its own thread when its task is over.
  std::list<std::thread> threads;
  // The threads whose task is over: they only end, and are joined by the next spawn, wait or
  // the run time's end. A thread ends only after its thread-local state has been released, so
  // joining it is what tells that it is all gone.
  std::list<std::thread> ended;
};

namespace {

void join_all(std::list<std::thread>& threads) {
  for (auto& thread : threads)
    if (thread.joinable()) thread.join();
}

}  // namespace

Runtime::Runtime() : state_(std::make_shared<State>()) {}

Runtime::~Runtime() {
  std::list<std::thread> ended;
  {
    std::lock_guard lock(state_->mutex);
    ended.swap(state_->ended);
    // Each running task's thread keeps the state alive and files its handle away when done.
    for (auto& thread : state_->threads) thread.detach();
  }
  join_all(ended);
}

void Runtime::spawn(std::function<void()> task) {
  std::list<std::thread> ended;
  {
    std::lock_guard lock(state_->mutex);
    ended.swap(state_->ended);
    const auto slot = state_->threads.emplace(state_->threads.end());
    try {
      // The thread reaches its slot only through the lock, once it is filled in here.
      *slot = std::thread([state = state_, slot, task = std::move(task)]() mutable {
        task();
        task = nullptr;  // release captures before reporting idle
        std::lock_guard lock(state->mutex);
        state->ended.splice(state->ended.end(), state->threads, slot);
        if (--state->running == 0) state->idle.notify_all();
      });
    } catch (...) {
      state_->threads.erase(slot);
      state_->ended.splice(state_->ended.end(), ended);
      throw;
    }
    ++state_->running;
  }
  join_all(ended);
}

void Runtime::wait_idle() {
  std::list<std::thread> ended;
  {
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [this] { return state_->running == 0; });
    ended.swap(state_->ended);
  }
  join_all(ended);
}

}  // namespace gd
