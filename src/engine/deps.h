// The setup status: the tool probes, the installed engine and its browser, read together.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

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
};

// The record with its keys in order; absent texts as null.
Json deps_status_to_json(const DepsStatus& status);

// Everything needed to make videos is there: Node.js 22+, FFmpeg, the engine at the pinned
// version, its browser, and at least one agent. npm takes no part.
bool deps_ready(const DepsStatus& status);

// Builds the status from the probes' outputs, the installed engine version and a browser
// check that is called only when the engine is installed and Node.js is usable.
DepsStatus deps_status_from(const ProbeOutputs& probes, std::optional<std::string> engine,
                            const std::function<bool()>& browser_present);

// Runs the five tool probes at once, then (when the engine and Node.js allow it) the
// engine's browser check. Never fails; a missing tool reads as null or false.
DepsStatus probe_deps(const std::filesystem::path& engine);

}  // namespace gd
