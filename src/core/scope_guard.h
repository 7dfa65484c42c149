// A clean-up that runs when its scope ends, however it ends, unless it was dismissed first.
#pragma once

#include <utility>

namespace gd {

template <class F>
class [[nodiscard]] ScopeGuard {
 public:
  explicit ScopeGuard(F clean_up) : clean_up_(std::move(clean_up)) {}
  ~ScopeGuard() {
    if (armed_) clean_up_();
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

  // The work succeeded: nothing is cleaned up.
  void dismiss() { armed_ = false; }

 private:
  F clean_up_;
  bool armed_ = true;
};

}  // namespace gd
