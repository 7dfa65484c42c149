// The setup status: the tool probes, the installed engine and its browser, read together.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "process/tools.h"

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
  // The programs that did not answer within their limit in this check, each counted as
  // missing: "node", "npm", "ffmpeg", "claude", "codex" (their version probes) and "browser"
  // (the engine's browser check), in that order.
  std::vector<std::string> unanswered;
};

// How long the engine's browser check may take. It loads the engine's whole command line on
// Node.js and looks for the browser on disk: more than a version probe, so three times its limit.
inline constexpr std::chrono::milliseconds kBrowserCheckLimit = 3 * kProbeLimit;

// The record with its keys in order; absent texts as null. `unanswered` comes last, after the
// keys the record has always had.
Json deps_status_to_json(const DepsStatus& status);

// Everything needed to make videos is there: Node.js 22+, FFmpeg, the engine at the pinned
// version, its browser, and at least one agent. npm takes no part.
bool deps_ready(const DepsStatus& status);

// Builds the status from the probes' outputs, the installed engine version and a browser
// check that is called only when the engine is installed and Node.js is usable; the check
// yields nothing when it did not answer within its limit.
DepsStatus deps_status_from(const ProbeOutputs& probes, std::optional<std::string> engine,
                            const std::function<std::optional<bool>()>& browser_present);

// Runs the five tool probes at once, then (when the engine and Node.js allow it) the
// engine's browser check, each within its limit. Never fails; a missing tool, or one that
// does not answer in time (killed with its process group), reads as null or false.
DepsStatus probe_deps(const std::filesystem::path& engine);

}  // namespace gd
