// Tool detection: the version probes of Node.js, npm, FFmpeg and the agents, and how their
// outputs are read.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace gd {

// The first line of a probe's output ('\n' ends it, a '\r' before it is dropped), trimmed;
// nothing when there is no output or the line is empty.
std::optional<std::string> first_line(const std::optional<std::string>& output);

// Node.js is usable: the version without leading 'v's, up to the first '.', is an unsigned
// decimal number of 22 or more.
bool node_version_ok(const std::optional<std::string>& node);

// The version word of FFmpeg's first line: its third word split at Unicode white space, or the
// whole line when it has fewer than three words.
std::optional<std::string> ffmpeg_version_word(const std::optional<std::string>& line);

// The agents' `--version` outputs (trimmed standard output on exit 0, else nothing).
struct AgentVersions {
  std::optional<std::string> claude, codex;
};

// Runs both agents' version probes at once, each limited to `limit` when one is given. The
// one place the agents are probed: the setup status and the problem report both read it.
AgentVersions probe_agents(std::optional<std::chrono::milliseconds> limit = std::nullopt);

// Raw outputs of the five version probes (trimmed standard output on exit 0, else nothing).
struct ProbeOutputs {
  std::optional<std::string> node, npm, ffmpeg, claude, codex;
};

// Runs the five version probes at once. Never fails; a missing tool reads as nothing.
ProbeOutputs probe_tools();

}  // namespace gd
