// The update check: the vendor's release manifest against the application's own version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace gd {

// A version text as numbers: trimmed, every leading lower-case 'v' removed, cut at the first
// '-' or '+', split at '.' (empty pieces kept); each piece a decimal number, 0 when it is not
// one or does not fit in 64 bits. "" gives [0].
std::vector<std::uint64_t> parse_version(std::string_view text);

// True when `a` is a newer version than `b`: the first position that differs decides, a
// missing position counting as 0.
bool version_newer(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b);

// The release manifest: `version` a text (required), `url` a text or null (optional).
struct LatestRelease {
  std::string version;
  std::optional<std::string> url;
};

// Reads the manifest: one JSON object (white space around it allowed), no member twice,
// nothing after it. Nothing when the body is not such a manifest.
std::optional<LatestRelease> read_latest_release(std::string_view body);

// The reply of update_check: {current, latest, available, url}.
Json update_info(const std::string& current, const LatestRelease& latest);

// The address update_open opens: `url` when it begins with "https://", else the product site.
std::string update_open_address(const std::optional<std::string>& url);

// Fixed texts of the update check.
std::string update_unreachable_message();
std::string update_unreadable_message();
// The release manifest is larger than kMaxReleaseManifest.
std::string update_too_large_message();

// GET the built-in address + "/releases/latest.json" (the override plays no part) and compare.
Result<Json> check_for_update();

}  // namespace gd
