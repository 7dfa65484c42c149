// A one-shot cancel signal that a runner can wait on with poll() beside its pipes.
#pragma once

#include <atomic>

namespace gd {

class CancelSignal {
 public:
  CancelSignal();
  ~CancelSignal();
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;

  // Fires the signal (once). True when the runner was still listening.
  bool fire();

  // Readable once the signal has fired.
  int fd() const { return fd_; }
  bool fired() const { return fired_.load(); }

  // The runner stops listening: later fires report false.
  void stop_listening() { listening_.store(false); }

 private:
  int fd_ = -1;
  std::atomic<bool> fired_{false};
  std::atomic<bool> listening_{true};
};

}  // namespace gd
