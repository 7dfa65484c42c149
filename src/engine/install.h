// The engine install: npm installs the pinned engine, then the engine fetches its browser.
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "host/shell.h"
#include "process/jobs.h"
#include "process/proc.h"

namespace gd {

inline constexpr const char* kInstallStepLabel = "Installing the video engine";
inline constexpr const char* kDownloadStepLabel = "Downloading the renderer";

// The engine folder's own npm project file, written only when missing.
inline constexpr const char* kEnginePackageJson =
    R"({ "name": "glimmerdeck-engine", "private": true })";

// One step of the install: what the page shows and the child it runs.
struct InstallStep {
  std::string label;
  Command command;
};

// The two steps, commands built up front: npm in the engine folder, then `browser ensure`.
std::vector<InstallStep> install_steps(const std::filesystem::path& engine);

// Install events as the page reads them.
Json install_step_event(const std::string& label);
Json install_line_event(const std::string& text);
Json install_done_event();
Json install_failed_event(const std::string& message);

// The last lines of the running step, at most eight, oldest first.
class InstallTail {
 public:
  static constexpr size_t kLimit = 8;
  void clear() { lines_.clear(); }
  void push(std::string line);
  std::string joined() const;

 private:
  std::deque<std::string> lines_;
};

// A step's failure message from the runner's answer, or nothing when the step succeeded.
std::optional<std::string> install_step_failure(const std::string& label,
                                                const Result<JobOutcome>& result,
                                                const InstallTail& tail);

// Runs the steps in order under the key "install:engine", sending events on the channel;
// stops at the first failure with a "failed" event, else sends "done".
void run_install_steps(Jobs& jobs, const std::vector<InstallStep>& steps, Channel& channel);

// Creates the engine folder and writes package.json when it is missing ("Could not create
// {}: {}", "Could not write {}: {}").
Result<void> prepare_engine_folder(const std::filesystem::path& engine);

// The whole install for an engine folder: prepares the folder and package.json (their
// failures are the only error answers, sent before any event), then runs the steps.
Result<void> deps_install_engine(Jobs& jobs, const std::filesystem::path& engine, Channel& channel);

}  // namespace gd
