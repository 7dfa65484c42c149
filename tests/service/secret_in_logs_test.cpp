// The vendor key is a secret: it goes to account.json and to the vendor in the authorization
// header, and nowhere else. Logged links show it by its hint; the headless application's
// output and standard error never hold it whole.
#include <gtest/gtest.h>

// Scripted answers name only the members that matter.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <set>

#include "service/deep_links.h"
#include "support/fake_vendor.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string kKeyA = "gd_" + std::string(39, 'A') + "a1-_";
const std::string kKeyB = "gd_" + std::string(39, 'B') + "b2-_";
const std::string kKeyC = "gd_" + std::string(39, 'C') + "c3-_";

TEST(SecretInLogs, LinksAreLoggedWithTheKeyHidden) {
  struct Case {
    std::string link, logged;
  } cases[] = {
      {"glimmerdeck://auth?apiKey=" + kKeyA + "&email=a%40b.c",
       "glimmerdeck://auth?apiKey=gd_AAAA...a1-_&email=a%40b.c"},
      // Escaped, spaced or '+'-joined forms of the key are keys all the same.
      {"glimmerdeck://auth?apiKey=gd%5F" + kKeyA.substr(3),
       "glimmerdeck://auth?apiKey=gd_AAAA...a1-_"},
      {"glimmerdeck://auth?apiKey=%20" + kKeyA + "+", "glimmerdeck://auth?apiKey=gd_AAAA...a1-_"},
      {"glimmerdeck://auth?api%4Bey=" + kKeyA, "glimmerdeck://auth?api%4Bey=gd_AAAA...a1-_"},
      // Every apiKey pair, not only the one that counts.
      {"glimmerdeck://auth?apiKey=" + kKeyA + "&x=1&apiKey=" + kKeyB,
       "glimmerdeck://auth?apiKey=gd_AAAA...a1-_&x=1&apiKey=gd_BBBB...b2-_"},
      // A value that is no key shows nothing of itself.
      {"glimmerdeck://auth?apiKey=secret-but-not-a-key", "glimmerdeck://auth?apiKey=gd_..."},
      {"glimmerdeck://auth?apiKey=%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9",
       "glimmerdeck://auth?apiKey=gd_..."},
      {"glimmerdeck://auth?apiKey", "glimmerdeck://auth?apiKey=gd_..."},
      // Links without a key, and what is not a link.
      {"GLIMMERDECK://auth?email=a%40b.c&&x#frag", "glimmerdeck://auth?email=a%40b.c&&x#frag"},
      {"glimmerdeck://other", "glimmerdeck://other"},
      {"not a link " + kKeyA, "(not a URL)"},
  };
  for (const auto& c : cases) EXPECT_EQ(gd::deep_link_for_log(c.link), c.logged) << c.link;
}

// Every way a key enters the headless application: a launch link, a connect by hand (with
// spaces around it), the balance, a refusal that forgets it, a disconnect.
TEST(SecretInLogs, TheDriversOutputAndStandardErrorNeverHoldAKey) {
  gdtest::TempDir tmp;
  gdtest::FakeVendor vendor;
  vendor.answer("GET", "/api/account", {.body = R"({"plan":"pro"})"});
  vendor.answer("DELETE", "/api/keys", {.status = 204});
  const fs::path stderr_file = tmp / "stderr.txt";
  std::vector<std::string> lines;
  {
    gdtest::DriverSession s(
        {{"HOME", (tmp / "home").string()},
         {"XDG_DATA_HOME", (tmp / "xdg").string()},
         {"GLIMMERDECK_API_URL", vendor.url()}},
        {"--question-answer", "Connect", "--launch-url", "glimmerdeck://auth?apiKey=" + kKeyB},
        stderr_file);
    s.send(1, "account_connect", {{"key", "  " + kKeyA + "\n"}});
    EXPECT_TRUE(s.reply(1).contains("ok"));
    s.send(2, "account_usage");
    EXPECT_TRUE(s.reply(2).contains("ok"));
    vendor.answer("GET", "/api/account",
                  {.status = 401, .body = R"({"error":{"message":"Key revoked."}})"});
    s.send(3, "account_usage");
    EXPECT_EQ(s.reply(3)["err"], "Key revoked.");
    s.send(4, "account_connect", {{"key", kKeyC}});
    EXPECT_EQ(s.reply(4)["err"], "Key revoked.");
    s.send(5, "account_connect", {{"key", kKeyC + "x"}});
    EXPECT_TRUE(s.reply(5).contains("err"));
    vendor.answer("GET", "/api/account", {.body = "{}"});
    s.send(6, "account_connect", {{"key", kKeyC}});
    EXPECT_TRUE(s.reply(6).contains("ok"));
    s.send(7, "account_disconnect");
    EXPECT_TRUE(s.reply(7).contains("ok"));
    EXPECT_EQ(s.finish(), 0);
    lines = s.lines();
  }
  // The launch link's connection ran: the vendor saw every key, as it must.
  std::set<std::string> sent;
  for (const auto& r : vendor.requests()) sent.insert(r.header("authorization").value_or(""));
  for (const auto& key : {kKeyA, kKeyB, kKeyC}) EXPECT_TRUE(sent.count("Bearer " + key)) << key;

  const std::string err = gdtest::read_text(stderr_file);
  for (const auto& key : {kKeyA, kKeyB, kKeyC}) {
    for (const auto& line : lines) EXPECT_EQ(line.find(key), std::string::npos) << line;
    EXPECT_EQ(err.find(key), std::string::npos) << err;
    // Not even most of it: the hint's 7 + 4 characters are all that may show.
    EXPECT_EQ(err.find(key.substr(3, 20)), std::string::npos) << err;
  }
}

}  // namespace
