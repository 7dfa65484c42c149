// A per-call event channel the page created, and the reference text that names one.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json.h"

namespace gd {

// Each send delivers one JSON object to the page's callback, in the order sent. Safe to call
// from any thread.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void send(const Json& event) = 0;

  // Whether what was sent reached the page, for telling it later: delivery_mark(), taken
  // right after a send, marks everything sent so far; delivered(mark) tells whether all of it
  // reached the page before the page went (a reload, the web process's end). A channel whose
  // page has already gone gives a mark that is never delivered. A channel that hands each
  // event over as it is sent, to a page that stays, has delivered everything.
  virtual std::uint64_t delivery_mark() const { return 0; }
  virtual bool delivered(std::uint64_t /*mark*/) const { return true; }
};

// The number in a channel reference text "{prefix}{number}", or nothing for any other value.
inline std::optional<long long> channel_ref_id(const Json& value, std::string_view prefix) {
  if (!value.is_string()) return std::nullopt;
  std::string_view text = value.get_ref<const std::string&>();
  if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
  text.remove_prefix(prefix.size());
  long long id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return id;
}

}  // namespace gd
