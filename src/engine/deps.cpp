// The setup status: the tool probes, the installed engine and its browser, read together.
#include "engine/deps.h"

#include "engine/engine.h"
#include "process/jobs.h"

namespace gd {
namespace {

// An absent text becomes JSON null.
Json optional_text_json(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

Json deps_status_to_json(const DepsStatus& s) {
  Json out = Json::object();
  out["node"] = optional_text_json(s.node);
  out["nodeOk"] = s.nodeOk;
  out["npm"] = optional_text_json(s.npm);
  out["ffmpeg"] = optional_text_json(s.ffmpeg);
  out["engine"] = optional_text_json(s.engine);
  out["engineExpected"] = s.engineExpected;
  out["chrome"] = s.chrome;
  out["claude"] = optional_text_json(s.claude);
  out["codex"] = optional_text_json(s.codex);
  out["ready"] = s.ready;
  Json unanswered = Json::array();
  for (const auto& program : s.unanswered) unanswered.push_back(program);
  out["unanswered"] = std::move(unanswered);
  return out;
}

bool deps_ready(const DepsStatus& s) {
  // The engine must match the pinned ENGINE_VERSION exactly, and chrome must be true, so a browser
  // check that timed out leaves the status not ready.
  return s.nodeOk && s.ffmpeg.has_value() && s.engine && *s.engine == ENGINE_VERSION && s.chrome &&
         (s.claude || s.codex);
}

DepsStatus deps_status_from(const ProbeOutputs& probes, std::optional<std::string> engine,
                            const std::function<std::optional<bool>()>& browser_present) {
  DepsStatus status;
  status.node = first_line(probes.node);
  status.nodeOk = node_version_ok(status.node);
  status.engine = std::move(engine);
  status.unanswered = probes.unanswered;
  // Without an engine or a usable Node.js the browser check never runs: chrome stays false and
  // "browser" is not added to unanswered.
  if (status.engine && status.nodeOk) {
    const std::optional<bool> present = browser_present();
    status.chrome = present.value_or(false);
    // "browser" goes after the probes' own names, which keeps the order the header gives.
    if (!present) status.unanswered.push_back("browser");
  }
  status.ffmpeg = ffmpeg_version_word(first_line(probes.ffmpeg));
  status.claude = first_line(probes.claude);
  status.codex = first_line(probes.codex);
  status.npm = first_line(probes.npm);
  status.engineExpected = ENGINE_VERSION;
  // ready is computed last, once every field it reads has been set.
  status.ready = deps_ready(status);
  return status;
}

DepsStatus probe_deps(const std::filesystem::path& engine) {
  ProbeOutputs outputs = probe_tools();

  // The lambda holds engine and outputs by reference; this holds up because deps_status_from calls
  // it before probe_deps returns.
  auto browser_present = [&engine, &outputs]() -> std::optional<bool> {
    // The browser check runs through the runner on a registry of its own, so it needs no
    // job key; its output is read and dropped. Past its limit the runner ends its process group.
    Jobs private_jobs;
    const auto deadline = std::chrono::steady_clock::now() + check_limit(kBrowserCheckLimit);
    // The watchdog gives the time left until the deadline, which is negative once the deadline has
    // passed.
    auto watchdog = [deadline] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
    };
    auto result = run_job(
        private_jobs, "probe:browser",
        engine_command(engine, {"browser", "path"}, outputs.node_path), std::nullopt,
        [](const std::string&, bool) {}, watchdog);
    // Only a timeout gives nothing, which counts as unanswered; a runner failure or any other
    // outcome reads as false.
    if (result.ok() && *result == JobOutcome::timed_out) return std::nullopt;
    return result.ok() && *result == JobOutcome::succeeded;
  };
  return deps_status_from(outputs, installed_engine_version(engine), browser_present);
}

}  // namespace gd
