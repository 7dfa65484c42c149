// Tool detection: which of Node.js, npm, FFmpeg, the engine, its browser and the agents exist.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace gd {

// The tool status the setup screen reads; computed afresh on every call.
struct DepsStatus {
  std::optional<std::string> node;
  bool nodeOk = false;
  std::optional<std::string> npm;
  std::optional<std::string> ffmpeg;
  std::optional<std::string> engine;
  std::string engineExpected;
  bool chrome = false;
  std::optional<std::string> claude;
  std::optional<std::string> codex;
  bool ready = false;
};

// The record with its keys in order; absent texts as null.
Json deps_status_to_json(const DepsStatus& status);

// The first line of a probe's output ('\n' ends it, a '\r' before it is dropped), trimmed;
// nothing when there is no output or the line is empty.
std::optional<std::string> first_line(const std::optional<std::string>& output);

// Node.js is usable: the version without leading 'v's, up to the first '.', is an unsigned
// decimal number of 22 or more.
bool node_version_ok(const std::optional<std::string>& node);

// The version word of FFmpeg's first line: its third word split at Unicode white space, or the
// whole line when it has fewer than three words.
std::optional<std::string> ffmpeg_version_word(const std::optional<std::string>& line);

// Everything needed to make videos is there: Node.js 22+, FFmpeg, the engine at the pinned
// version, its browser, and at least one agent. npm takes no part.
bool deps_ready(const DepsStatus& status);

// Raw outputs of the five version probes (trimmed standard output on exit 0, else nothing).
struct ProbeOutputs {
  std::optional<std::string> node, npm, ffmpeg, claude, codex;
};

// Builds the status from the probes' outputs, the installed engine version and a browser
// check that is called only when the engine is installed and Node.js is usable.
DepsStatus deps_status_from(const ProbeOutputs& probes, std::optional<std::string> engine,
                            const std::function<bool()>& browser_present);

// Runs the five version probes at once, then (when the engine and Node.js allow it) the
// engine's browser check. Never fails; a missing tool reads as null or false.
DepsStatus probe_deps(const std::filesystem::path& engine);

}  // namespace gd
