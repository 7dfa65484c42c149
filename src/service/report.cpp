// Problem reports: the failure text and facts about this installation, posted to the vendor.
#include "service/report.h"

#include <future>
#include <vector>

#include "core/files.h"
#include "core/json.h"
#include "core/text.h"
#include "http/http_message.h"
#include "process/proc.h"
#include "process/tools.h"
#include "service/vendor.h"

namespace gd {

// Counts characters by UTF-8 lead bytes: each step takes one byte and then every continuation byte
// (10xxxxxx) after it. For "héllo" and count 2 it takes 'h' (1 byte) and 'é' (2 bytes), giving the
// 3 bytes "hé". A count of 0 gives an empty text, and a text with fewer characters than count
// comes back whole.
std::string first_characters(std::string_view text, size_t count) {
  size_t i = 0;
  for (size_t chars = 0; i < text.size() && chars < count; ++chars) {
    // Skip the continuation bytes of this character.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return std::string(text.substr(0, i));
}

// Optional facts are left out of the object when absent rather than sent as null. The error text
// is cut to 4000 characters, never inside a character.
std::string problem_report_body(const ReportRequest& request, const InstallationFacts& facts) {
  Json body = Json::object();
  body["error"] = first_characters(request.error, 4000);
  if (request.context) body["context"] = *request.context;
  body["appVersion"] = GD_VERSION;
  body["os"] = facts.os;
  if (facts.os_version) body["osVersion"] = *facts.os_version;
  body["arch"] = facts.arch;
  if (request.agent) body["agent"] = *request.agent;
  // The known agents joined by newlines, Claude Code first. With claude "1.2" and no codex,
  // agentVersions is just "Claude Code 1.2"; with neither, the member is left out.
  std::vector<std::string> agents;
  if (facts.claude) agents.push_back("Claude Code " + *facts.claude);
  if (facts.codex) agents.push_back("ChatGPT " + *facts.codex);
  if (!agents.empty()) {
    std::string lines = agents[0];
    for (size_t i = 1; i < agents.size(); ++i) lines += "\n" + agents[i];
    body["agentVersions"] = lines;
  }
  if (facts.engine) body["engine"] = *facts.engine;
  if (request.locale) body["locale"] = *request.locale;
  if (request.timezone) body["timezone"] = *request.timezone;
  return dump_compact(body);
}

// Gives nothing when the file cannot be read or has no VERSION_ID line. Every line is trimmed
// before its key is compared.
std::optional<std::string> os_release_version_id(const std::filesystem::path& file) {
  std::string text;
  if (read_file(file, text) != 0) return std::nullopt;
  std::optional<std::string> found;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    line = trim_ascii(line);
    constexpr std::string_view kKey = "VERSION_ID=";
    if (line.substr(0, kKey.size()) != kKey) continue;
    line.remove_prefix(kKey.size());
    // The value follows shell quoting: "…" with backslash escapes, '…' taken as it is, or
    // bare with backslash escapes.
    std::string value;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (quote == '\'') {
        if (c == '\'')
          quote = 0;
        else
          value += c;
      } else if (c == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (quote == '"') {
        if (c == '"')
          quote = 0;
        else
          value += c;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else {
        value += c;
      }
    }
    // Trimmed after unquoting, so a quoted " 12 " gives "12".
    found = std::string(trim_ascii(value));  // the last assignment counts, as in a shell
  }
  return found;
}

// Chosen at compile time from compiler macros, so it names the architecture the program was built
// for. 32-bit RISC-V gives "unknown".
const char* build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__powerpc64__)
  return "powerpc64";
#elif defined(__s390x__)
  return "s390x";
#else
  return "unknown";
#endif
}

// When http_status_reason returns null, a code reads like "599 <unknown status code>".
std::string status_with_reason(int code) {
  const char* reason = http_status_reason(code);
  return std::to_string(code) + " " + (reason ? reason : "<unknown status code>");
}

std::string report_unreachable_message() {
  return std::string("Could not reach ") + kVendorHost + ". Check your internet connection.";
}

std::string report_refused_message(int status) {
  return "The report was not accepted (" + status_with_reason(status) + ").";
}

// The agent probe, and sw_vers on macOS, run on their own threads while this thread fills in the
// rest, so the waits overlap; each is bounded by `limit`. The get() calls wait for them, and
// first_line keeps only the first line of each agent's answer.
InstallationFacts gather_installation_facts(std::optional<std::string> engine_version,
                                            std::chrono::milliseconds limit) {
  // The agents are probed as the tool detection probes them, at once and beside the OS facts.
  auto agents = std::async(std::launch::async, [limit] { return probe_agents(limit); });
#ifdef __APPLE__
  auto os_version = std::async(
      std::launch::async, [limit] { return run_capture("sw_vers", {"-productVersion"}, limit); });
#endif
  InstallationFacts facts;
  facts.arch = build_arch();
#ifdef __APPLE__
  facts.os = "macOS";
  facts.os_version = os_version.get();
#else
  facts.os = "Linux";
  // /usr/lib/os-release stands in only where /etc/os-release does not exist.
  std::error_code ignored;
  // An error while checking existence counts as absent, so the /usr/lib file is read then.
  facts.os_version = os_release_version_id(std::filesystem::exists("/etc/os-release", ignored)
                                               ? "/etc/os-release"
                                               : "/usr/lib/os-release");
#endif
  facts.engine = std::move(engine_version);
  AgentVersions versions = agents.get();
  facts.claude = first_line(versions.claude);
  facts.codex = first_line(versions.codex);
  return facts;
}

// Each report builds its own client from report_client_settings and sends one POST with the body
// as given.
Result<void> send_problem_report(const std::string& body) {
  GD_TRY(client, HttpClient::create(report_client_settings()));
  ClientRequest request;
  request.method = "POST";
  request.url = report_url();
  request.headers = {{"Content-Type", "application/json"}};
  request.body = body;
  HttpHandlers handlers;
  // The status is the whole answer: the body is not read, so a slow body cannot turn an
  // accepted report into a failure.
  handlers.on_head = [](const HttpHead&) { return false; };
  HttpOutcome outcome = client.send(request, handlers);
  // No head at all, a timeout included, is the unreachable text; a head whose status is not a
  // success is refused with its code and reason.
  if (!outcome.head_arrived) return fail(report_unreachable_message());
  if (!outcome.success_status()) return fail(report_refused_message(outcome.head.status));
  return {};
}

}  // namespace gd
