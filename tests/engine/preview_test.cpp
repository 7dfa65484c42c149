// The preview scheme's handler: routes, headers in order, bodies, byte ranges, decoding and
// containment inside the project folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <fstream>

#include "engine/engine_support.h"
#include "engine/preview_protocol.h"
#include "http/mime_types.h"
#include "projects/project_store.h"

using gd::HttpResponse;
namespace fs = std::filesystem;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

const std::string kId = "0f8e3a52-6d1c-4c1e-9a57-2b4f1b6f3d10";

// Repeating a..z gives each byte a value tied to its position, so a slice served from the wrong
// offset differs from the expected substring. For example, bytes(500)[490] is 'w', since 490 % 26
// is 22.
std::string bytes(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += static_cast<char>('a' + i % 26);
  return out;
}

// Fixture with one project holding files whose names test content types, decoding and traversal.
// Links point out of the project and into it, and a sibling folder's name starts with kId, so a
// check that only compares name prefixes would be caught out. `assets` holds the token path, and
// every file request is built on it.
class Preview : public ::testing::Test {
 protected:
  // Each file stands for one case below. "clip%4" has a literal percent sign, "empty.mp4" is zero
  // bytes, ".mp4" and "name." have odd extensions, escape.png links outside the project and
  // inside.mov links to a file inside it.
  void SetUp() override {
    root = tmp / "projects";
    project = enginetest::write_project(root, kId, "Clip");
    fs::create_directories(project / "assets");
    gdtest::write_text(project / "assets" / "clip.MP4", bytes(500));
    gdtest::write_text(project / "assets" / "fifty.png", bytes(50));
    gdtest::write_text(project / "assets" / "my clip.mp4", "spaced");
    gdtest::write_text(project / "assets" / "clip%4", "percent four");
    gdtest::write_text(project / "empty.mp4", "");
    gdtest::write_text(project / ".mp4", "dot");
    gdtest::write_text(project / "clip.WEBM", "webm");
    gdtest::write_text(project / "style.css", "body{}");
    gdtest::write_text(project / "name.", "trailing dot");
    gdtest::write_text(tmp / "outside.png", "secret");
    fs::create_directories(root / (kId + "-other"));
    gdtest::write_text(root / (kId + "-other") / "file.png", "other project");
    fs::create_symlink(tmp / "outside.png", project / "escape.png");
    fs::create_symlink(project / "assets" / "fifty.png", project / "inside.mov");
    // The store is built over the root folder, and the handler gets it together with the grants.
    // Only a token from `grants` opens a project's files.
    store = std::make_unique<gd::ProjectStore>(root);
    assets = "/assets/" + grants.token_for(kId);
  }

  // Every request is a GET with no headers except an optional Range. It goes through the fixture's
  // lookup, which answers only for the two runtime assets.
  HttpResponse get(const std::string& target, std::optional<std::string> range = std::nullopt) {
    gd::HttpRequest request{"GET", "", target, {}};
    if (range) request.headers.emplace_back("Range", *range);
    return gd::serve_preview_request(*store, grants, request, lookup);
  }

  gdtest::TempDir tmp;
  fs::path root, project;
  std::unique_ptr<gd::ProjectStore> store;
  gd::PreviewGrants grants;
  // "/assets/{token}": where the files of project kId begin.
  std::string assets;
  // Plays the part of the built runtime assets. Any other name gives nullopt, which the handler
  // must turn into its "missing" answer.
  gd::PreviewAssetLookup lookup = [](std::string_view name) -> std::optional<std::string> {
    if (name == "runtime.html") return std::string("<html>runtime</html>");
    if (name == "runtime.js") return std::string("startRuntime();");
    return std::nullopt;
  };
};

// These are the exact headers of a served project file, in order. The vectors are compared whole,
// so order matters. A ranged answer appends Content-Range after them.
const Headers kFileHeaders(const std::string& type) {
  return {{"Content-Type", type},
          {"Accept-Ranges", "bytes"},
          {"Cache-Control", "no-store"},
          {"Content-Security-Policy", "sandbox; default-src 'none'"},
          {"X-Content-Type-Options", "nosniff"}};
}

// Every refusal in these tests is checked to be identical, with status, its single header and
// body. A missing file, an escape and a special file therefore cannot be told apart by the
// response.
void expect_not_found(const HttpResponse& r, const std::string& what) {
  EXPECT_EQ(r.status, 404) << what;
  EXPECT_EQ(r.headers, (Headers{{"Content-Type", "text/plain"}})) << what;
  EXPECT_EQ(r.body_bytes(), "Not found") << what;
}

// The runtime page answers only its exact path. A query and a fragment are dropped before
// matching, but a trailing slash, a change of case, the root or an empty target gets a 404.
TEST_F(Preview, RuntimePage) {
  auto r = get("/runtime.html");
  EXPECT_EQ(r.status, 200);
  // The script is allowed only from its fixed runtime.js address. Media, images and fonts come
  // only from data:, blob: and the preview scheme.
  const std::string csp =
      "default-src 'none'; script-src 'unsafe-inline' 'unsafe-eval' "
      "gdpreview://localhost/runtime.js; style-src 'unsafe-inline'; "
      "img-src data: blob: gdpreview:; media-src data: blob: gdpreview:; font-src data: gdpreview:";
  EXPECT_EQ(r.headers, (Headers{{"Content-Type", "text/html; charset=utf-8"},
                                {"Content-Security-Policy", csp},
                                {"Cache-Control", "no-store"}}));
  EXPECT_EQ(r.body_bytes(), "<html>runtime</html>");
  EXPECT_EQ(get("/runtime.html?x=1#y").status, 200);
  for (const char* path :
       {"/runtime.html/", "/Runtime.html", "/", "", "/index.html", "/assets", "/ASSETS/"})
    expect_not_found(get(path), path);
}

// The runtime page's script is the same for every frame: cacheable (the page names it with a
// version key), whatever the query, and missing like the page when the build lacks it.
TEST_F(Preview, RuntimeScript) {
  // A query or fragment does not change the answer, and a year-long immutable cache is allowed.
  for (const char* path : {"/runtime.js", "/runtime.js?v=0123abcd", "/runtime.js#x"}) {
    auto r = get(path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.headers, (Headers{{"Content-Type", "text/javascript; charset=utf-8"},
                                  {"Cache-Control", "max-age=31536000, immutable"},
                                  {"X-Content-Type-Options", "nosniff"}}))
        << path;
    EXPECT_EQ(r.body_bytes(), "startRuntime();") << path;
  }
  for (const char* path : {"/runtime.js/", "/Runtime.js", "/assets/runtime.js", "/runtime.jsx"})
    expect_not_found(get(path), path);
  // This lookup has the page but not the script. The script route then answers 404 with the build
  // hint instead of the plain "Not found".
  gd::HttpRequest request{"GET", "", "/runtime.js", {}};
  auto missing = gd::serve_preview_request(*store, grants, request,
                                           [](std::string_view name) -> std::optional<std::string> {
                                             if (name == "runtime.html")
                                               return std::string("<html>runtime</html>");
                                             return std::nullopt;
                                           });
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "The preview runtime is missing. Run npm run build:runtime.");
  // A script is never a document of the frame.
  EXPECT_FALSE(gd::is_preview_document_path("/runtime.js"));
}

// Both calls here are POSTs and are answered as the page route answers. The second returns the CSP
// at index 1, as the 200 page does.
TEST_F(Preview, RuntimeMissingAndMediaOrigin) {
  gd::HttpRequest request{"POST", "", "/runtime.html", {}};
  auto missing = gd::serve_preview_request(*store, grants, request,
                                           [](std::string_view) { return std::nullopt; });
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.headers, (Headers{{"Content-Type", "text/plain"}}));
  EXPECT_EQ(missing.body, "The preview runtime is missing. Run npm run build:runtime.");
  auto with_origin =
      gd::serve_preview_request(*store, grants, request, lookup, {"http://127.0.0.1:4711"});
  // The media origin is added only to img-src, media-src and font-src. default-src and script-src
  // are unchanged.
  EXPECT_EQ(with_origin.headers[1].second,
            "default-src 'none'; script-src 'unsafe-inline' 'unsafe-eval' "
            "gdpreview://localhost/runtime.js; style-src "
            "'unsafe-inline'; img-src data: blob: gdpreview: http://127.0.0.1:4711; media-src "
            "data: blob: gdpreview: http://127.0.0.1:4711; font-src data: gdpreview: "
            "http://127.0.0.1:4711");
}

// A request without a Range gets status 200 and no Content-Range. body_length covers all 500
// bytes.
TEST_F(Preview, WholeFile) {
  auto r = get(assets + "/assets/clip.MP4");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers, kFileHeaders("video/mp4"));
  EXPECT_EQ(r.body_bytes(), bytes(500));
  EXPECT_EQ(r.body_length(), 500u);
  // The preview's sandboxed frame asking in CORS mode: its opaque origin alone may read it.
  gd::HttpRequest cors{"GET", "", assets + "/assets/clip.MP4", {{"Origin", "null"}}};
  auto opaque = gd::serve_preview_request(*store, grants, cors, lookup);
  auto expected = kFileHeaders("video/mp4");
  expected.emplace_back("Access-Control-Allow-Origin", "null");
  expected.emplace_back("Vary", "Origin");
  EXPECT_EQ(opaque.headers, expected);
  // Any Origin other than "null" gets no CORS headers at all, only the plain file headers.
  cors.headers = {{"Origin", "gdapp://localhost"}};
  EXPECT_EQ(gd::serve_preview_request(*store, grants, cors, lookup).headers,
            kFileHeaders("video/mp4"));
}

// Worked cases. "bytes=-10" on 500 bytes is the suffix 490-499. An unreadable start, as in
// "abc-100" or "+1-2", reads as a suffix of the end value. An unreadable end, as in "10-abc",
// reads as open to 499. A start at or past the size, a reversed range, a bad unit or a stray byte
// gets the whole file with 200, never 416. Only the first of several ranges is served.
TEST_F(Preview, RangeTable) {
  struct Case {
    const char* file;
    const char* range;
    int status;
    std::optional<std::string> content_range;
    // These are half-open offsets into the file's content. For example, "bytes=0-1" expects [0,
    // 2), which is two bytes.
    size_t from, to;  // body bytes [from, to) of the file
  } cases[] = {
      {"assets/clip.MP4", "bytes=0-1", 206, "bytes 0-1/500", 0, 2},
      {"assets/fifty.png", "bytes=100-", 200, std::nullopt, 0, 50},
      {"assets/clip.MP4", "bytes=0-99999", 206, "bytes 0-499/500", 0, 500},
      {"assets/fifty.png", "bytes=-100", 206, "bytes 0-49/50", 0, 50},
      {"assets/clip.MP4", "bytes=-10", 206, "bytes 490-499/500", 490, 500},
      {"assets/clip.MP4", "bytes=5-2", 200, std::nullopt, 0, 500},
      {"assets/clip.MP4", "bytes=0 - 9", 200, std::nullopt, 0, 500},
      {"assets/clip.MP4", "bytes= 3-9 ", 206, "bytes 3-9/500", 3, 10},
      {"assets/clip.MP4", "bytes=0-9,20-29", 206, "bytes 0-9/500", 0, 10},
      {"assets/clip.MP4", "bytes=abc-100", 206, "bytes 400-499/500", 400, 500},
      {"assets/clip.MP4", "bytes=10-abc", 206, "bytes 10-499/500", 10, 500},
      {"assets/clip.MP4", "bytes=499-499", 206, "bytes 499-499/500", 499, 500},
      {"assets/clip.MP4", "bytes=500-", 200, std::nullopt, 0, 500},
      {"assets/clip.MP4", "bytes=-0", 200, std::nullopt, 0, 500},
      {"assets/clip.MP4", "bytes=-", 200, std::nullopt, 0, 500},
      {"assets/clip.MP4", "bytes=5", 200, std::nullopt, 0, 500},
      {"assets/clip.MP4", "Bytes=0-1", 200, std::nullopt, 0, 500},
      {"assets/clip.MP4", "items=0-1", 200, std::nullopt, 0, 500},
      {"assets/clip.MP4", "bytes=+1-2", 206, "bytes 498-499/500", 498, 500},
      {"assets/clip.MP4", "bytes=18446744073709551615-", 200, std::nullopt, 0, 500},
      {"assets/clip.MP4", "bytes=18446744073709551616-2", 206, "bytes 498-499/500", 498, 500},
      {"assets/clip.MP4", "bytes=0-18446744073709551616", 206, "bytes 0-499/500", 0, 500},
      {"assets/clip.MP4", "bytes=-18446744073709551615", 206, "bytes 0-499/500", 0, 500},
      {"assets/clip.MP4", "bytes=1-2\x7f", 200, std::nullopt, 0, 500},
      {"assets/clip.MP4", "bytes=1-2\xc3\xa9", 200, std::nullopt, 0, 500},
      {"assets/clip.MP4", "bytes=\t1-2", 206, "bytes 1-2/500", 1, 3},
      {"empty.mp4", "bytes=0-", 200, std::nullopt, 0, 0},
      {"empty.mp4", "bytes=-5", 200, std::nullopt, 0, 0},
  };
  // The expected type comes from the extension alone, so clip.MP4 must map to video/mp4 whatever
  // the case.
  for (const auto& c : cases) {
    const std::string content = gdtest::read_text(project / c.file);
    auto r = get(assets + "/" + c.file, std::string(c.range));
    EXPECT_EQ(r.status, c.status) << c.range;
    auto headers = kFileHeaders(std::string(c.file).ends_with(".png") ? "image/png" : "video/mp4");
    if (c.content_range) headers.emplace_back("Content-Range", *c.content_range);
    EXPECT_EQ(r.headers, headers) << c.range;
    EXPECT_EQ(r.body_bytes(), content.substr(c.from, c.to - c.from)) << c.range;
  }
}

// Percent escapes are decoded once: "clip%254" becomes the literal name "clip%4". An encoded slash
// acts as a separator, and an absolute path that resolves inside the project is served. A
// malformed or %ff escape, a backslash, a NUL, or a path that resolves outside the project (the
// look-alike sibling, /etc/hosts, the outward link) gets a 404.
TEST_F(Preview, DecodingAndContainment) {
  struct Case {
    std::string path;  // after /assets/{id}/
    int status;
    std::string body;
  } cases[] = {
      {"assets/my%20clip.mp4", 200, "spaced"},
      {"assets//my%20clip.mp4", 200, "spaced"},
      {"/assets/my%20clip.mp4/", 200, "spaced"},
      {"assets%2Fmy%20clip.mp4", 200, "spaced"},
      {"assets/clip%4", 200, "percent four"},
      {"assets/clip%254", 200, "percent four"},
      {"assets/%zz.mp4", 404, "Not found"},
      {"assets/%4g.mp4", 404, "Not found"},
      {"assets/%ff.mp4", 404, "Not found"},
      {"../" + kId + "-other/file.png", 404, "Not found"},
      {"%2e%2e/" + kId + "-other/file.png", 404, "Not found"},
      {"%2E%2E%2F" + kId + "-other%2Ffile.png", 404, "Not found"},
      {"assets/%2e", 404, "Not found"},
      {"a%5Cb.png", 404, "Not found"},
      {"a%00b.png", 404, "Not found"},
      {"%2Fetc%2Fhosts", 404, "Not found"},
      {"%2F" + root.string().substr(1) + "%2F" + kId + "%2Fassets%2Ffifty.png", 200, bytes(50)},
      {"escape.png", 404, "Not found"},
      {"inside.mov", 200, bytes(50)},
      {"", 404, "Not found"},
      {"assets", 404, "Not found"},
      {"missing.png", 404, "Not found"},
  };
  for (const auto& c : cases) {
    auto r = get(assets + "/" + c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body_bytes(), c.body) << c.path;
  }
  // A link to a file inside the project is served with the type of the target's name.
  auto linked = get(assets + "/inside.mov");
  EXPECT_EQ(linked.headers[0].second, "image/png");
  // The answer carries an open file instead of a body, and its path is the canonical target of the
  // link.
  ASSERT_TRUE(linked.file);
  EXPECT_EQ(linked.file->path(), fs::canonical(project / "assets" / "fifty.png"));
  // Both the bare token and the token followed by a slash name a folder, not a file, and both are
  // refused.
  expect_not_found(get(assets), "no slash");
  expect_not_found(get(assets + "/"), "folder");
}

// A token is 64 characters, stable for each id, and distinct between projects. Any prefix,
// extension, truncation, doubled slash or climb out through ".." fails to open anything.
TEST_F(Preview, OnlyTheProjectsOwnTokenOpensItsFiles) {
  const std::string other = "1a2b3c4d-0000-4000-8000-000000000002";
  enginetest::write_project(root, other, "Other");
  gdtest::write_text(root / other / "file.png", "other project");
  const std::string other_token = grants.token_for(other);
  // A project's token is the same each time it is asked for, and each project has its own.
  EXPECT_EQ("/assets/" + grants.token_for(kId), assets);
  EXPECT_NE(other_token, grants.token_for(kId));
  EXPECT_EQ(other_token.size(), 64u);
  EXPECT_EQ(get("/assets/" + other_token + "/file.png").body_bytes(), "other project");
  // A project's id opens nothing, nor does any text but a token, nor a token another project's
  // path is reached through.
  for (const std::string& target :
       {"/assets/" + kId + "/assets/fifty.png", "/assets/" + other + "/file.png",
        "/assets/" + other_token.substr(0, 63) + "/file.png",
        "/assets/" + other_token + "x/file.png",
        "/assets/" + other_token.substr(0, 32) + "/file.png",
        "/assets//" + other_token + "/file.png", assets + "/../" + other + "/file.png",
        assets + "/%2e%2e/" + other + "/file.png",
        "/assets/" + other_token + "/../" + kId + "/assets/fifty.png"})
    expect_not_found(get(target), target);
  // A token is read as written: no escapes, no upper case.
  std::string upper = other_token;
  // Upper-casing the token makes it fail, so the token is compared byte for byte.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  expect_not_found(get("/assets/" + upper + "/file.png"), "upper-case token");
  char escaped[4];
  // The buffer of 4 holds '%', two hex digits and the terminator. Escaping only the first
  // character is enough to be refused, which shows the token segment is not percent-decoded before
  // matching.
  std::snprintf(escaped, sizeof escaped, "%%%02x", static_cast<unsigned char>(other_token[0]));
  expect_not_found(get("/assets/" + std::string(escaped) + other_token.substr(1) + "/file.png"),
                   "escaped token");
}

// token_for accepts any string, so the folder rule is applied again when serving. An upper-case id
// passes, while an id of 65 characters, "..", or an id with no folder gets a 404.
TEST_F(Preview, ProjectIds) {
  // What the project folder rule says of an id still holds behind its token.
  const std::string upper = "ABCDEF";
  enginetest::write_project(root, upper, "Upper");
  gdtest::write_text(root / upper / "a.png", "upper");
  EXPECT_EQ(get("/assets/" + grants.token_for(upper) + "/a.png").body_bytes(), "upper");
  expect_not_found(get("/assets/" + grants.token_for(std::string(65, 'a')) + "/a.png"), "long id");
  expect_not_found(get("/assets/" + grants.token_for("..") + "/a.png"), "dots id");
  expect_not_found(get("/assets/" + grants.token_for("abc") + "/a.png"), "unknown project");
  // A project folder that is a link elsewhere still confines its files to the link's target.
  fs::create_directories(tmp / "elsewhere");
  gdtest::write_text(tmp / "elsewhere" / "b.png", "linked");
  // Here the project folder itself is a link. Its files are checked against the link's target, so
  // b.png there is served.
  fs::create_symlink(tmp / "elsewhere", root / "abcd");
  EXPECT_EQ(get("/assets/" + grants.token_for("abcd") + "/b.png").body_bytes(), "linked");
}

TEST_F(Preview, SpecialFilesAreRefused) {
  // A FIFO with a video name gets the same 404 as a missing file.
  ASSERT_EQ(::mkfifo((project / "pipe.mp4").c_str(), 0644), 0);
  expect_not_found(get(assets + "/pipe.mp4"), "fifo");
}

// Types come from the media set only. The extension is what follows the last dot, matched without
// regard to case. ".mp4" and "name." have no usable extension, "..mp4" does, and css, html and js
// fall to octet-stream.
TEST_F(Preview, MimeTable) {
  struct Case {
    const char *name, *type;
  } cases[] = {
      {"a.png", "image/png"},
      {"a.PNG", "image/png"},
      {"a.Png", "image/png"},
      {"a.jpg", "image/jpeg"},
      {"a.jpeg", "image/jpeg"},
      {"a.gif", "image/gif"},
      {"a.webp", "image/webp"},
      {"a.avif", "image/avif"},
      {"a.svg", "image/svg+xml"},
      {"a.mp4", "video/mp4"},
      {"a.m4v", "video/mp4"},
      {"a.mov", "video/quicktime"},
      {"a.webm", "video/webm"},
      {"a.mp3", "audio/mpeg"},
      {"a.m4a", "audio/mp4"},
      {"a.wav", "audio/wav"},
      {"a.ogg", "audio/ogg"},
      {"a.woff", "font/woff"},
      {"a.woff2", "font/woff2"},
      {"a.ttf", "font/ttf"},
      {"a.otf", "font/otf"},
      {".mp4", "application/octet-stream"},
      {"clip.WEBM", "video/webm"},
      {"style.css", "application/octet-stream"},
      {"index.html", "application/octet-stream"},
      {"main.js", "application/octet-stream"},
      {"name.", "application/octet-stream"},
      {"noext", "application/octet-stream"},
      {"..mp4", "video/mp4"},
      {"a.tar.mp3", "audio/mpeg"},
      {"a.\xff", "application/octet-stream"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gd::mime_type(c.name, gd::MimeSet::media), c.type) << c.name;
  // The served Content-Type follows the same table as mime_type.
  EXPECT_EQ(get(assets + "/.mp4").headers[0].second, "application/octet-stream");
  EXPECT_EQ(get(assets + "/clip.WEBM").headers[0].second, "video/webm");
  EXPECT_EQ(get(assets + "/style.css").headers[0].second, "application/octet-stream");
}

// The .glimmerdeck folder is refused by plain path, by encoded dot or slash, through a linked
// folder, through a linked file, and by absolute path. A sibling file whose name only starts the
// same way is served.
TEST_F(Preview, ProjectRecordsAreNeverServed) {
  // The records folder is the project's own; a link into it is refused as well, and a file of
  // a similar name outside it is served.
  gdtest::write_text(project / ".glimmerdeck" / "chat.json", "[]");
  gdtest::write_text(project / ".glimmerdeck.png", "look-alike");
  fs::create_directories(project / "data");
  fs::create_symlink(project / ".glimmerdeck", project / "data" / "records");
  fs::create_symlink(project / ".glimmerdeck" / "project.json", project / "meta.png");
  const std::string base = assets + "/";
  for (const std::string& path : std::vector<std::string>{
           ".glimmerdeck/project.json", ".glimmerdeck/chat.json", "%2Eglimmerdeck/project.json",
           ".glimmerdeck%2Fproject.json", "assets%2F..%2F.glimmerdeck%2Fchat.json", ".glimmerdeck",
           "data/records/project.json", "meta.png",
           "%2F" + root.string().substr(1) + "%2F" + kId + "%2F.glimmerdeck%2Fproject.json"})
    expect_not_found(get(base + path), path);
  EXPECT_EQ(get(base + ".glimmerdeck.png").body_bytes(), "look-alike");
}

// Only the exact path /runtime.html, with an optional query or fragment, is a document. The path
// is not decoded, so "%72untime.html" does not count.
TEST_F(Preview, OnlyTheRuntimePageIsADocument) {
  struct Case {
    const char* path;
    bool document;
  } cases[] = {
      {"/runtime.html", true},
      {"/runtime.html?v=2", true},
      {"/runtime.html#top", true},
      {"/runtime.html/", false},
      {"/Runtime.html", false},
      {"/%72untime.html", false},
      {"/assets/runtime.html", false},
      {"/assets/0f8e/evil.svg", false},
      {"/assets/0f8e/index.html", false},
      {"/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(gd::is_preview_document_path(c.path), c.document) << c.path;
}

// The file is 64 MiB (67108864 bytes), so the range starting at 67108860 covers its last 4 bytes.
// Three of those are the zeros left by the seek and the last is 'z'. Both answers leave `body`
// empty and describe a span of the open file instead.
TEST_F(Preview, LargeFileIsAnOpenSpanNotABuffer) {
  const auto big = project / "big.mp4";
  {
    std::ofstream out(big, std::ios::binary);
    out.seekp((64ll << 20) - 1);
    out.put('z');
  }
  auto r = get(assets + "/big.mp4", std::string("bytes=67108860-"));
  EXPECT_EQ(r.status, 206);
  EXPECT_TRUE(r.body.empty());
  ASSERT_TRUE(r.file);
  EXPECT_EQ(r.file->offset(), 67108860u);
  EXPECT_EQ(r.file->length(), 4u);
  EXPECT_EQ(r.body_bytes(), std::string("\0\0\0z", 4));
  auto whole = get(assets + "/big.mp4");
  EXPECT_TRUE(whole.body.empty());
  EXPECT_EQ(whole.body_length(), 64u << 20);
}

}  // namespace
