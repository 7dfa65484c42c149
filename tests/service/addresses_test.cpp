// The vendor base address, the addresses of each request and the clients' production limits.
#include <gtest/gtest.h>

#include "service/vendor.h"
#include "support/test_support.h"

namespace gd {
namespace {

// An unset, empty or non-UTF-8 value gives the built-in address. Every trailing slash is trimmed,
// so "///" becomes an empty base. Whitespace is kept as given, and no other check is made.
TEST(VendorAddresses, BaseAddressFromTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    std::string base;
  };
  const Case cases[] = {
      {std::nullopt, "https://glimmerdeck.app"},
      {"", "https://glimmerdeck.app"},
      {"http://127.0.0.1:9/\xff", "https://glimmerdeck.app"},  // not UTF-8
      {"http://127.0.0.1:9", "http://127.0.0.1:9"},
      {"http://127.0.0.1:9///", "http://127.0.0.1:9"},
      {"http://h/api/", "http://h/api"},
      {"///", ""},
      {"  ", "  "},
      {" x/ ", " x/ "},
  };
  for (const auto& c : cases) {
    gdtest::EnvGuard env("GLIMMERDECK_API_URL", c.value);
    EXPECT_EQ(api_base(), c.base) << c.value.value_or("(unset)");
  }
}

// With the override set, the pack, account, keys and page addresses sit under it. The report,
// release and product-site addresses stay on the built-in host.
TEST(VendorAddresses, RequestsUnderTheBaseFollowTheOverrideAndTheBuiltInOnesDoNot) {
  gdtest::EnvGuard env("GLIMMERDECK_API_URL", "http://127.0.0.1:9/");
  EXPECT_EQ(pack_base_url(), "http://127.0.0.1:9/sfx");
  EXPECT_EQ(pack_manifest_url(), "http://127.0.0.1:9/sfx/manifest.json");
  EXPECT_EQ(pack_clip_url("boom-1.wav"), "http://127.0.0.1:9/sfx/boom-1.wav");
  EXPECT_EQ(account_url(), "http://127.0.0.1:9/api/account");
  EXPECT_EQ(keys_url(), "http://127.0.0.1:9/api/keys");
  EXPECT_EQ(connect_page_url(), "http://127.0.0.1:9/connect");
  EXPECT_EQ(plans_page_url(), "http://127.0.0.1:9/dashboard/settings");
  EXPECT_EQ(report_url(), "https://glimmerdeck.app/api/report");
  EXPECT_EQ(release_manifest_url(), "https://glimmerdeck.app/releases/latest.json");
  EXPECT_EQ(product_site_url(), "https://glimmerdeck.app");

  // Read afresh at every call.
  gdtest::EnvGuard later("GLIMMERDECK_API_URL", "http://other");
  // A second guard changes the variable, and the next call sees it, so nothing is cached from the
  // earlier call.
  EXPECT_EQ(pack_manifest_url(), "http://other/sfx/manifest.json");
}

// The seam moves only the addresses that ignore the override. api_base, which is built on the
// environment's value, and kVendorHost are left alone.
TEST(VendorAddresses, TheTestSeamReplacesOnlyTheBuiltInAddress) {
  gdtest::EnvGuard env("GLIMMERDECK_API_URL", std::nullopt);
  set_built_in_address_for_tests("http://127.0.0.1:7");
  EXPECT_EQ(report_url(), "http://127.0.0.1:7/api/report");
  EXPECT_EQ(release_manifest_url(), "http://127.0.0.1:7/releases/latest.json");
  EXPECT_EQ(product_site_url(), "http://127.0.0.1:7");
  // The base address and the host named in messages stay the built-in ones.
  EXPECT_EQ(api_base(), "https://glimmerdeck.app");
  EXPECT_STREQ(kVendorHost, "glimmerdeck.app");
  // std::nullopt clears the seam, so the built-in address is in force again for later tests.
  set_built_in_address_for_tests(std::nullopt);
  EXPECT_EQ(report_url(), "https://glimmerdeck.app/api/report");
}

// The limits each caller's client is built with outside the tests; zero is no limit, and no
// client trusts any certificates but the system's.
TEST(VendorAddresses, ProductionLimitsOfEachClient) {
  using std::chrono::seconds;
  // floor_bytes and floor_window default to zero, so the account, update and report rows leave
  // them out.
  struct Case {
    const char* client;
    HttpClientSettings settings;
    seconds whole, connect, head, body_gap;
    std::uint64_t floor_bytes = 0;
    seconds floor_window{0};
  };
  // The pack client has no whole-request limit (0), but it has connect, head and body-gap limits
  // plus a floor of 65,536 bytes per 60 seconds. The manifest client has the same limits plus a
  // 60-second whole limit.
  const Case cases[] = {
      {"account", account_client_settings(), seconds(20), seconds(0), seconds(0), seconds(0)},
      {"pack", pack_client_settings(), seconds(0), seconds(15), seconds(30), seconds(30), 65'536,
       seconds(60)},
      {"pack manifest", pack_manifest_client_settings(), seconds(60), seconds(15), seconds(30),
       seconds(30), 65'536, seconds(60)},
      {"update", update_client_settings(), seconds(15), seconds(0), seconds(0), seconds(0)},
      {"report", report_client_settings(), seconds(15), seconds(0), seconds(0), seconds(0)},
  };
  for (const auto& c : cases) {
    const HttpLimits& l = c.settings.limits;
    EXPECT_EQ(l.whole, c.whole) << c.client;
    EXPECT_EQ(l.connect, c.connect) << c.client;
    EXPECT_EQ(l.head, c.head) << c.client;
    EXPECT_EQ(l.body_gap, c.body_gap) << c.client;
    EXPECT_EQ(l.floor_bytes, c.floor_bytes) << c.client;
    EXPECT_EQ(l.floor_window, c.floor_window) << c.client;
    EXPECT_EQ(c.settings.ca_file, "") << c.client;
  }
}

}  // namespace
}  // namespace gd
