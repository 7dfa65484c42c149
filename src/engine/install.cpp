// The engine install: npm installs the pinned engine, then the engine fetches its browser.
#include "engine/install.h"

#include <cerrno>
#include <system_error>

#include "core/files.h"
#include "core/text.h"
#include "engine/engine.h"
#include "process/tools.h"

namespace gd {

// Both commands share one node_path. npm gets only PATH set, so a step-two "browser ensure" uses
// the same Node.js folder as the npm it follows.
std::vector<InstallStep> install_steps(const std::filesystem::path& engine) {
  // Both steps run on the Node.js chosen now; npm is the one beside it when it has one.
  const std::string node_path = node_search_path();
  Command npm;
  npm.program = "npm";
  npm.set_env("PATH", node_path);
  npm.arg("install")
      .arg(fmt("hyperframes@{}", ENGINE_VERSION))
      .arg("--no-audit")
      .arg("--no-fund")
      .arg("--save-exact");
  // Running in the engine folder puts the package under engine/node_modules, where
  // engine_cli_script looks. prepare_engine_folder must already have made the folder and its
  // package.json.
  npm.cwd = engine;
  std::vector<InstallStep> steps;
  steps.push_back({kInstallStepLabel, std::move(npm)});
  steps.push_back({kDownloadStepLabel, engine_command(engine, {"browser", "ensure"}, node_path)});
  return steps;
}

Json install_step_event(const std::string& label) {
  return Json{{"type", "step"}, {"label", label}};
}
Json install_line_event(const std::string& text) { return Json{{"type", "line"}, {"text", text}}; }
Json install_done_event() { return Json{{"type", "done"}}; }
Json install_failed_event(const std::string& message) {
  return Json{{"type", "failed"}, {"message", message}};
}

// Pushing a ninth line drops the oldest one. After ten pushes, the tail holds lines three to ten.
void InstallTail::push(std::string line) {
  lines_.push_back(std::move(line));
  if (lines_.size() > kLimit) lines_.pop_front();
}

std::string InstallTail::joined() const {
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    // The newline goes only between lines, so an empty tail joins to "" and the text has no
    // trailing newline.
    if (i) out += '\n';
    out += lines_[i];
  }
  return out;
}

std::optional<std::string> install_step_failure(const std::string& label,
                                                const Result<JobOutcome>& result,
                                                const InstallTail& tail) {
  // An error result means the child never ran, so the tail has nothing to show and the runner's
  // error text is given instead.
  if (!result) return fmt("{} could not start. Is Node.js installed? ({})", label, result.error());
  if (*result == JobOutcome::succeeded) return std::nullopt;
  // Nothing cancels the install key, so any other outcome is a failed step.
  return fmt("{} failed:\n{}", label, tail.joined());
}

void run_install_steps(Jobs& jobs, const std::vector<InstallStep>& steps, Channel& channel) {
  InstallTail tail;
  for (const auto& step : steps) {
    channel.send(install_step_event(step.label));
    // Cleared per step, so a failure message quotes only the failing step's lines.
    tail.clear();
    auto result = run_job(jobs, kInstallEngineJobKey, step.command, std::nullopt,
                          [&](const std::string& line, bool) {
                            channel.send(install_line_event(line));
                            tail.push(line);
                          });
    // Returning here means a failed install never sends "done"; each run ends with exactly one
    // "failed" or "done" event.
    if (auto message = install_step_failure(step.label, result, tail)) {
      channel.send(install_failed_event(*message));
      return;
    }
  }
  channel.send(install_done_event());
}

Result<void> prepare_engine_folder(const std::filesystem::path& engine) {
  std::error_code ec;
  std::filesystem::create_directories(engine, ec);
  if (ec) return fail(fmt("Could not create {}: {}", path_text(engine), os_error_text(ec.value())));
  // create_directories reports success for an existing non-folder at the last step on some
  // libraries; a file standing there must fail like any other.
  if (!std::filesystem::is_directory(engine, ec))
    return fail(fmt("Could not create {}: {}", path_text(engine), os_error_text(EEXIST)));

  const auto manifest = engine / "package.json";
  if (!std::filesystem::exists(manifest, ec)) {
    if (int err = write_file_in_place(manifest, kEnginePackageJson))
      return fail(fmt("Could not write {}: {}", path_text(manifest), file_error_text(err)));
  }
  return {};
}

Result<void> deps_install_engine(Jobs& jobs, const std::filesystem::path& engine,
                                 Channel& channel) {
  auto prepared = prepare_engine_folder(engine);
  // Only folder errors come back as a result. Step failures are reported as events, and the call
  // still returns success.
  if (!prepared) return prepared;
  run_install_steps(jobs, install_steps(engine), channel);
  return {};
}

}  // namespace gd
