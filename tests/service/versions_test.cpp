// Version texts and the release manifest: how update_check decides that a release is newer.
#include <gtest/gtest.h>

#include "service/updates.h"
#include "service/vendor.h"

namespace {

using Parts = std::vector<std::uint64_t>;

// Reading the rows: leading lowercase 'v's are dropped but 'V' is not; a part stops at its first
// non-digit, so "5. 1" gives {5,0}; an empty part is 0; surrounding spaces and any "-" or "+"
// suffix are dropped; a value past 18446744073709551615 gives {0}.
TEST(Versions, ParseTable) {
  struct Case {
    const char* text;
    Parts expect;
  } cases[] = {
      {"5.0.6", {5, 0, 6}},
      {"v5.0.7", {5, 0, 7}},
      {"vv5.1", {5, 1}},
      {"V5.1", {0, 1}},
      {"5. 1", {5, 0}},
      {" 5.0.6-rc.1 ", {5, 0, 6}},
      {"5.1.0+7", {5, 1, 0}},
      {"5.x", {5, 0}},
      {"abc", {0}},
      {"", {0}},
      {"5..6.", {5, 0, 6, 0}},
      {"18446744073709551615", {18446744073709551615ull}},
      {"18446744073709551616", {0}},
      {"+5", {0}},
  };
  for (const auto& c : cases) EXPECT_EQ(gd::parse_version(c.text), c.expect) << c.text;
}

TEST(Versions, NewerTable) {
  struct Case {
    const char* latest;
    const char* current;
    bool newer;
  } cases[] = {
      {"5.0.6", "5.0.6", false},      {"5.0.6.0", "5.0.6", false}, {"v5.0.6", "5.0.6", false},
      {"5.0.6-rc.1", "5.0.6", false}, {"v5.0.7", "5.0.6", true},   {"5.0.10", "5.0.9", true},
      {"5.0.9", "5.0.10", false},     {"5.x", "5.0", false},       {"abc", "5.0.6", false},
      {"", "0.0.1", false},           {"6", "5.99.99", true},      {"5.0.6.1", "5.0.6", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gd::version_newer(gd::parse_version(c.latest), gd::parse_version(c.current)), c.newer)
        << c.latest << " vs " << c.current;
}

// Only a JSON object with a string version, no repeated key and nothing after it but white space
// is read, and other keys such as notes are ignored. A null or absent url becomes the built-in
// site; an empty string is kept as is.
TEST(UpdateCheck, ManifestTable) {
  const std::string site = gd::kVendorBuiltInAddress;
  struct Case {
    std::string body;
    std::string reply;  // empty: unreadable
  } cases[] = {
      {R"({"version":"5.0.6"})",
       R"({"current":"5.0.6","latest":"5.0.6","available":false,"url":")" + site + R"("})"},
      {" {\"version\":\"v5.0.7\",\"url\":null,\"notes\":[1]}\n",
       R"({"current":"5.0.6","latest":"v5.0.7","available":true,"url":")" + site + R"("})"},
      {R"({"version":"5.1","url":""})",
       R"({"current":"5.0.6","latest":"5.1","available":true,"url":""})"},
      {R"({"version":"5.1","url":"http://example.com/dl"})",
       R"({"current":"5.0.6","latest":"5.1","available":true,"url":"http://example.com/dl"})"},
      {R"({"version":"5.1","url":5})", ""},
      {R"({"version":5})", ""},
      {R"({"url":"https://x"})", ""},
      {R"({"version":"5.1"} x)", ""},
      {R"({"version":"5.1","version":"5.2"})", ""},
      {"<html>", ""},
      {"", ""},
      {R"(["5.1"])", ""},
  };
  for (const auto& c : cases) {
    auto latest = gd::read_latest_release(c.body);
    ASSERT_EQ(latest.has_value(), !c.reply.empty()) << c.body;
    if (latest) {
      EXPECT_EQ(gd::dump_compact(gd::update_info("5.0.6", *latest)), c.reply) << c.body;
    }
  }
}

TEST(UpdateOpen, AddressTable) {
  const std::string site = gd::kVendorBuiltInAddress;
  struct Case {
    std::optional<std::string> url;
    std::string opens;
  } cases[] = {
      {"https://example.com/dl", "https://example.com/dl"},
      {"http://example.com/dl", site},
      {"HTTPS://example.com/dl", site},
      {"", site},
      {"https:/x", site},
      {std::nullopt, site},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gd::update_open_address(c.url), c.opens) << c.url.value_or("null");
}

}  // namespace
