// Where the vendor's web service lives: the addresses of every request, the time limits of each
// caller's HTTP client, and the fixed texts that name the vendor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_client.h"

namespace gd {

// The vendor's web host, named in messages at the place of the host (config/vendor.json, which
// the page's texts are built from as well).
inline constexpr const char* kVendorHost = GD_VENDOR_HOST;

// The built-in address: "https://" and the host, no path, no trailing "/".
inline constexpr const char* kVendorBuiltInAddress = "https://" GD_VENDOR_HOST;

// The vendor's fixed three-character key prefix.
inline constexpr const char* kVendorKeyPrefix = GD_VENDOR_KEY_PREFIX;

// The vendor base address: GLIMMERDECK_API_URL when set, valid UTF-8 and not empty, else the
// built-in address; every trailing "/" removed. Read afresh at every call; keeps no state.
std::string api_base();

// The built-in address, which the problem report, the release manifest and the product site
// always use, whatever GLIMMERDECK_API_URL says. Messages name kVendorHost in any case.
std::string built_in_address();

// Test seam: puts another address in place of the built-in one for this process (nothing puts
// the real one back), so the update check and the problem report can be tested against a
// local fake service. The application itself never calls it and reads no environment variable
// for it; the headless bridge driver and test builds of the window take it from
// kBuiltInAddressTestVariable. Safe to call from any thread.
void set_built_in_address_for_tests(std::optional<std::string> address);

// The environment variable that test tools (never the application) read for the seam above.
inline constexpr const char* kBuiltInAddressTestVariable = "GLIMMERDECK_TEST_BUILT_IN_ADDRESS";

// Addresses under the vendor base address, api_base() taken at the call.
std::string pack_base_url();                       // {base}/sfx
std::string pack_manifest_url();                   // {base}/sfx/manifest.json
std::string pack_clip_url(std::string_view file);  // {base}/sfx/{file}
std::string account_url();                         // {base}/api/account
std::string keys_url();                            // {base}/api/keys
std::string connect_page_url();                    // {base}/connect
std::string plans_page_url();                      // {base}/dashboard/settings

// Addresses under the built-in address, whatever GLIMMERDECK_API_URL says.
std::string report_url();            // {built-in}/api/report
std::string release_manifest_url();  // {built-in}/releases/latest.json
std::string product_site_url();      // {built-in}

// The HTTP client settings of each caller, with the production limits.
// Account client: built once at start-up; 20 s for the whole request.
HttpClientSettings account_client_settings();
// Sound-pack client: built anew per pack download; 15 s to connect, 30 s from the request's
// start for the answer's head, then 30 s for each wait for more of the body, and at least
// kPackFloorBytes in every minute of a body (a clip may take long on a slow line, but not for
// ever at a byte now and then).
HttpClientSettings pack_client_settings();
// The least a clip's body must bring each minute: 64 KiB, about a kilobyte a second.
inline constexpr std::uint64_t kPackFloorBytes = 64 * 1024;
// The pack manifest's client, built anew per fetch: the pack client's limits and 60 s for the
// whole request, since nothing can be done with a manifest before all of it has arrived.
HttpClientSettings pack_manifest_client_settings();
// Update-check client: built anew per check; 15 s for the whole request.
HttpClientSettings update_client_settings();
// Report client: built anew per report; 15 s for the whole request.
HttpClientSettings report_client_settings();

// The largest answers read whole, each far above what the vendor sends for it: the account's
// balance or an error about it (a few hundred bytes), and the release manifest (a version and
// an address). The problem report's answer is its status alone: no body is read.
inline constexpr std::uint64_t kMaxAccountAnswer = 64'000;
inline constexpr std::uint64_t kMaxReleaseManifest = 64'000;

}  // namespace gd
