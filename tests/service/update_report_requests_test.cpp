// The update check and the problem report against a fake vendor service in the place of the
// built-in address, with GLIMMERDECK_API_URL pointing elsewhere: neither follows it.
#include <gtest/gtest.h>

// The tables name only the members of a scripted answer that matter to each case.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "service/report.h"
#include "service/updates.h"
#include "service/vendor.h"
#include "service/vendor_test_support.h"
#include "support/fake_vendor.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Each test here gets two fake services: the built-in address is pointed at `vendor`, and
// GLIMMERDECK_API_URL at `elsewhere`. TearDown expects `elsewhere` to have heard nothing, so every
// test in the fixture also proves the variable is ignored.
struct BuiltInFixture : ::testing::Test {
  gdtest::FakeVendor vendor;
  gdtest::FakeVendor elsewhere;  // where GLIMMERDECK_API_URL points; must hear nothing
  // Members are built in declaration order, so `elsewhere` exists and has its url() before this
  // guard sets the variable to it.
  gdtest::EnvGuard api{"GLIMMERDECK_API_URL", elsewhere.url()};
  void SetUp() override { gd::set_built_in_address_for_tests(vendor.url()); }
  void TearDown() override {
    // The override is cleared after each test, so later tests outside the fixture
    // (UnreachableService sets its own) start from the normal address.
    gd::set_built_in_address_for_tests(std::nullopt);
    EXPECT_TRUE(elsewhere.requests().empty());
  }
};

// One fake answers every row in turn. Each result is flattened to "ok <compact json>" or "err
// <message>", so a single expected string covers both outcomes.
TEST_F(BuiltInFixture, UpdateCheckTable) {
  const std::string unreachable = "Could not reach glimmerdeck.app to check for updates.";
  const std::string unreadable = "The update information from glimmerdeck.app could not be read.";
  const std::string too_large =
      "The update information from glimmerdeck.app is larger than 64 kB, so it was not read.";
  // A manifest of `size` bytes: white space after the object.
  auto padded = [](std::size_t size) {
    std::string body = R"({"version":"9.0"})";
    body.resize(size, ' ');
    return body;
  };
  // Reading the rows: a manifest without a url replies with the vendor address; a same-version
  // manifest gives available false; 404 and 503 both count as unreachable even with a body;
  // non-JSON, a non-string url or a cut answer are unreadable.
  struct Case {
    gdtest::FakeAnswer answer;
    std::string expect;
  } cases[] = {
      {{.body = R"({"version":"v5.0.7","url":"https://example.com/get"})"},
       R"(ok {"current":")" GD_VERSION
       R"(","latest":"v5.0.7","available":true,"url":"https://example.com/get"})"},
      {{.body = R"({"version":")" GD_VERSION R"("})"},
       R"(ok {"current":")" GD_VERSION R"(","latest":")" GD_VERSION
       R"(","available":false,"url":")" +
           vendor.url() + R"("})"},
      {{.status = 404}, "err " + unreachable},
      {{.status = 503, .body = R"({"version":"9"})"}, "err " + unreachable},
      {{.body = "<!doctype html><p>Hello"}, "err " + unreadable},
      {{.body = R"({"version":"5.1","url":7})"}, "err " + unreadable},
      {{.body = R"({"version":"5.1"})", .cut_after = 5}, "err " + unreadable},
      // Up to 64 kB is read; past that the answer is not, however it is sent.
      {{.body = padded(64'000)},
       R"(ok {"current":")" GD_VERSION R"(","latest":"9.0","available":true,"url":")" +
           vendor.url() + R"("})"},
      {{.body = padded(64'001)}, "err " + too_large},
      {{.body = padded(64'001), .chunked = true}, "err " + too_large},
      {{.body = padded(64'001), .unsized = true}, "err " + too_large},
      {{.body = padded(10'000), .endless = true}, "err " + too_large},
      {{.body = padded(10'000), .unsized = true, .endless = true}, "err " + too_large},
  };
  for (const auto& c : cases) {
    // The manifest answer is scripted for this row before the check runs.
    vendor.answer("GET", "/releases/latest.json", c.answer);
    auto r = gd::check_for_update();
    EXPECT_EQ(r ? "ok " + gd::dump_compact(*r) : "err " + r.error(), c.expect);
    // This is an ASSERT so that back() is never called on an empty list. Every row, failing ones
    // included, must have sent a GET for the manifest path.
    ASSERT_FALSE(vendor.requests().empty());
    EXPECT_EQ(vendor.requests().back().path, "/releases/latest.json");
    EXPECT_EQ(vendor.requests().back().method, "GET");
  }
}

// The release manifest served from a download host behind a redirect.
TEST_F(BuiltInFixture, UpdateCheckFollowsARedirectToAnotherHost) {
  // A second fake stands for the download host that the 301 Location points to.
  gdtest::FakeVendor downloads;
  vendor.answer("GET", "/releases/latest.json",
                {.status = 301, .headers = {{"Location", downloads.url() + "/dl/latest.json"}}});
  downloads.answer("GET", "/dl/latest.json", {.body = R"({"version":"9.0.0"})"});
  auto r = gd::check_for_update();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["latest"], "9.0.0");
  // Exactly one request reached the download host: the redirect was followed once and the manifest
  // fetched once.
  EXPECT_EQ(downloads.paths(), std::vector<std::string>{"/dl/latest.json"});
}

// Rows with status 200, 201 and 202 are ok whatever body they send. Any other status becomes an
// error quoting the code and its reason phrase; 599 has no known phrase.
TEST_F(BuiltInFixture, ReportStatusTable) {
  struct Case {
    gdtest::FakeAnswer answer;
    std::string expect;
  } cases[] = {
      {{.status = 202, .body = "slow thanks", .stall_after = 2}, "ok"},
      {{.status = 200}, "ok"},
      {{.status = 201, .body = "thanks"}, "ok"},
      {{.status = 404}, "err The report was not accepted (404 Not Found)."},
      {{.status = 422}, "err The report was not accepted (422 Unprocessable Entity)."},
      {{.status = 500}, "err The report was not accepted (500 Internal Server Error)."},
      {{.status = 599}, "err The report was not accepted (599 <unknown status code>)."},
  };
  // The report text is sent as given: each request's body must equal it byte for byte, with
  // content-type application/json.
  const std::string body =
      R"({"error":"x","appVersion":")" GD_VERSION R"(","os":"Linux","arch":"x86_64"})";
  for (const auto& c : cases) {
    vendor.answer("POST", "/api/report", c.answer);
    auto r = gd::send_problem_report(body);
    EXPECT_EQ(r ? "ok" : "err " + r.error(), c.expect);
    // Taken by value from back(). No emptiness check is made here, unlike the update table.
    auto last = vendor.requests().back();
    EXPECT_EQ(last.path, "/api/report");
    EXPECT_EQ(last.body, body);
    EXPECT_EQ(last.header("content-type"), "application/json");
  }
  vendor.release();
}

// This test is outside the fixture, so it sets and clears the override itself, before its
// expectations. The two calls fail with different messages for the same unreachable address.
TEST(BuiltInAddress, UnreachableService) {
  // Nothing listens on this loopback port: it was bound and then closed.
  gd::set_built_in_address_for_tests(gdtest::closed_address());
  auto update = gd::check_for_update();
  auto report = gd::send_problem_report("{}");
  gd::set_built_in_address_for_tests(std::nullopt);
  EXPECT_EQ(update.ok() ? "ok" : update.error(),
            "Could not reach glimmerdeck.app to check for updates.");
  EXPECT_EQ(report.ok() ? "ok" : report.error(),
            "Could not reach glimmerdeck.app. Check your internet connection.");
}

}  // namespace
