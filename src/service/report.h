// Problem reports: the failure text and facts about this installation, posted to the vendor.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace gd {

// What the page sends with a report.
struct ReportRequest {
  std::string error;
  std::optional<std::string> context, agent, locale, timezone;
};

// What the application finds out about the installation.
struct InstallationFacts {
  std::string os;                         // "Linux" ("macOS" in a macOS build)
  std::optional<std::string> os_version;  // absent when unknown
  std::string arch;                       // the processor architecture built for
  std::optional<std::string> claude;      // the agents' versions, when installed
  std::optional<std::string> codex;
  std::optional<std::string> engine;  // the installed engine's version
};

// The first `count` Unicode characters of a UTF-8 text.
std::string first_characters(std::string_view text, size_t count);

// The report's body: compact JSON with the keys error, context?, appVersion, os, osVersion?,
// arch, agent?, agentVersions?, engine?, locale?, timezone? in this order; an absent key is
// left out, never null. `error` is cut to its first 4000 characters.
std::string problem_report_body(const ReportRequest& request, const InstallationFacts& facts);

// VERSION_ID of an os-release file (quotes and escapes of its shell-like syntax undone), or
// nothing when the file cannot be read or has no such line.
std::optional<std::string> os_release_version_id(const std::filesystem::path& file);

// The processor architecture the program was built for ("x86_64", "aarch64", …).
const char* build_arch();

// "{code} {standard reason phrase}", or "{code} <unknown status code>".
std::string status_with_reason(int code);

// Fixed texts of the report.
std::string report_unreachable_message();
std::string report_refused_message(int status);

// Facts about this installation: the OS version and the agents' versions, each probe limited
// to `limit` so that a hanging tool cannot hold the report, with the installed engine's version
// as the caller read it.
InstallationFacts gather_installation_facts(std::optional<std::string> engine_version,
                                            std::chrono::milliseconds limit);

// POSTs the body to the built-in address + "/api/report" (the override plays no part); null
// when accepted, else the failure's text.
Result<void> send_problem_report(const std::string& body);

}  // namespace gd
