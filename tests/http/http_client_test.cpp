// The HTTP client against the fake vendor on 127.0.0.1: streamed bodies, the outcomes it tells
// apart, its own time limits, the cancel hook, TLS verification and use from several threads.
#include "http/http_client.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/fake_vendor.h"
#include "support/test_support.h"

namespace gd {
namespace {

using namespace std::chrono_literals;
using gdtest::FakeAnswer;
using gdtest::FakeVendor;
namespace fs = std::filesystem;

std::string bytes_of(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return s;
}

// A cap far above any body these tests send, for the requests that are not about caps.
constexpr std::uint64_t kAnyBody = 1'000'000'000;

HttpClient client_with(HttpLimits limits, std::string ca_file = {}) {
  auto made = HttpClient::create({limits, std::move(ca_file)});
  EXPECT_TRUE(made) << made.error();
  return *made;
}

TEST(HttpClient, StreamsTheBodyPieceByPieceAndSendsTheRequestAsGiven) {
  FakeVendor vendor;
  const std::string body = bytes_of(200'000);
  vendor.answer("POST", "/api/report",
                {.status = 201, .body = body, .headers = {{"X-Answer", " yes "}}});
  auto client = client_with({});

  std::string received;
  int pieces = 0;
  int heads = 0;
  HttpHandlers handlers;
  handlers.on_head = [&](const HttpHead& head) {
    ++heads;
    EXPECT_EQ(head.status, 201);
    EXPECT_TRUE(received.empty());
    return true;
  };
  handlers.on_body = [&](std::string_view piece) {
    EXPECT_LE(piece.size(), 16384u);
    received.append(piece);
    ++pieces;
    return true;
  };
  auto out = client.send(
      {.method = "POST",
       .url = vendor.url() + "/api/report",
       .headers = {{"Content-Type", "application/json"}, {"authorization", "Bearer gd_k"}},
       .body = R"({"error":"x"})"},
      handlers);
  EXPECT_TRUE(out.ok()) << out.detail;
  EXPECT_TRUE(out.head_arrived);
  EXPECT_TRUE(out.success_status());
  EXPECT_EQ(out.head.header("x-answer"), "yes");
  EXPECT_EQ(out.head.header("X-ANSWER"), "yes");
  EXPECT_EQ(out.body_bytes, body.size());
  EXPECT_EQ(received, body);
  EXPECT_EQ(heads, 1);
  EXPECT_GT(pieces, 1);

  auto requests = vendor.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, R"({"error":"x"})");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer gd_k");
}

TEST(HttpClient, MethodsAndErrorStatusesAreAnswers) {
  FakeVendor vendor;
  vendor.answer("DELETE", "/api/keys", {.status = 204});
  vendor.answer("GET", "/api/account",
                {.status = 401,
                 .body = R"({"error":{"message":"Bad key"}})",
                 .content_type = "application/json"});
  vendor.answer("POST", "/empty", {.status = 200, .body = "ok"});
  auto client = client_with({.whole = 5s});

  auto removed =
      client.fetch({.method = "DELETE", .url = vendor.url() + "/api/keys", .max_body = kAnyBody});
  EXPECT_TRUE(removed.outcome.ok());
  EXPECT_EQ(removed.outcome.head.status, 204);

  auto refused = client.fetch({.url = vendor.url() + "/api/account", .max_body = kAnyBody});
  EXPECT_TRUE(refused.outcome.ok());
  EXPECT_TRUE(refused.outcome.error_status());
  EXPECT_EQ(refused.outcome.head.status, 401);
  EXPECT_EQ(refused.body, R"({"error":{"message":"Bad key"}})");

  auto missing = client.fetch({.url = vendor.url() + "/nothing/here", .max_body = kAnyBody});
  EXPECT_TRUE(missing.outcome.error_status());
  EXPECT_EQ(missing.outcome.head.status, 404);

  auto posted =
      client.fetch({.method = "POST", .url = vendor.url() + "/empty", .max_body = kAnyBody});
  EXPECT_EQ(posted.body, "ok");

  auto paths = vendor.requests();
  ASSERT_EQ(paths.size(), 4u);
  EXPECT_EQ(paths[0].method, "DELETE");
  EXPECT_EQ(paths[3].method, "POST");
  EXPECT_EQ(paths[3].body, "");
}

// Each way a request can end short of a whole answer, with the limits that decide it.
TEST(HttpClient, OutcomesAreToldApart) {
  FakeVendor vendor;
  const std::string body = bytes_of(100'000);
  vendor.answer("GET", "/held", {.body = body, .hold_head = true});
  vendor.answer("GET", "/stall", {.body = body, .stall_after = 40'000});
  vendor.answer("GET", "/cut", {.body = body, .cut_after = 30'000});
  vendor.answer("GET", "/short", {.body = body, .declared_length = 150'000});
  vendor.answer("GET", "/long", {.body = body, .declared_length = 60'000});
  vendor.answer("GET", "/chunked", {.body = body, .chunked = true});
  const std::string trickle = bytes_of(3'000);
  vendor.answer("GET", "/trickle", {.body = trickle, .trickle_piece = 100, .trickle_pause = 40ms});

  struct Case {
    const char* path;
    HttpLimits limits;
    HttpError error;
    HttpLimit limit;
    bool head_arrived;
    std::optional<std::size_t> bytes;  // body bytes received, when they are certain
  };
  const Case cases[] = {
      // The head never comes: the head limit ends it, with nothing received.
      {"/held", {.head = 300ms, .body_gap = 10s}, HttpError::timed_out, HttpLimit::head, false, 0},
      // The body stops coming: the gap limit ends it after the head and part of the body.
      {"/stall",
       {.head = 10s, .body_gap = 1s},
       HttpError::timed_out,
       HttpLimit::body_gap,
       true,
       40'000},
      {"/stall", {.whole = 1500ms}, HttpError::timed_out, HttpLimit::whole, true, 40'000},
      // The server closes the connection in the middle of the body.
      {"/cut", {.body_gap = 10s}, HttpError::failed, HttpLimit::none, true, 30'000},
      {"/short", {.body_gap = 10s}, HttpError::failed, HttpLimit::none, true, 100'000},
      // More bytes than declared: the declared ones are the answer.
      {"/long", {.body_gap = 10s}, HttpError::none, HttpLimit::none, true, 60'000},
      {"/chunked", {.body_gap = 10s}, HttpError::none, HttpLimit::none, true, 100'000},
      // 30 pieces 40 ms apart: each wait is short, so the gap limit is never reached ...
      {"/trickle", {.head = 10s, .body_gap = 2s}, HttpError::none, HttpLimit::none, true, 3'000},
      // ... while a whole-request limit shorter than the trickle ends it.
      {"/trickle", {.whole = 400ms}, HttpError::timed_out, HttpLimit::whole, true, std::nullopt},
      // About 750 bytes in every 300 ms at best (a busy machine sends them slower): under a
      // floor of 1000 ...
      {"/trickle",
       {.body_gap = 2s, .floor_bytes = 1000, .floor_window = 300ms},
       HttpError::timed_out,
       HttpLimit::floor,
       true,
       std::nullopt},
      // ... and far above a floor of one piece a second, which only a stall of the whole second
      // would miss.
      {"/trickle",
       {.body_gap = 2s, .floor_bytes = 100, .floor_window = gdtest::scaled(1s)},
       HttpError::none,
       HttpLimit::none,
       true,
       3'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto client = client_with(c.limits);
    auto r = client.fetch({.url = vendor.url() + c.path, .max_body = kAnyBody});
    EXPECT_EQ(r.outcome.error, c.error) << r.outcome.detail;
    EXPECT_EQ(r.outcome.limit, c.limit);
    EXPECT_EQ(r.outcome.head_arrived, c.head_arrived);
    if (c.bytes) {
      const std::string& source = c.path == std::string("/trickle") ? trickle : body;
      EXPECT_EQ(r.outcome.body_bytes, *c.bytes);
      EXPECT_EQ(r.body, source.substr(0, *c.bytes));
    }
    if (c.head_arrived) {
      EXPECT_EQ(r.outcome.head.status, 200);
    }
  }
  // Nothing listens on a port that was just released: no answer, no time-out.
  int closed_port;
  {
    FakeVendor gone;
    closed_port = gone.port();
  }
  auto client = client_with({.connect = 5s, .head = 5s});
  auto r = client.fetch(
      {.url = "http://127.0.0.1:" + std::to_string(closed_port) + "/x", .max_body = kAnyBody});
  EXPECT_EQ(r.outcome.error, HttpError::failed);
  EXPECT_FALSE(r.outcome.head_arrived);
  EXPECT_FALSE(r.outcome.detail.empty());
}

// A body cap, checked against a declared length when the head arrives and counted while a body
// without one arrives: nothing past the cap is ever handed over, and an endless body ends there.
TEST(HttpClient, ABodyPastItsCapEndsTheRequest) {
  constexpr std::size_t kCap = 100'000;
  FakeVendor vendor;
  const std::string at_cap = bytes_of(kCap);
  const std::string over_cap = bytes_of(kCap + 1);
  struct Case {
    const char* path;
    FakeAnswer answer;
    HttpError error;
  };
  const Case cases[] = {
      {"/sized", {.body = at_cap}, HttpError::none},
      {"/sized-over", {.body = over_cap}, HttpError::too_large},
      {"/error-over", {.status = 500, .body = over_cap}, HttpError::too_large},
      {"/chunked", {.body = at_cap, .chunked = true}, HttpError::none},
      {"/chunked-over", {.body = over_cap, .chunked = true}, HttpError::too_large},
      {"/unsized", {.body = at_cap, .unsized = true}, HttpError::none},
      {"/unsized-over", {.body = over_cap, .unsized = true}, HttpError::too_large},
      // A body that never ends, with and without chunked encoding.
      {"/endless", {.body = bytes_of(30'000), .endless = true}, HttpError::too_large},
      {"/endless-unsized",
       {.body = bytes_of(30'000), .unsized = true, .endless = true},
       HttpError::too_large},
  };
  for (const auto& c : cases) vendor.answer("GET", c.path, c.answer);
  auto client = client_with({.whole = 30s});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    int heads = 0;
    std::string received;
    auto out = client.send({.url = vendor.url() + c.path, .max_body = kCap},
                           {.on_head =
                                [&](const HttpHead&) {
                                  ++heads;
                                  return true;
                                },
                            .on_body =
                                [&](std::string_view piece) {
                                  received.append(piece);
                                  return true;
                                }});
    EXPECT_EQ(out.error, c.error) << out.detail;
    EXPECT_TRUE(out.head_arrived);
    EXPECT_EQ(out.head.status, c.answer.status);
    EXPECT_LE(received.size(), kCap);
    EXPECT_EQ(out.body_bytes, received.size());
    // An endless body is its text over and over.
    std::string sent;
    while (sent.size() < received.size()) sent += c.answer.body;
    EXPECT_TRUE(received == sent.substr(0, received.size()));
    if (c.error == HttpError::none) {
      EXPECT_EQ(received.size(), kCap);
      EXPECT_EQ(heads, 1);
    }
  }

  // A declared length past the cap ends the request at the head: the caller sees neither.
  for (const char* path : {"/sized-over", "/error-over"}) {
    SCOPED_TRACE(path);
    auto r = client.fetch({.url = vendor.url() + path, .max_body = kCap});
    EXPECT_EQ(r.outcome.error, HttpError::too_large);
    EXPECT_TRUE(r.outcome.too_large());
    EXPECT_EQ(r.outcome.body_bytes, 0u);
    EXPECT_EQ(r.body, "");
  }
  // A HEAD request's length is that of a body it does not receive.
  vendor.answer("HEAD", "/sized-over", {.body = over_cap, .declared_length = over_cap.size()});
  auto head = client.send({.method = "HEAD", .url = vendor.url() + "/sized-over", .max_body = 10});
  EXPECT_TRUE(head.ok()) << head.detail;
  EXPECT_EQ(head.head.status, 200);
  EXPECT_EQ(head.head.header("content-length"), std::to_string(kCap + 1));
}

// A body read whole in memory is read only with a cap: without one, nothing is sent.
TEST(HttpClient, FetchWithoutACapSendsNothing) {
  FakeVendor vendor;
  vendor.answer("GET", "/x", {.body = "x"});
  auto r = client_with({.whole = 5s}).fetch({.url = vendor.url() + "/x"});
  EXPECT_EQ(r.outcome.error, HttpError::failed);
  EXPECT_FALSE(r.outcome.head_arrived);
  EXPECT_TRUE(vendor.requests().empty());
}

TEST(HttpClient, CancelStopsARequestWhileTheServerSendsNothing) {
  FakeVendor vendor;
  vendor.answer("GET", "/held", {.body = "x", .hold_head = true});
  vendor.answer("GET", "/stall", {.body = bytes_of(50'000), .stall_after = 20'000});
  auto client = client_with({});  // no limits at all: only the hook can end these

  for (const char* path : {"/held", "/stall"}) {
    SCOPED_TRACE(path);
    const bool body = path == std::string("/stall");
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> seen{0};
    std::thread canceller([&] {
      // The server has gone silent, and the client holds everything it sent.
      vendor.wait_for_stall(body ? 2 : 1);
      while (body && seen.load() < 20'000) std::this_thread::sleep_for(1ms);
      stop = true;
    });
    auto out =
        client.send({.url = vendor.url() + path}, {.on_body =
                                                       [&](std::string_view p) {
                                                         seen += p.size();
                                                         return true;
                                                       },
                                                   .cancelled = [&] { return stop.load(); }});
    canceller.join();
    EXPECT_EQ(out.error, HttpError::cancelled);
    EXPECT_EQ(out.head_arrived, body);
    EXPECT_EQ(seen.load(), body ? 20'000u : 0u);
  }
}

TEST(HttpClient, HandlersStopTheRequest) {
  FakeVendor vendor;
  vendor.answer("GET", "/a", {.status = 503, .body = bytes_of(50'000)});
  vendor.answer("GET", "/b", {.body = bytes_of(50'000)});
  auto client = client_with({.whole = 10s});

  bool body_seen = false;
  auto at_head = client.send({.url = vendor.url() + "/a"},
                             {.on_head = [](const HttpHead& h) { return h.status < 400; },
                              .on_body = [&](std::string_view) { return body_seen = true; }});
  EXPECT_EQ(at_head.error, HttpError::stopped);
  EXPECT_TRUE(at_head.error_status());
  EXPECT_FALSE(body_seen);

  int pieces = 0;
  auto in_body = client.send({.url = vendor.url() + "/b"},
                             {.on_body = [&](std::string_view) { return ++pieces < 2; }});
  EXPECT_EQ(in_body.error, HttpError::stopped);
  EXPECT_TRUE(in_body.head_arrived);
  EXPECT_EQ(pieces, 2);
}

TEST(HttpClient, HttpsVerifiesTheServersCertificate) {
  FakeVendor vendor(FakeVendor::Scheme::https);
  vendor.answer("GET", "/sfx/manifest.json", {.body = "{}"});

  auto trusted = client_with({.whole = 10s}, vendor.ca_file())
                     .fetch({.url = vendor.url() + "/sfx/manifest.json", .max_body = kAnyBody});
  EXPECT_TRUE(trusted.outcome.ok()) << trusted.outcome.detail;
  EXPECT_EQ(trusted.body, "{}");

  // The system's certificates do not vouch for a certificate made by the test.
  auto refused = client_with({.whole = 10s})
                     .fetch({.url = vendor.url() + "/sfx/manifest.json", .max_body = kAnyBody});
  EXPECT_EQ(refused.outcome.error, HttpError::failed);
  EXPECT_FALSE(refused.outcome.head_arrived);
  EXPECT_EQ(vendor.requests().size(), 1u);
}

// Two services on different ports: redirects are followed only when asked, at most as many as
// asked, never from https down to http, and the account key never reaches the other host.
TEST(HttpClient, RedirectsAreFollowedOnlyWhenAskedAndWithoutTheKey) {
  const std::pair<std::string, std::string> key{"authorization", "Bearer gd_secret"};
  for (auto scheme : {FakeVendor::Scheme::http, FakeVendor::Scheme::https}) {
    SCOPED_TRACE(scheme == FakeVendor::Scheme::http ? "http" : "https");
    FakeVendor first(scheme), second(scheme);
    // An https client trusts both test certificates.
    gdtest::TempDir tmp;
    std::string ca;
    if (scheme == FakeVendor::Scheme::https) {
      ca = (tmp / "both.pem").string();
      gdtest::write_text(ca,
                         gdtest::read_text(first.ca_file()) + gdtest::read_text(second.ca_file()));
    }
    auto client = client_with({.whole = 10s}, ca);

    first.answer(
        "GET", "/moved",
        {.status = 302, .body = "moved away", .headers = {{"Location", second.url() + "/there"}}});
    second.answer("GET", "/there", {.body = "arrived"});
    // Not asked: the redirect itself is the answer.
    auto kept = client.fetch({.url = first.url() + "/moved", .max_body = kAnyBody});
    EXPECT_TRUE(kept.outcome.ok()) << kept.outcome.detail;
    EXPECT_EQ(kept.outcome.head.status, 302);
    EXPECT_TRUE(second.requests().empty());

    // Asked: followed to the other host, the key left behind; the redirect's body is no one's.
    auto followed = client.fetch({.url = first.url() + "/moved",
                                  .headers = {key},
                                  .max_redirects = 5,
                                  .max_body = kAnyBody});
    EXPECT_TRUE(followed.outcome.ok()) << followed.outcome.detail;
    EXPECT_EQ(followed.outcome.head.status, 200);
    EXPECT_EQ(followed.body, "arrived");
    ASSERT_EQ(second.requests().size(), 1u);
    EXPECT_EQ(second.requests()[0].header("authorization"), std::nullopt);
    EXPECT_EQ(first.requests().back().header("authorization"), key.second);

    // Five hops are followed, a sixth is not: no answer at all.
    for (int i = 1; i <= 6; ++i)
      first.answer("GET", "/hop" + std::to_string(i),
                   {.status = i % 3 == 0 ? 308
                              : i % 2    ? 301
                                         : 307,
                    .headers = {{"Location", "/hop" + std::to_string(i + 1)}}});
    first.answer("GET", "/hop7", {.body = "end"});
    auto five =
        client.fetch({.url = first.url() + "/hop2", .max_redirects = 5, .max_body = kAnyBody});
    EXPECT_EQ(five.body, "end") << five.outcome.detail;
    auto six =
        client.fetch({.url = first.url() + "/hop1", .max_redirects = 5, .max_body = kAnyBody});
    EXPECT_EQ(six.outcome.error, HttpError::failed);
    EXPECT_FALSE(six.outcome.head_arrived);
    EXPECT_EQ(six.body, "");
  }

  // From https, never to http.
  FakeVendor secure(FakeVendor::Scheme::https), plain;
  plain.answer("GET", "/there", {.body = "plain text"});
  secure.answer("GET", "/down", {.status = 302, .headers = {{"Location", plain.url() + "/there"}}});
  auto down = client_with({.whole = 10s}, secure.ca_file())
                  .fetch({.url = secure.url() + "/down",
                          .headers = {key},
                          .max_redirects = 5,
                          .max_body = kAnyBody});
  EXPECT_EQ(down.outcome.error, HttpError::failed);
  EXPECT_FALSE(down.outcome.head_arrived);
  EXPECT_TRUE(plain.requests().empty());
}

// A libcurl too old to know an option the client sets must not send the request without it.
// The test runs itself again as a child process that loads, in libcurl's place, a stand-in that
// refuses one option (GD_REFUSED_CURL_OPTION): the redirect protocols, without which a redirect
// could lead from https to http, and the protocols, without which a file:// address is read.
TEST(HttpClient, AnOptionTheInstalledLibcurlRefusesFailsTheRequest) {
  if (const char* refused = std::getenv("GD_REFUSED_CURL_OPTION")) {
    // The child: a request that needs the refused option is not sent; one that does not is.
    FakeVendor vendor;
    vendor.answer("GET", "/x", {.body = "answer"});
    auto client = client_with({.whole = 10s});
    const bool redirects = std::atoi(refused) == CURLOPT_REDIR_PROTOCOLS_STR;
    auto needs = client.fetch({.url = vendor.url() + "/x", .max_redirects = 5, .max_body = 100});
    EXPECT_EQ(needs.outcome.error, HttpError::failed);
    EXPECT_FALSE(needs.outcome.head_arrived);
    EXPECT_NE(needs.outcome.detail.find("libcurl refused option " + std::string(refused)),
              std::string::npos)
        << needs.outcome.detail;
    EXPECT_TRUE(vendor.requests().empty());
    if (redirects) {
      auto plain = client.fetch({.url = vendor.url() + "/x", .max_body = 100});
      EXPECT_EQ(plain.body, "answer") << plain.outcome.detail;
    }
    return;
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  for (int option : {CURLOPT_REDIR_PROTOCOLS_STR, CURLOPT_PROTOCOLS_STR}) {
    SCOPED_TRACE(option);
    const std::string command =
        "LD_LIBRARY_PATH='" GD_OLD_LIBCURL_DIR "' GD_REFUSED_CURL_OPTION=" +
        std::to_string(option) + " '" + self +
        "' --gtest_filter=HttpClient.AnOptionTheInstalledLibcurlRefusesFailsTheRequest";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
}

TEST(HttpClient, OnlyHttpAndHttpsAddressesAreFetched) {
  gdtest::TempDir tmp;
  gdtest::write_text(tmp / "secret.txt", "local file");
  auto client = client_with({.whole = 5s});
  for (std::string url : {"file://" + (tmp / "secret.txt").string(),
                          std::string("/sfx/manifest.json"), std::string("ftp://127.0.0.1:1/x")}) {
    auto r = client.fetch({.url = url, .max_body = kAnyBody});
    EXPECT_EQ(r.outcome.error, HttpError::failed) << url;
    EXPECT_EQ(r.body, "") << url;
  }
}

TEST(HttpClient, ACertificateFileThatCannotBeReadFailsTheClient) {
  gdtest::TempDir tmp;
  auto made = HttpClient::create({.ca_file = (tmp / "missing.pem").string()});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "Could not read the certificates in " + (tmp / "missing.pem").string() +
                              ": No such file or directory");
}

TEST(HttpClient, OneClientServesSeveralThreadsAndReusesItsConnection) {
  FakeVendor vendor;
  vendor.answer("GET", "/stall", {.body = bytes_of(10'000), .stall_after = 5'000});
  vendor.answer("GET", "/quick", {.body = "quick"});
  auto client = client_with({.whole = 30s});

  std::thread slow([&] {
    auto r = client.fetch({.url = vendor.url() + "/stall", .max_body = kAnyBody});
    EXPECT_TRUE(r.outcome.ok()) << r.outcome.detail;
    EXPECT_EQ(r.body.size(), 10'000u);
  });
  vendor.wait_for_stall();
  // While the first request waits, the same client answers others on another thread.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(client.fetch({.url = vendor.url() + "/quick", .max_body = kAnyBody}).body, "quick");
  vendor.release();
  slow.join();

  // The three quick requests, one after another, went over one connection.
  std::vector<int> quick_ports;
  for (const auto& r : vendor.requests())
    if (r.path == "/quick") quick_ports.push_back(r.remote_port);
  ASSERT_EQ(quick_ports.size(), 3u);
  EXPECT_EQ(quick_ports[0], quick_ports[1]);
  EXPECT_EQ(quick_ports[1], quick_ports[2]);
}

}  // namespace
}  // namespace gd
