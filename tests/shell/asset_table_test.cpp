// The embedded asset table: exact lookup, the asset service's fallbacks, content types, the
// page's policy with its hashes, and the table the build embedded.
#include "shell/asset_table.h"

#include <brotli/encode.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/app_config.h"

namespace gd {
namespace {

// Brotli-compresses the text into a buffer sized by the encoder's worst-case bound, then trims it
// to the bytes actually written; a failed compression fails the calling test through EXPECT_TRUE
// instead of stopping it.
std::string compress(const std::string& plain) {
  size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  std::string out(size, '\0');
  // The size argument goes in as the buffer's capacity and comes back as the compressed length,
  // which the resize below relies on.
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                    BROTLI_DEFAULT_MODE, plain.size(),
                                    reinterpret_cast<const uint8_t*>(plain.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

using Files = std::vector<std::pair<std::string, std::string>>;

// Builds an AssetSet from plain texts. It appends the main page unless told not to, compresses
// each text into files, then adds one entry per compressed text. It also sets a fixed script hash,
// plus an inline hash for /runtime.html that the policy tests expect to see.
struct Fixture {
  std::vector<std::pair<std::string, std::string>> files;  // key, compressed
  AssetSet set;
  explicit Fixture(std::vector<std::pair<std::string, std::string>> plain, bool with_index = true) {
    if (with_index) plain.emplace_back("/index.html", "<!doctype html><p>main page");
    for (auto& [key, text] : plain) files.emplace_back(key, compress(text));
    for (auto& [key, data] : files) set.entries.push_back({key, data});
    set.script_hashes = {"'sha256-AAA='"};
    set.inline_hashes.push_back({"/runtime.html", {"'sha256-RRR='"}});
  }
};

// The policy builder gets the page's hashes and a loopback origin;
// HtmlCarriesThePolicyWithItsHashes expects that origin at the end of media-src.
AssetService service(const AssetSet& set) {
  return AssetService(
      set, [](const std::vector<std::string>& h) { return page_csp(h, "http://127.0.0.1:5"); });
}

// lookup takes only the exact key: it is case-sensitive, the leading slash is required, and there
// is no fallback. It answers the decompressed text.
TEST(AssetTable, LookupIsExactAndDecompresses) {
  Fixture f(Files{{"/runtime.html", "<!doctype html><p>runtime"}, {"/a.svg", "<svg/>"}});
  auto s = service(f.set);
  EXPECT_EQ(s.lookup("/a.svg"), "<svg/>");
  EXPECT_EQ(s.lookup("/A.svg"), std::nullopt);
  EXPECT_EQ(s.lookup("a.svg"), std::nullopt);
  EXPECT_EQ(s.lookup("/missing"), std::nullopt);
}

// find is lenient where lookup is exact. A missing slash is added, percent escapes are decoded, a
// bare name also tries name.html, and a folder name also tries its index.html. Anything else,
// including the empty name and a name in the wrong case, falls back to the main page.
TEST(AssetTable, ServiceFallbacks) {
  Fixture f(Files{{"/runtime.html", "RUNTIME"}, {"/docs/index.html", "DOCS"}, {"/x.js", "JS"}});
  auto s = service(f.set);
  const std::pair<const char*, const char*> cases[] = {
      {"runtime.html", "RUNTIME"},
      {"/runtime.html", "RUNTIME"},
      {"runtime", "RUNTIME"},
      {"runtime/", "RUNTIME"},
      {"%72untime.html", "RUNTIME"},
      {"docs", "DOCS"},
      {"docs/", "DOCS"},
      {"x.js", "JS"},
      {"missing", "<!doctype html><p>main page"},
      {"", "<!doctype html><p>main page"},
      {"Runtime.html", "<!doctype html><p>main page"},
  };
  for (auto [name, bytes] : cases) {
    auto a = s.find(name);
    ASSERT_TRUE(a) << name;
    EXPECT_EQ(a->bytes, bytes) << name;
  }
}

// Without the index entry the last fallback misses too, so an unknown name yields nothing while a
// present asset is still found.
TEST(AssetTable, NothingOnlyWhenAllFourMiss) {
  Fixture f(Files{{"/a.css", "x"}}, /*with_index=*/false);
  EXPECT_FALSE(service(f.set).find("runtime.html"));
  EXPECT_TRUE(service(f.set).find("a.css"));
}

// A truncated stream, trailing bytes after a complete stream, and input that is not Brotli at all
// each give nullopt, never partial text.
TEST(AssetTable, CorruptAndTruncatedStreamsDecodeToNothing) {
  std::string good = compress(std::string(5000, 'q'));
  EXPECT_EQ(brotli_decompress(good), std::string(5000, 'q'));
  EXPECT_EQ(brotli_decompress(good.substr(0, good.size() / 2)), std::nullopt);
  EXPECT_EQ(brotli_decompress(good + "junk"), std::nullopt);
  EXPECT_EQ(brotli_decompress("not brotli at all"), std::nullopt);
}

// Documents are kept decoded after the first request: every later request, from any thread and
// from a moved service, answers the same whole bytes, and a document that does not decode keeps
// answering nothing.
TEST(AssetTable, DocumentsAnswerTheSameBytesEveryTime) {
  std::string runtime = "<!doctype html><script>" + std::string(300000, 'r') + "</script>";
  std::string script = "start();" + std::string(300000, 's');
  Fixture f(Files{{"/runtime.html", runtime}, {"/a.js", "JS"}, {"/runtime.js", script}});
  // The front of files is /runtime.html because the plain list keeps its order and the index is
  // appended last. Dropping its final byte gives a stream that cannot decode.
  const std::string& whole = f.files.front().second;
  std::string broken = whole.substr(0, whole.size() - 1);
  f.set.entries.push_back({"/broken.html", broken});
  // The service is moved before any request, so the decoded copies must be served correctly by the
  // moved-to object.
  AssetService moved = service(f.set);
  AssetService s = std::move(moved);
  std::vector<std::thread> threads;
  // Atomic because four threads count mismatches at the same time.
  std::atomic<int> wrong = 0;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        if (s.lookup("/runtime.html") != runtime) ++wrong;
        if (s.lookup("/broken.html") != std::nullopt) ++wrong;
        if (s.lookup("/a.js") != "JS") ++wrong;
        if (s.lookup("/runtime.js") != script) ++wrong;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  // find must give the same whole bytes as lookup after the threads have run, and again on a
  // second call.
  auto page = s.find("runtime");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->bytes, runtime);
  EXPECT_EQ(s.find("runtime")->bytes, runtime);
}

// HTML answers carry page_csp's policy, with the fixture's script hash in script-src. The runtime
// page adds its own inline hash right after that one. A stylesheet gets its type and an empty
// policy.
TEST(AssetTable, HtmlCarriesThePolicyWithItsHashes) {
  Fixture f(Files{{"/runtime.html", "R"}, {"/x.css", "C"}});
  auto s = service(f.set);
  auto index = s.find("index.html");
  EXPECT_EQ(index->content_type, "text/html; charset=utf-8");
  EXPECT_EQ(index->csp,
            "default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-AAA='; connect-src "
            "'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: asset:; media-src "
            "https://glimmerdeck.app http://127.0.0.1:5; frame-src gdpreview:");
  EXPECT_NE(s.find("runtime.html")->csp.find("'sha256-AAA=' 'sha256-RRR='"), std::string::npos);
  auto css = s.find("x.css");
  EXPECT_EQ(css->content_type, "text/css; charset=utf-8");
  EXPECT_EQ(css->csp, "");
}

// A GET for the root gets 200 with the HTML type and a policy header; a POST to the same place
// gets 405.
TEST(AssetTable, PageRequestsAnswerWithTypeAndPolicy) {
  Fixture f(Files{{"/runtime.html", "R"}});
  auto s = service(f.set);
  HttpRequest get{"GET", "gdapp://localhost/", "/", {}};
  auto r = serve_page_request(s, get);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(*r.header("Content-Type"), "text/html; charset=utf-8");
  ASSERT_TRUE(r.header("Content-Security-Policy"));
  HttpRequest post{"POST", "gdapp://localhost/", "/", {}};
  EXPECT_EQ(serve_page_request(s, post).status, 405);
}

// Checks the table built into the binary. runtime.html must reference runtime.js with a v
// parameter made from the first 16 hex digits of the script's SHA-256. Every .js entry's base64
// SHA-256, written in CSP form, must be in script_hashes. The equal counts mean the list holds no
// extra hash.
TEST(AssetTable, TheEmbeddedTableHoldsThePagesAndTheirScriptHashes) {
  AssetSet set = embedded_asset_set();
  auto s = service(set);
  ASSERT_TRUE(s.lookup("/index.html"));
  ASSERT_TRUE(s.lookup("/runtime.html"));
  // The runtime page names its script with the version key of the script's own content.
  auto runtime_script = s.lookup("/runtime.js");
  ASSERT_TRUE(runtime_script);
  {
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(runtime_script->data()),
                      runtime_script->size());
    std::string version = std::string(g_checksum_get_string(sum)).substr(0, 16);
    g_checksum_free(sum);
    EXPECT_NE(s.lookup("/runtime.html")->find("<script src=\"runtime.js?v=" + version + "\">"),
              std::string::npos);
  }
  size_t scripts = 0;
  for (const auto& entry : set.entries) {
    std::string key(entry.key);
    // The size check comes first so that substr is never called with a start before the key's
    // beginning on keys shorter than three characters.
    if (key.size() < 3 || key.substr(key.size() - 3) != ".js") continue;
    auto plain = s.lookup(key);
    ASSERT_TRUE(plain) << key;
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(plain->data()), plain->size());
    // A SHA-256 digest is 32 bytes; len goes in as the buffer size and comes back as the length
    // written.
    guint8 digest[32];
    gsize len = sizeof digest;
    g_checksum_get_digest(sum, digest, &len);
    g_checksum_free(sum);
    gchar* b64 = g_base64_encode(digest, len);
    std::string hash = std::string("'sha256-") + b64 + "'";
    g_free(b64);
    EXPECT_NE(std::find(set.script_hashes.begin(), set.script_hashes.end(), hash),
              set.script_hashes.end())
        << key;
    ++scripts;
  }
  EXPECT_GE(scripts, 1u);
  EXPECT_EQ(scripts, set.script_hashes.size());
}

// The icon is 32 by 32 RGBA, which gives 4096 bytes. Byte 3 is the alpha of the top-left pixel.
// (16*32+16)*4+3 = 2115 is the alpha of the pixel at row 16, column 16. parse_semver throws on a
// two-part version, on a suffix, and on a leading zero.
TEST(AppConfig, ConstantsAndVersion) {
  auto c = build_app_context();
  EXPECT_EQ(c.product_name, "Glimmerdeck");
  EXPECT_EQ(c.version, GD_VERSION);
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.width, 1280);
  EXPECT_EQ(c.window.min_height, 600);
  EXPECT_EQ(c.icon_rgba.size(), 4096u);
  EXPECT_EQ(c.icon_rgba[3], 0);  // a transparent corner
  EXPECT_EQ(c.icon_rgba[(16 * 32 + 16) * 4 + 3], 255);
  EXPECT_THROW(parse_semver("5.0"), std::runtime_error);
  EXPECT_THROW(parse_semver("5.0.6-beta"), std::runtime_error);
  EXPECT_THROW(parse_semver("05.0.6"), std::runtime_error);
}

}  // namespace
}  // namespace gd
