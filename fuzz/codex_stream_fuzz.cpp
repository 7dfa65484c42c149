// Fuzzes the reading of Codex's output stream, line by line as a turn reads it.
#include "agent_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return gdfuzz::run_agent_lines(gd::AgentKind::codex, data, size);
}
