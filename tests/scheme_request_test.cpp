// Byte ranges and file answers shared by the schemes and the loopback media endpoint, and the
// preview handler's registry.
#include <gtest/gtest.h>

#include "app.h"
#include "services/scheme_request.h"
#include "shell/headless_shell.h"
#include "support/test_support.h"

namespace gd {
namespace {

// Each row gives a Range header (null for none), a file size, and the expected answer with its
// first byte and length. A suffix such as "bytes=-3" on 10 bytes starts at 10 - 3 = 7, and a
// suffix or an end past the file is cut to the file ("-30" gives 0 and 10; "5-99" gives 5 and 5).
// A start at or past the size, a zero suffix, or an empty file is unsatisfiable. A reversed,
// multiple, non-byte or unreadable range falls back to the whole file.
TEST(SchemeRequest, RangeTable) {
  struct Case {
    const char* header;
    std::uint64_t size;
    RangeAnswer answer;
    std::uint64_t first, length;
  };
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
    // parse_range takes a pointer to the header text, so a row with no header passes nullptr
    // rather than an empty string.
    std::optional<std::string> header;
    if (c.header) header = c.header;
    auto r = parse_range(header ? &*header : nullptr, c.size);
    EXPECT_EQ(r.answer, c.answer) << (c.header ? c.header : "none");
    // An unsatisfiable answer carries no range worth comparing, so only the answer is checked for
    // those rows.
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
  EXPECT_EQ(*r.header("content-length"), "10");
  // A range starting at byte 20 of a 10-byte file gets 416, and its Content-Range names the full
  // size after "*".
  SchemeRequest beyond{"GET", "", "/a.webm", {{"range", "bytes=20-"}}};
  auto b = file_response(beyond, tmp / "a.webm", "video/webm");
  EXPECT_EQ(b.status, 416);
  EXPECT_EQ(*b.header("Content-Range"), "bytes */10");
  EXPECT_EQ(file_response(whole, tmp / "missing", "video/webm").status, 404);
  // A folder at the path is answered like a missing file.
  EXPECT_EQ(file_response(whole, tmp.path(), "video/webm").status, 404);  // a folder
}

TEST(SchemeRequest, PreviewAnswers404UntilAHandlerIsInstalled) {
  std::ostringstream out;
  HeadlessShell shell(out);
  Runtime runtime;
  App app(shell, runtime);
  SchemeRequest r{"GET", "gdpreview://localhost/runtime.html", "/runtime.html", {}};
  auto none = serve_preview(app, r);
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.body, "Not found");
  // The handler is installed without an app, so it stays in place after this test; clearing it at
  // the end restores the 404 that other tests start from.
  set_preview_handler([](App&, const SchemeRequest& req) { return text_response(200, req.path); });
  EXPECT_EQ(serve_preview(app, r).body, "/runtime.html");
  set_preview_handler(nullptr);
}

}  // namespace
}  // namespace gd
