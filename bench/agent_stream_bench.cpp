// Throughput of the agent stream parser on a long recorded turn, against parsing the same lines
// as plain JSON in the same run; prints the ratio of the two.
#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "agents/agent_stream.h"
#include "bench_ratio.h"

namespace {

// A long Claude Code turn: the shapes the real program prints, tool results with large bodies
// included, repeated to a few megabytes.
std::vector<std::string> recorded_claude_stream() {
  const std::string session = "10088a33-ef20-4dc0-8fbc-285e23ca01f4";
  const std::string file_body(4000, 'x');
  std::vector<std::string> turn = {
      R"({"type":"system","subtype":"init","session_id":")" + session +
          R"(","cwd":"/p","tools":["Read","Write","Edit","Glob","Grep","Bash"],"model":"m","permissionMode":"acceptEdits"})",
      R"({"type":"assistant","message":{"id":"msg_1","role":"assistant","model":"m","content":[{"type":"text","text":"I'll build the video now."},{"type":"tool_use","id":"t1","name":"Write","input":{"file_path":"/p/index.html","content":")" +
          file_body + R"("}}],"usage":{"input_tokens":1200,"output_tokens":900}},"session_id":")" +
          session + R"("})",
      R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t1","content":"File created successfully"}]},"session_id":")" +
          session + R"("})",
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t2","name":"Bash","input":{"command":"npx hyperframes lint ."}}]},"session_id":")" +
          session + R"("})",
      R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t2","content":")" +
          file_body + R"("}]},"session_id":")" + session + R"("})",
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t3","name":"Read","input":{"file_path":"/p/.hyperframes/contact-sheet.jpg"}}]},"session_id":")" +
          session + R"("})",
      R"({"type":"assistant","message":{"content":[{"type":"text","text":"  Your video is ready: a bold title and three scenes.  "}]},"session_id":")" +
          session + R"("})",
      R"({"type":"result","subtype":"success","is_error":false,"duration_ms":51234,"num_turns":7,"result":"Your video is ready.","session_id":")" +
          session + R"(","total_cost_usd":0.21})",
  };
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) lines.insert(lines.end(), turn.begin(), turn.end());
  return lines;
}

const std::vector<std::string>& stream() {
  static const std::vector<std::string> lines = recorded_claude_stream();
  return lines;
}

int64_t stream_bytes() {
  int64_t n = 0;
  for (const auto& l : stream()) n += static_cast<int64_t>(l.size()) + 1;
  return n;
}

// Baseline: every line parsed as plain JSON and nothing else.
void PlainJson(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& line : stream()) {
      auto value = nlohmann::json::parse(line, nullptr, false);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetBytesProcessed(state.iterations() * stream_bytes());
}

// The agent run's line handling: parse, map to events, fold into the record (no channel).
void AgentStreamParser(benchmark::State& state) {
  for (auto _ : state) {
    gd::AgentRunRecord record;
    for (const auto& line : stream()) gd::handle_agent_output_line(record, line, false);
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(state.iterations() * stream_bytes());
}

BENCHMARK(PlainJson)->Unit(benchmark::kMillisecond);
BENCHMARK(AgentStreamParser)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  int status = gdbench::run_with_ratios(argc, argv, {{"AgentStreamParser", "PlainJson"}});
  std::cout << "(" << stream().size() << " lines, " << stream_bytes() << " bytes)\n";
  return status;
}
