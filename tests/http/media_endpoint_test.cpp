// The loopback media endpoint over real HTTP: what it answers and what it refuses.
#include "http/media_endpoint.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>

#include "http/asset_protocol.h"
#include "support/test_support.h"

namespace gd {
namespace {

// Lets a whole file path sit after "/asset/" in one request path; send keeps the client from
// encoding it again, so these escapes reach the endpoint as written.
std::string encode(const std::string& text) { return gdtest::percent_encode(text); }

// A running endpoint over a fresh folder: data/clip.webm, 16 bytes, lies under the asset root, and
// outside.txt sits one level up, outside that root.
struct Endpoint {
  gdtest::TempDir tmp;
  std::filesystem::path data = tmp / "data";
  MediaEndpoint media;
  std::string secret;  // the asset route's secret
  Endpoint() {
    std::filesystem::create_directories(data);
    gdtest::write_text(data / "clip.webm", "0123456789abcdef");
    gdtest::write_text(tmp / "outside.txt", "secret");
    // media is declared after data, so it is destroyed before the folder path this lambda reads
    // through its captured this.
    media.add_route("asset", [this](const HttpRequest& r) { return serve_asset_request(r, data); });
    media.add_route("app",
                    [](const HttpRequest& r) { return text_response(200, "app:" + r.path); });
    EXPECT_TRUE(media.start());
    auto base = media.route_base("asset");
    auto start = base.find('/', std::string("http://").size()) + 1;
    secret = base.substr(start, 64);
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(media.port()); }
  httplib::Result send(const std::string& method, const std::string& path,
                       httplib::Headers headers = {}) {
    httplib::Client client("127.0.0.1", media.port());
    // Without this the client would encode the path itself, and the escaped paths and the "%2F.."
    // case would not arrive as written. Any method other than GET and HEAD goes out as a POST with
    // a one-byte body.
    client.set_url_encode(false);
    if (method == "GET") return client.Get(path.c_str(), headers);
    if (method == "HEAD") return client.Head(path.c_str(), headers);
    return client.Post(path.c_str(), headers, "x", "text/plain");
  }
  std::string file_path(const std::filesystem::path& p) {
    return "/" + secret + "/asset/" + encode(p.string());
  }
};

TEST(MediaEndpoint, ServesFilesWithRanges) {
  Endpoint e;
  EXPECT_EQ(e.media.route_base("asset"), e.media.origin() + "/" + e.secret + "/asset");
  EXPECT_EQ(e.secret.size(), 64u);
  auto whole = e.send("GET", e.file_path(e.data / "clip.webm"));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, "0123456789abcdef");
  EXPECT_EQ(whole->get_header_value("Content-Type"), "video/webm");
  // On the 16-byte file "bytes=10-" runs to the last index, 15: six bytes, "abcdef", with the
  // total after the slash.
  auto part = e.send("GET", e.file_path(e.data / "clip.webm"), {{"Range", "bytes=10-"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, "abcdef");
  EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 10-15/16");
  auto head = e.send("HEAD", e.file_path(e.data / "clip.webm"));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
  // A start past the end of a 16-byte file cannot be met, so the answer is 416.
  auto beyond = e.send("GET", e.file_path(e.data / "clip.webm"), {{"Range", "bytes=99-"}});
  ASSERT_TRUE(beyond);
  EXPECT_EQ(beyond->status, 416);
}

TEST(MediaEndpoint, Refusals) {
  Endpoint e;
  const std::string good = e.file_path(e.data / "clip.webm");
  const std::string other_secret(64, 'a');
  struct Case {
    const char* what;
    std::string method, path;
    httplib::Headers headers;
    int status;
  };
  // After the origin the app route's base is "/" + 64-character secret + "/app", so "app" sits at
  // index 66; putting "asset" there pairs the app's secret with the asset route, which is refused
  // like an unknown secret. A foreign name and "localhost" in Host both get 403 even with the good
  // path.
  const Case cases[] = {
      {"no secret", "GET", "/asset/" + encode((e.data / "clip.webm").string()), {}, 404},
      {"wrong secret", "GET", "/" + other_secret + "/asset/x", {}, 404},
      {"another route's secret",
       "GET",
       e.media.route_base("app").substr(e.media.origin().size()).replace(66, 3, "asset") + "/x",
       {},
       404},
      {"wrong Host",
       "GET",
       good,
       {{"Host", "evil.example:" + std::to_string(e.media.port())}},
       403},
      {"localhost Host",
       "GET",
       good,
       {{"Host", "localhost:" + std::to_string(e.media.port())}},
       403},
      {"POST", "POST", good, {}, 405},
      {"a path leaving its root", "GET", e.file_path(e.tmp / "outside.txt"), {}, 404},
      {"an encoded dot-dot",
       "GET",
       "/" + e.secret + "/asset/" + encode(e.data.string()) + "%2F..%2Foutside.txt",
       {},
       404},
  };
  for (const auto& c : cases) {
    auto r = e.send(c.method, c.path, c.headers);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    // outside.txt holds the text "secret", so a refusal body containing it would mean the file
    // outside the root was read.
    EXPECT_EQ(r->body.find("secret"), std::string::npos) << c.what;
  }
  // The checks without the network: no Host header at all.
  EXPECT_EQ(e.media.answer("GET", good, nullptr, {}).status, 403);
}

}  // namespace
}  // namespace gd
