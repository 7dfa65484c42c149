// Shared by the two agent stream targets: an input is an agent's output, split into lines as
// the turn reads them. Lines go to standard output unless they start with "!", which sends the
// rest to standard error. Every line is handled as a turn handles it, the events are folded
// into the turn's record and sent on a channel, and the failure text is formed at the end.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "agents/agent_stream.h"
#include "core/json.h"

namespace gdfuzz {

class EventChannel : public gd::Channel {
 public:
  void send(const gd::Json& event) override {
    // Events reach the page as JSON text; each one must read back as the object it was.
    const std::string text = gd::dump_compact(event);
    auto back = gd::parse_json(text);
    if (!back || !back->is_object() || !back->contains("type")) std::abort();
  }
};

inline int run_agent_lines(gd::AgentKind kind, const std::uint8_t* data, std::size_t size) {
  gd::AgentRunRecord record;
  record.parser.kind = kind;
  record.channel = std::make_shared<EventChannel>();
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string line(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const bool from_stderr = !line.empty() && line[0] == '!';
    if (from_stderr) line.erase(0, 1);
    gd::handle_agent_output_line(record, line, from_stderr);
  }
  if (record.stderr_tail.size() > gd::kStderrTailLines) std::abort();
  const std::string failure = gd::agent_failure_text(record.stderr_tail, kind);
  if (failure.empty()) std::abort();
  return 0;
}

}  // namespace gdfuzz
