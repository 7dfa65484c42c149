// The account requests against a fake vendor service: the balance, connecting, disconnecting,
// and the account link's connection with its "account-changed" event.
#include <gtest/gtest.h>

// The tables name only the members of a scripted answer that matter to each case.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <sys/stat.h>

#include <future>
#include <sstream>

#include "app/account_links.h"
#include "service/account_requests.h"
#include "service/deep_links.h"
#include "service/vendor.h"
#include "service/vendor_test_support.h"
#include "shell/headless_shell.h"
#include "support/fake_vendor.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using gd::Json;

namespace {

// Each key is "gd_", 39 letters and four more characters, 46 in all. The connect table refuses 45
// and 47. The hint the status shows keeps the first seven and the last four characters, as in
// "gd_AAAA...a1-_".
const std::string kKeyA = "gd_" + std::string(39, 'A') + "a1-_";
const std::string kKeyB = "gd_" + std::string(39, 'B') + "b2-_";
const std::string kTooSlow =
    "glimmerdeck.app took too long to answer. Check your connection and try again.";
const std::string kUnreachable =
    "Could not reach glimmerdeck.app. Check your connection and try again.";
const std::string kUnreadable = "glimmerdeck.app sent an answer the app could not read.";
const std::string kKeyForm = "That does not look like a Glimmerdeck key. It starts with gd_.";
// The generic text for an error status whose body has no usable message.
std::string status_text(int status) {
  return "glimmerdeck.app answered with an error (" + std::to_string(status) +
         "). Try again in a moment.";
}

// The whole-request limit of the tests' account clients: the production 20 s is shortened so a
// service that never answers fails quickly, but left long enough that a sanitizer build on a
// busy machine still gets its answers in time.
constexpr std::chrono::milliseconds kWholeLimit(gdtest::kSanitized ? 6000 : 1500);

// Only the whole-request limit differs from the account client the app itself builds.
gd::HttpClient account_client(std::chrono::milliseconds whole) {
  gd::HttpClientSettings settings = gd::account_client_settings();
  settings.limits.whole = whole;  // the production 20 s, shortened for the tests
  return *gd::HttpClient::create(settings);
}

// Members are built in declaration order. The fake service exists before its address goes into the
// environment, and the file path exists before the service that keeps it. The service starts with
// no account in memory.
struct AccountFixture : ::testing::Test {
  gdtest::FakeVendor vendor;
  gdtest::EnvGuard api{"GLIMMERDECK_API_URL", vendor.url() + "/"};
  gdtest::TempDir dir;
  fs::path file = dir / "account.json";
  gd::AccountService account{file, account_client(kWholeLimit), std::nullopt};

  // Stores the key and e-mail without asking the vendor; store answers 0 on success.
  void connect_directly(const std::string& key, std::optional<std::string> email = std::nullopt) {
    ASSERT_EQ(account.store({key, std::move(email)}), 0);
  }
  // Flattens a result into "ok <compact JSON>" or "err <text>", so that each row compares one
  // string.
  static std::string outcome(const gd::Result<Json>& r) {
    return r ? "ok " + gd::dump_compact(*r) : "err " + r.error();
  }
};

// Each row scripts the vendor's answer to GET /api/account and gives the expected outcome and
// whether the account is still connected. Members missing from the answer come back as defaults,
// and doubles are written with a decimal point (10 becomes 10.0). A value of the wrong type, a
// repeated member, trailing data or a non-object is unreadable. Any 2xx counts as success. A 401
// reports the vendor's text message, or the status text if there is none, and it is the only
// status that drops the account.
TEST_F(AccountFixture, UsageTable) {
  const std::string kDefaults =
      R"(ok {"plan":"","planName":"","periodEnd":null,"voiceUsd":0.0,"voicePlanUsd":0.0})";
  const std::string kTooLarge =
      "glimmerdeck.app sent an answer larger than 64 kB, which the app did not read.";
  // An empty record of `size` bytes: white space after the object.
  auto padded = [](std::size_t size) {
    // "{}" followed by spaces up to exactly `size` bytes, so the limit can be tested at 64,000 and
    // 64,001 bytes.
    std::string body = "{}";
    body.resize(size, ' ');
    return body;
  };
  struct Case {
    const char* what;
    gdtest::FakeAnswer answer;
    std::string expect;
    bool still_connected;
  } cases[] = {
      {"full record",
       {.body =
            R"({"plan":"pro","planName":"Pro","periodEnd":"2025-07-01T00:00:00Z","voiceUsd":4.25,"voicePlanUsd":10})"},
       R"(ok {"plan":"pro","planName":"Pro","periodEnd":"2025-07-01T00:00:00Z","voiceUsd":4.25,"voicePlanUsd":10.0})",
       true},
      {"empty object: defaults",
       {.body = " {}\n"},
       R"(ok {"plan":"","planName":"","periodEnd":null,"voiceUsd":0.0,"voicePlanUsd":0.0})",
       true},
      {"extra member ignored",
       {.body = R"({"planName":"Free","seats":[1,2],"periodEnd":null})"},
       R"(ok {"plan":"","planName":"Free","periodEnd":null,"voiceUsd":0.0,"voicePlanUsd":0.0})",
       true},
      {"number as text", {.body = R"({"voiceUsd":"1"})"}, "err " + kUnreadable, true},
      {"periodEnd a number", {.body = R"({"periodEnd":5})"}, "err " + kUnreadable, true},
      {"member twice", {.body = R"({"plan":"a","plan":"b"})"}, "err " + kUnreadable, true},
      {"trailing data", {.body = R"({} {})"}, "err " + kUnreadable, true},
      {"not an object", {.body = R"([])"}, "err " + kUnreadable, true},
      {"201 counts as success",
       {.status = 201, .body = "{}"},
       R"(ok {"plan":"","planName":"","periodEnd":null,"voiceUsd":0.0,"voicePlanUsd":0.0})",
       true},
      {"401 with a message",
       {.status = 401, .body = R"({"error":{"message":"This key was revoked."}})"},
       "err This key was revoked.",
       false},
      {"401 without a message",
       {.status = 401, .body = "Unauthorized"},
       "err " + status_text(401),
       false},
      {"500 with a number as message",
       {.status = 500, .body = R"({"error":{"message":5}})"},
       "err " + status_text(500),
       true},
      {"503 with a page",
       {.status = 503, .body = "<html>down</html>"},
       "err " + status_text(503),
       true},
      {"an empty message", {.status = 402, .body = R"({"error":{"message":""}})"}, "err ", true},
      {"2xx head, then the body stalls",
       {.body = R"({"plan":"pro"})", .stall_after = 3},
       "err " + kUnreadable,
       true},
      {"error head, then the body stalls",
       {.status = 500, .body = R"({"error":{"message":"x"}})", .stall_after = 3},
       "err " + status_text(500),
       true},
      {"no head within the limit", {.body = "{}", .hold_head = true}, "err " + kTooSlow, true},
      // Up to 64 kB is read; past that the answer is not, however it is sent.
      {"64 kB", {.body = padded(64'000)}, kDefaults, true},
      {"past 64 kB", {.body = padded(64'001)}, "err " + kTooLarge, true},
      {"past 64 kB, chunked", {.body = padded(64'001), .chunked = true}, "err " + kTooLarge, true},
      {"past 64 kB, unsized", {.body = padded(64'001), .unsized = true}, "err " + kTooLarge, true},
      {"endless", {.body = padded(10'000), .endless = true}, "err " + kTooLarge, true},
      {"endless, unsized",
       {.body = padded(10'000), .unsized = true, .endless = true},
       "err " + kTooLarge,
       true},
      {"401 past 64 kB", {.status = 401, .body = padded(64'001)}, "err " + status_text(401), false},
  };
  // Every pass reconnects key A, because the 401 rows remove it. The scripted answer is replaced
  // each time, and the request count taken before the call proves that each call sends exactly one
  // authorized GET.
  for (auto& c : cases) {
    connect_directly(kKeyA);
    vendor.clear_answers();
    vendor.answer("GET", "/api/account", c.answer);
    const size_t before = vendor.requests().size();
    EXPECT_EQ(outcome(gd::account_usage(account)), c.expect) << c.what;
    EXPECT_EQ(account.stored().has_value(), c.still_connected) << c.what;
    EXPECT_EQ(fs::exists(file), c.still_connected) << c.what;
    auto requests = vendor.requests();
    ASSERT_EQ(requests.size(), before + 1) << c.what;
    EXPECT_EQ(requests.back().method, "GET");
    EXPECT_EQ(requests.back().path, "/api/account");
    EXPECT_EQ(requests.back().header("authorization"), "Bearer " + kKeyA);
  }
  // Stalled answers were ended by the client's limit; release() would end every later stall.
  vendor.release();
}

// With no account stored, the call fails before any request is sent. The second half changes the
// address after the service was built, so the address is read at request time. A failure to reach
// the service keeps the account.
TEST_F(AccountFixture, UsageWithoutAnAccountOrAService) {
  EXPECT_EQ(outcome(gd::account_usage(account)), "err Connect your Glimmerdeck account first.");
  EXPECT_TRUE(vendor.requests().empty());
  connect_directly(kKeyA);
  gdtest::EnvGuard down("GLIMMERDECK_API_URL", gdtest::closed_address());
  EXPECT_EQ(outcome(gd::account_usage(account)), "err " + kUnreachable);
  EXPECT_TRUE(account.stored());
}

// The 30 s client keeps the held 401 alive until release(). Key B is stored while that answer is
// pending, and the late 401 for key A only reports its message: B stays both in memory and on
// disk.
TEST_F(AccountFixture, A401ForAnOlderKeyKeepsTheAccountConnectedSince) {
  connect_directly(kKeyA);
  vendor.answer("GET", "/api/account",
                {.status = 401, .body = R"({"error":{"message":"revoked"}})", .hold_head = true});
  gd::AccountService slow{file, account_client(std::chrono::seconds(30)), account.stored()};
  auto usage = std::async(std::launch::async, [&] { return gd::account_usage(slow); });
  vendor.wait_for_stall();
  // Another account is connected while the answer for the old key is on its way.
  ASSERT_EQ(slow.store({kKeyB, std::nullopt}), 0);
  vendor.release();
  EXPECT_EQ(outcome(usage.get()), "err revoked");
  EXPECT_EQ(gd::stored_api_key(slow), kKeyB);
  EXPECT_EQ(gd::load_stored_account(file)->apiKey, kKeyB);
}

// Every row verifies with the same empty record. Surrounding white space, Unicode spaces included,
// is trimmed from the key. A non-blank e-mail is kept exactly, spaces and all, while a blank one
// becomes null. A key of the wrong form is refused before any request.
TEST_F(AccountFixture, ConnectTable) {
  vendor.answer("GET", "/api/account", {.body = "{}"});
  struct Case {
    const char* what;
    std::string key;
    std::optional<std::string> email;
    std::string expect;
    // Empty when the key is refused locally, so no request should reach the vendor.
    std::optional<std::string> sent;  // the key verified with the vendor, if any
  } cases[] = {
      {"Unicode white space around", "\u00A0\n " + kKeyA + "\t\u2003", "  a@b.c ",
       R"(ok {"connected":true,"email":"  a@b.c ","keyHint":"gd_AAAA...a1-_"})", kKeyA},
      {"blank e-mail", kKeyB, " \t",
       R"(ok {"connected":true,"email":null,"keyHint":"gd_BBBB...b2-_"})", kKeyB},
      {"45 characters", kKeyA.substr(1), std::nullopt, "err " + kKeyForm, std::nullopt},
      {"47 characters", kKeyA + "x", std::nullopt, "err " + kKeyForm, std::nullopt},
      {"a space inside", kKeyA.substr(0, 20) + " " + kKeyA.substr(21), std::nullopt,
       "err " + kKeyForm, std::nullopt},
      {"another prefix", "xy_" + kKeyA.substr(3), std::nullopt, "err " + kKeyForm, std::nullopt},
      {"empty", "", std::nullopt, "err " + kKeyForm, std::nullopt},
  };
  for (const auto& c : cases) {
    const size_t before = vendor.requests().size();
    EXPECT_EQ(outcome(gd::connect_account(account, c.key, c.email)), c.expect) << c.what;
    auto requests = vendor.requests();
    if (c.sent) {
      ASSERT_EQ(requests.size(), before + 1) << c.what;
      EXPECT_EQ(requests.back().header("authorization"), "Bearer " + *c.sent) << c.what;
      auto stored = gd::load_stored_account(file);
      ASSERT_TRUE(stored) << c.what;
      EXPECT_EQ(stored->apiKey, *c.sent);
    } else {
      EXPECT_EQ(requests.size(), before) << c.what << ": no request";
    }
  }
  // After the table, the file holds the last good connection (key B, null e-mail) in two-space
  // JSON that only its owner can read or write.
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(gdtest::read_text(file), "{\n  \"apiKey\": \"" + kKeyB + "\",\n  \"email\": null\n}");
}

// A key the vendor refuses leaves the earlier account and its e-mail in place, both in memory and
// on disk.
TEST_F(AccountFixture, ARefusedKeyKeepsTheConnectedAccount) {
  connect_directly(kKeyA, "a@b.c");
  vendor.answer("GET", "/api/account",
                {.status = 401, .body = R"({"error":{"message":"Unknown key."}})"});
  EXPECT_EQ(outcome(gd::connect_account(account, kKeyB, std::nullopt)), "err Unknown key.");
  EXPECT_EQ(gd::dump_compact(account.state()),
            R"({"connected":true,"email":"a@b.c","keyHint":"gd_AAAA...a1-_"})");
  EXPECT_EQ(gd::load_stored_account(file)->apiKey, kKeyA);
}

// A directory where the file should be makes the save fail with the system's text, and the account
// is not kept in memory either.
TEST_F(AccountFixture, AFolderInThePlaceOfTheFile) {
  vendor.answer("GET", "/api/account", {.body = "{}"});
  fs::create_directory(file);
  EXPECT_EQ(outcome(gd::connect_account(account, kKeyA, std::nullopt)),
            "err Could not save the account: Is a directory");
  EXPECT_FALSE(account.stored());
}

// Disconnecting with no account sends nothing. With one, it sends an authorized DELETE /api/keys
// and removes the file. If the vendor never answers, the reply is the same disconnected status
// once the client's limit has passed.
TEST_F(AccountFixture, Disconnect) {
  vendor.answer("DELETE", "/api/keys", {.status = 204});
  const std::string disconnected = R"({"connected":false,"email":null,"keyHint":null})";
  // Not connected: nothing is sent.
  EXPECT_EQ(gd::dump_compact(gd::account_disconnect(account)), disconnected);
  EXPECT_TRUE(vendor.requests().empty());

  connect_directly(kKeyA);
  EXPECT_EQ(gd::dump_compact(gd::account_disconnect(account)), disconnected);
  auto requests = vendor.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "DELETE");
  EXPECT_EQ(requests[0].path, "/api/keys");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer " + kKeyA);
  EXPECT_FALSE(fs::exists(file));

  // The service does not answer: the account is forgotten once the limit has passed.
  connect_directly(kKeyB);
  vendor.answer("DELETE", "/api/keys", {.status = 204, .hold_head = true});
  EXPECT_EQ(gd::dump_compact(gd::account_disconnect(account)), disconnected);
  EXPECT_FALSE(fs::exists(file));
  vendor.release();
}

// A disconnect waits for the vendor's answer to its DELETE (up to the client's limit); a sign-in
// that finishes during that wait must survive it, while a reconnection of the very key being
// deleted does not.
TEST_F(AccountFixture, ASignInDuringTheDisconnectsWaitStays) {
  const std::string account_b = R"({"connected":true,"email":null,"keyHint":"gd_BBBB...b2-_"})";
  const std::string disconnected = R"({"connected":false,"email":null,"keyHint":null})";
  struct Case {
    const char* what;
    std::optional<std::string> connect_meanwhile;
    std::string reply;
    std::optional<std::string> stored_after;
  } cases[] = {
      {"another account connects", kKeyB, account_b, kKeyB},
      {"the key being removed connects again", kKeyA, disconnected, std::nullopt},
      {"nothing happens", std::nullopt, disconnected, std::nullopt},
  };
  // Each connection made while the DELETE is held is first verified with this GET.
  vendor.answer("GET", "/api/account", {.body = "{}"});
  vendor.answer("DELETE", "/api/keys", {.status = 204, .hold_head = true});
  // Counts the stalls so far, so that each case waits for its own held DELETE and not for one left
  // from an earlier case.
  int stalls = 0;
  for (const auto& c : cases) {
    // Called before each case, because the previous case ended with release().
    vendor.hold_again();
    connect_directly(kKeyA);
    const size_t sent_before = vendor.requests().size();
    auto disconnecting = std::async(
        std::launch::async, [&] { return gd::dump_compact(gd::account_disconnect(account)); });
    vendor.wait_for_stall(++stalls);  // the DELETE waits for its answer
    if (c.connect_meanwhile) {
      ASSERT_TRUE(gd::connect_account(account, *c.connect_meanwhile, std::nullopt)) << c.what;
    }
    vendor.release();
    EXPECT_EQ(disconnecting.get(), c.reply) << c.what;
    const auto stored = account.stored();
    // The key left in memory and the key left on disk must both match the row, or both be absent.
    EXPECT_EQ(stored ? std::optional(stored->apiKey) : std::nullopt, c.stored_after) << c.what;
    const auto on_disk = gd::load_stored_account(file);
    EXPECT_EQ(on_disk ? std::optional(on_disk->apiKey) : std::nullopt, c.stored_after) << c.what;
    const auto requests = vendor.requests();
    ASSERT_GT(requests.size(), sent_before);
    // The first request after the count is always the DELETE for key A; a connection made
    // meanwhile only sends its GET after it.
    EXPECT_EQ(requests[sent_before].method + " " +
                  requests[sent_before].header("authorization").value_or("-"),
              "DELETE Bearer " + kKeyA)
        << c.what;
  }
}

// The account link's connection task, with the real connection and the event the page gets.
struct LinkConnectFixture : AccountFixture {
  std::ostringstream out;
  gd::HeadlessShell shell{out};
  gd::Runtime runtime;
  gd::App app{shell, runtime};
  // Replaces the app's account service with one on the fixture's file and test client. The
  // confirmation question is answered yes, so a link goes on to connect.
  void SetUp() override {
    app.account =
        std::make_unique<gd::AccountService>(file, account_client(kWholeLimit), std::nullopt);
    shell.set_question_answer(true);
  }
  // Clears the captured shell output, handles the link and waits until the runtime is idle. The
  // background connection and its event are then in the output before it is read.
  std::string handle(const std::string& url) {
    out.str("");
    gd::handle_deep_links(app, {url});
    runtime.wait_idle();
    return out.str();
  }
};

// The output shows the window, asks the question with the decoded e-mail and the key hint, and
// then emits the new status.
TEST_F(LinkConnectFixture, ConnectsAndTellsThePage) {
  vendor.answer("GET", "/api/account", {.body = "{}"});
  EXPECT_EQ(
      handle("glimmerdeck://auth?apiKey=" + kKeyA + "&email=a%40b.c"),
      R"({"shell":"show_main_window"})"
      "\n"
      R"({"shell":"question","text":"Connect the Glimmerdeck account a@b.c (key gd_AAAA...a1-_)?","answer":"Connect"})"
      "\n"
      R"({"emit":"account-changed","payload":{"error":null,"status":{"connected":true,"email":"a@b.c","keyHint":"gd_AAAA...a1-_"}}})"
      "\n");
  EXPECT_EQ(gd::load_stored_account(file)->email, "a@b.c");

  // A key percent-escaped and with spaces around is decoded and trimmed; it replaces the
  // account connected before, e-mail address included.
  std::string escaped = kKeyB;
  // Escapes the key's only hyphen. The link also adds "+" before the key and "%20" after it, both
  // of which decode to spaces that are then trimmed.
  escaped.replace(escaped.find('-'), 1, "%2D");
  EXPECT_NE(
      handle("glimmerdeck://auth?apiKey=+" + escaped + "%20")
          .find(
              R"("payload":{"error":null,"status":{"connected":true,"email":null,"keyHint":"gd_BBBB...b2-_"}})"),
      std::string::npos);
  EXPECT_EQ(vendor.requests().back().header("authorization"), "Bearer " + kKeyB);
}

// An empty key shows the window without asking anything. The event carries the key-form error with
// the status of the account still connected. A key the vendor refuses later reports its message
// with that same unchanged status.
TEST_F(LinkConnectFixture, AFailedConnectionReportsTheUnchangedStatus) {
  ASSERT_EQ(app.account->store({kKeyA, std::nullopt}), 0);
  EXPECT_EQ(handle("glimmerdeck://auth?apiKey="),
            R"({"shell":"show_main_window"})"
            "\n"
            R"({"emit":"account-changed","payload":{"error":")" +
                kKeyForm +
                R"(","status":{"connected":true,"email":null,"keyHint":"gd_AAAA...a1-_"}}})"
                "\n");
  vendor.answer("GET", "/api/account",
                {.status = 401, .body = R"({"error":{"message":"Unknown key."}})"});
  EXPECT_NE(
      handle("glimmerdeck://auth?apiKey=" + kKeyB)
          .find(
              R"("payload":{"error":"Unknown key.","status":{"connected":true,"email":null,"keyHint":"gd_AAAA...a1-_"}})"),
      std::string::npos);
  EXPECT_EQ(gd::stored_api_key(*app.account), kKeyA);
}

}  // namespace
