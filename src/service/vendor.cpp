// Where the vendor's web service lives: the addresses of every request and each client's limits.
#include "service/vendor.h"

#include <cstdlib>
#include <mutex>

#include "core/text.h"

namespace gd {
namespace {

// Function-local statics are built on first use, so a call during static start-up still finds the
// mutex and the address ready.
std::mutex& seam_mutex() {
  static std::mutex m;
  return m;
}
// While empty, built_in_address answers kVendorBuiltInAddress; the mutex above guards every read
// and write of it.
std::optional<std::string>& seam_address() {
  static std::optional<std::string> address;
  return address;
}

}  // namespace

std::string api_base() {
  std::string base = kVendorBuiltInAddress;
  // An empty or non-UTF-8 variable is passed over as if unset, keeping the built-in address.
  if (const char* env = std::getenv("GLIMMERDECK_API_URL"); env && *env && is_valid_utf8(env))
    base = env;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string built_in_address() {
  std::lock_guard lock(seam_mutex());
  // The copy is made under the lock, so the caller's text cannot change under it.
  return seam_address().value_or(kVendorBuiltInAddress);
}

void set_built_in_address_for_tests(std::optional<std::string> address) {
  std::lock_guard lock(seam_mutex());
  seam_address() = std::move(address);
}

std::string pack_base_url() { return api_base() + "/sfx"; }
std::string pack_manifest_url() { return api_base() + "/sfx/manifest.json"; }
std::string pack_clip_url(std::string_view file) {
  return api_base() + "/sfx/" + std::string(file);
}
std::string account_url() { return api_base() + "/api/account"; }
std::string keys_url() { return api_base() + "/api/keys"; }
std::string connect_page_url() { return api_base() + "/connect"; }
std::string plans_page_url() { return api_base() + "/dashboard/settings"; }

// These go through built_in_address, not api_base, so only the test seam can redirect them.
std::string report_url() { return built_in_address() + "/api/report"; }
std::string release_manifest_url() { return built_in_address() + "/releases/latest.json"; }
std::string product_site_url() { return built_in_address(); }

HttpClientSettings account_client_settings() {
  HttpClientSettings s;
  s.limits.whole = std::chrono::seconds(20);
  return s;
}

HttpClientSettings pack_client_settings() {
  HttpClientSettings s;
  s.limits.connect = std::chrono::seconds(15);
  s.limits.head = std::chrono::seconds(30);
  s.limits.body_gap = std::chrono::seconds(30);
  s.limits.floor_bytes = kPackFloorBytes;
  s.limits.floor_window = std::chrono::seconds(60);
  return s;
}

HttpClientSettings pack_manifest_client_settings() {
  // Starting from the pack settings keeps their connect, head, body-gap and floor limits and adds
  // the whole-request limit on top.
  HttpClientSettings s = pack_client_settings();
  s.limits.whole = std::chrono::seconds(60);
  return s;
}

HttpClientSettings update_client_settings() {
  HttpClientSettings s;
  s.limits.whole = std::chrono::seconds(15);
  return s;
}

HttpClientSettings report_client_settings() {
  HttpClientSettings s;
  s.limits.whole = std::chrono::seconds(15);
  return s;
}

}  // namespace gd
