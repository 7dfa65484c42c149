// The update check: the vendor's release manifest against the application's own version.
#include "service/updates.h"

#include <algorithm>

#include "core/files.h"
#include "core/text.h"
#include "process/proc.h"
#include "service/vendor.h"

namespace gd {

// Trimmed text loses its leading 'v's and any '-' or '+' suffix before splitting, so "v1.10-rc1"
// becomes "1.10" and gives [1, 10], and "1..2" keeps its empty piece as [1, 0, 2].
std::vector<std::uint64_t> parse_version(std::string_view text) {
  std::string trimmed = trim_unicode(text);
  std::string_view rest = trimmed;
  while (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
  rest = rest.substr(0, rest.find_first_of("-+"));
  std::vector<std::uint64_t> parts;
  for (;;) {
    auto dot = rest.find('.');
    parts.push_back(parse_version_part(rest.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return parts;
}

// Shorter lists are padded with zeros, so [1, 2] against [1, 2, 0] is equal and gives false, while
// [1, 10] against [1, 9] decides at position 1 and gives true.
bool version_newer(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    std::uint64_t x = i < a.size() ? a[i] : 0;
    std::uint64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

std::optional<LatestRelease> read_latest_release(std::string_view body) {
  auto json = parse_json_strict(body);
  // A body that is not strict JSON, or is JSON but not an object, is refused as a whole.
  if (!json || !json->is_object()) return std::nullopt;
  auto version = json->find("version");
  if (version == json->end() || !version->is_string()) return std::nullopt;
  // The url starts absent; a manifest without a "url" member keeps it absent.
  LatestRelease latest{version->get<std::string>(), std::nullopt};
  // A null url counts as absent, but any other non-text url, such as a number, refuses the whole
  // manifest.
  if (auto url = json->find("url"); url != json->end()) {
    if (url->is_string())
      latest.url = url->get<std::string>();
    else if (!url->is_null())
      return std::nullopt;
  }
  return latest;
}

Json update_info(const std::string& current, const LatestRelease& latest) {
  Json info = Json::object();
  info["current"] = current;
  info["latest"] = latest.version;
  // Only a strictly newer latest version sets available, so the same version or an older one gives
  // false.
  info["available"] = version_newer(parse_version(latest.version), parse_version(current));
  info["url"] = latest.url ? *latest.url : product_site_url();
  return info;
}

std::string update_open_address(const std::optional<std::string>& url) {
  if (url && url->rfind("https://", 0) == 0) return *url;
  return product_site_url();
}

std::string update_unreachable_message() {
  return std::string("Could not reach ") + kVendorHost + " to check for updates.";
}

std::string update_unreadable_message() {
  return std::string("The update information from ") + kVendorHost + " could not be read.";
}

std::string update_too_large_message() {
  return fmt("The update information from {} is larger than {}, so it was not read.", kVendorHost,
             byte_size_text(kMaxReleaseManifest));
}

Result<Json> check_for_update() {
  GD_TRY(client, HttpClient::create(update_client_settings()));
  ClientRequest request;
  request.url = release_manifest_url();
  // A release may be served from a download host or a CDN behind a redirect.
  request.max_redirects = 5;
  request.max_body = kMaxReleaseManifest;
  ClientResponse answer = client.fetch(request);
  const HttpOutcome& outcome = answer.outcome;
  // The order decides the message: no head or an error status reads as unreachable before size is
  // looked at, and a status that is neither an error nor ok leaves latest empty, so it reads as
  // unreadable.
  if (!outcome.head_arrived || outcome.error_status()) return fail(update_unreachable_message());
  if (outcome.too_large()) return fail(update_too_large_message());
  std::optional<LatestRelease> latest;
  if (outcome.ok()) latest = read_latest_release(answer.body);
  if (!latest) return fail(update_unreadable_message());
  return update_info(GD_VERSION, *latest);
}

}  // namespace gd
