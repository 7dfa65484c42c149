// A channel that keeps every event sent on it, for tests of what a command reports.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.h"
#include "host/channel.h"

namespace gdtest {

// It stands for a page: what reaches the page is kept, in order. hold() keeps later events on
// their way, as the window's queue does until it is drained; leave() is the page going (a
// reload, the web process's end): what is on its way and every later event are lost.
class RecordingChannel : public gd::Channel {
 public:
  void send(const gd::Json& event) override {
    std::lock_guard lock(*mutex_);
    ++sent_;
    if (gone_) return;
    if (holding_) {
      held_.push_back(event);
      return;
    }
    events_.push_back(event);
    ++delivered_;
  }
  std::uint64_t delivery_mark() const override {
    std::lock_guard lock(*mutex_);
    return gone_ ? UINT64_MAX : sent_;
  }
  bool delivered(std::uint64_t mark) const override {
    std::lock_guard lock(*mutex_);
    return delivered_ >= mark;
  }
  void hold() {
    std::lock_guard lock(*mutex_);
    holding_ = true;
  }
  void leave() {
    std::lock_guard lock(*mutex_);
    gone_ = true;
    held_.clear();
  }
  std::vector<gd::Json> events() const {
    std::lock_guard lock(*mutex_);
    return events_;
  }
  // The "type" of each event, in order, with the progress events folded into one "progress".
  std::vector<std::string> shape() const {
    std::vector<std::string> out;
    for (const auto& e : events()) {
      std::string type = e["type"];
      if (type == "progress" && !out.empty() && out.back() == "progress") continue;
      out.push_back(type);
    }
    return out;
  }
  gd::Json last() const { return events().back(); }

 private:
  std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();  // movable channel
  std::vector<gd::Json> events_;
  std::vector<gd::Json> held_;
  std::uint64_t sent_ = 0, delivered_ = 0;
  bool holding_ = false, gone_ = false;
};

}  // namespace gdtest
