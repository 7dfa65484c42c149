// Byte ranges and file answers shared by the schemes and the loopback media endpoint, and the
// preview scheme's wiring.
#include <gtest/gtest.h>

#include "app/app.h"
#include "projects/projects.h"
#include "http/scheme_request.h"
#include "shell/headless_shell.h"
#include "support/test_support.h"

namespace gd {
namespace {

TEST(SchemeRequest, RangeTable) {
  struct Case {
    const char* header;
    std::uint64_t size;
    RangeAnswer answer;
    std::uint64_t first, length;
  };
  // Suffix ranges count from the end: "bytes=-3" on 10 bytes starts at 7, and "-30" is cut to the
  // whole file yet still answered as partial; an end past the file is cut, so "5-99" gives 5
  // bytes. A start at or past the size, a zero suffix, or any range on an empty file is
  // unsatisfiable, while reversed, multiple, non-byte or malformed ranges are ignored and the
  // whole file is served.
  const Case cases[] = {
      {nullptr, 10, RangeAnswer::whole, 0, 10},
      {"bytes=2-4", 10, RangeAnswer::partial, 2, 3},
      {"bytes=2-", 10, RangeAnswer::partial, 2, 8},
      {"bytes=-3", 10, RangeAnswer::partial, 7, 3},
      {"bytes=-30", 10, RangeAnswer::partial, 0, 10},
      {"bytes=5-99", 10, RangeAnswer::partial, 5, 5},
      {"bytes=10-", 10, RangeAnswer::unsatisfiable, 0, 0},
      {"bytes=99999999-", 10, RangeAnswer::unsatisfiable, 0, 0},
      {"bytes=-0", 10, RangeAnswer::unsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeAnswer::unsatisfiable, 0, 0},
      {"bytes=4-2", 10, RangeAnswer::whole, 0, 10},
      {"bytes=0-1,3-4", 10, RangeAnswer::whole, 0, 10},
      {"items=0-1", 10, RangeAnswer::whole, 0, 10},
      {"bytes=x-1", 10, RangeAnswer::whole, 0, 10},
  };
  for (const auto& c : cases) {
    // parse_range takes a pointer to the header text, or nullptr when the request has none, so the
    // text is held here for the call.
    std::optional<std::string> header;
    if (c.header) header = c.header;
    auto r = parse_range(header ? &*header : nullptr, c.size);
    EXPECT_EQ(r.answer, c.answer) << (c.header ? c.header : "none");
    // Only answers with a span to send have their first byte and length compared.
    if (c.answer != RangeAnswer::unsatisfiable) {
      EXPECT_EQ(r.range.first, c.first) << c.header;
      EXPECT_EQ(r.range.length, c.length) << c.header;
    }
  }
}

TEST(SchemeRequest, FileAnswers) {
  gdtest::TempDir tmp;
  gdtest::write_text(tmp / "a.webm", "0123456789");
  SchemeRequest whole{"GET", "", "/a.webm", {}};
  auto r = file_response(whole, tmp / "a.webm", "video/webm");
  EXPECT_EQ(r.status, 200);
  // Headers are looked up here in lower and in mixed case, and the request's own "range" header is
  // given in lower case.
  EXPECT_EQ(*r.header("content-length"), "10");
  SchemeRequest beyond{"GET", "", "/a.webm", {{"range", "bytes=20-"}}};
  auto b = file_response(beyond, tmp / "a.webm", "video/webm");
  EXPECT_EQ(b.status, 416);
  EXPECT_EQ(*b.header("Content-Range"), "bytes */10");
  EXPECT_EQ(file_response(whole, tmp / "missing", "video/webm").status, 404);
  // A folder gets the same 404 as a missing file.
  EXPECT_EQ(file_response(whole, tmp.path(), "video/webm").status, 404);  // a folder
}

// The preview scheme's wiring: the embedded runtime page with the loopback origin in its media
// policy, and a project's file as a span of the file it checked.
TEST(SchemeRequest, PreviewServesTheRuntimePageAndProjectFiles) {
  gdtest::TempDir tmp;
  std::ostringstream out;
  HeadlessShell shell(out);
  Runtime runtime;
  App app(shell, runtime);
  SchemeRequest runtime_page{"GET", "gdpreview://localhost/runtime.html", "/runtime.html", {}};
  // Until app.projects is set, even the runtime page is answered with 404.
  EXPECT_EQ(serve_preview(app, runtime_page).status, 404);  // before the managed state exists

  // The project store lives in the temporary folder, and the clip is written into the new
  // project's own folder, named by its id.
  app.projects = std::make_unique<ProjectStore>(tmp.path());
  auto meta = create_project(*app.projects, "Clip", "claude");
  ASSERT_TRUE(meta) << meta.error();
  gdtest::write_text(tmp / meta->id / "clip.webm", "0123456789");
  // These settings outlive this test, so both are cleared at its end; the lookup knows only one
  // name.
  set_asset_lookup([](std::string_view name) -> std::optional<EmbeddedAsset> {
    if (name != "runtime.html") return std::nullopt;
    return EmbeddedAsset{"<html>runtime</html>", "text/html", ""};
  });
  set_preview_media_base("http://127.0.0.1:4711/" + std::string(64, 'a') + "/preview");

  auto page = serve_preview(app, runtime_page);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<html>runtime</html>");
  ASSERT_NE(page.header("Content-Security-Policy"), nullptr);
  EXPECT_NE(page.header("Content-Security-Policy")->find("http://127.0.0.1:4711;"),
            std::string::npos)
      << *page.header("Content-Security-Policy");

  SchemeRequest clip{"GET", "", "/assets/" + meta->id + "/clip.webm", {{"Range", "bytes=2-4"}}};
  auto part = serve_preview(app, clip);
  EXPECT_EQ(part.status, 206);
  ASSERT_TRUE(part.file);
  EXPECT_EQ(part.file->read_all(), "234");

  set_asset_lookup(nullptr);
  set_preview_media_base("");
}

}  // namespace
}  // namespace gd
