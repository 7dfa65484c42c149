// Tool detection: which of Node.js, npm, FFmpeg, the engine, its browser and the agents exist.
#include "engine/deps.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <future>
#include <vector>

#include "core/text.h"
#include "engine/engine.h"
#include "process/jobs.h"
#include "process/proc.h"

namespace gd {
namespace {

Json optional_text_json(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// Splits UTF-8 text at runs of Unicode white space.
std::vector<std::string> split_unicode_words(const std::string& text) {
  std::vector<std::string> words;
  std::string current;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      current.append(text, static_cast<size_t>(start), static_cast<size_t>(i - start));
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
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
  return out;
}

std::optional<std::string> first_line(const std::optional<std::string>& output) {
  if (!output) return std::nullopt;
  std::string_view line = *output;
  if (auto nl = line.find('\n'); nl != std::string_view::npos) line = line.substr(0, nl);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string trimmed = trim_unicode(line);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

bool node_version_ok(const std::optional<std::string>& node) {
  if (!node) return false;
  std::string text = trim_unicode(*node);
  std::string_view v = text;
  while (!v.empty() && v.front() == 'v') v.remove_prefix(1);
  v = v.substr(0, v.find('.'));
  if (v.empty()) return false;
  std::uint64_t major = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), major);
  // from_chars takes no sign, so only plain digits that fit in 64 bits are a number here.
  if (ec != std::errc() || end != v.data() + v.size()) return false;
  return major >= 22;
}

std::optional<std::string> ffmpeg_version_word(const std::optional<std::string>& line) {
  if (!line) return std::nullopt;
  auto words = split_unicode_words(*line);
  if (words.size() < 3) return *line;
  return words[2];
}

bool deps_ready(const DepsStatus& s) {
  return s.nodeOk && s.ffmpeg.has_value() && s.engine && *s.engine == ENGINE_VERSION && s.chrome &&
         (s.claude || s.codex);
}

DepsStatus deps_status_from(const ProbeOutputs& probes, std::optional<std::string> engine,
                            const std::function<bool()>& browser_present) {
  DepsStatus status;
  status.node = first_line(probes.node);
  status.nodeOk = node_version_ok(status.node);
  status.engine = std::move(engine);
  status.chrome = status.engine && status.nodeOk && browser_present();
  status.ffmpeg = ffmpeg_version_word(first_line(probes.ffmpeg));
  status.claude = first_line(probes.claude);
  status.codex = first_line(probes.codex);
  status.npm = first_line(probes.npm);
  status.engineExpected = ENGINE_VERSION;
  status.ready = deps_ready(status);
  return status;
}

DepsStatus probe_deps(const std::filesystem::path& engine) {
  auto probe = [](const char* program, const char* flag) {
    return std::async(std::launch::async, [program, flag] {
      return run_capture(program, std::vector<std::string>{flag});
    });
  };
  auto node = probe("node", "--version");
  auto npm = probe("npm", "--version");
  auto ffmpeg = probe("ffmpeg", "-version");
  auto claude = probe("claude", "--version");
  auto codex = probe("codex", "--version");
  ProbeOutputs outputs{node.get(), npm.get(), ffmpeg.get(), claude.get(), codex.get()};

  auto browser_present = [&engine] {
    // The browser check runs through the runner on a registry of its own, so it needs no
    // job key; its output is read and dropped.
    Jobs private_jobs;
    auto result =
        run_job(private_jobs, "probe:browser", engine_command(engine, {"browser", "path"}),
                std::nullopt, [](const std::string&, bool) {});
    return result.ok() && *result == JobOutcome::succeeded;
  };
  return deps_status_from(outputs, installed_engine_version(engine), browser_present);
}

}  // namespace gd
