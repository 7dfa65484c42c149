// A channel that keeps every event sent on it, for tests of what a command reports.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.h"
#include "host/channel.h"

namespace gdtest {

class RecordingChannel : public gd::Channel {
 public:
  void send(const gd::Json& event) override {
    std::lock_guard lock(*mutex_);
    events_.push_back(event);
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
};

}  // namespace gdtest
