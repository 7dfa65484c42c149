// The HTTP vocabulary the schemes and the loopback endpoint share: the one Range reader in its
// two readings, file answers, and the one content-type table.
#include "http/http_message.h"

#include <gtest/gtest.h>

#include "http/byte_range.h"
#include "http/mime_types.h"
#include "support/test_support.h"

namespace gd {
namespace {

// Each case gives a Range header (null for none), a file size and a reading, with the expected
// answer and byte span. For example, "bytes=-3" on 10 bytes is a suffix of the last 3, so first 7
// and length 3, while "bytes=5-99" clips its end to the file, so first 5 and length 5.
TEST(HttpMessage, RangeTable) {
  struct Case {
    const char* header;
    std::uint64_t size;
    RangeReading reading;
    RangeAnswer answer;
    std::uint64_t first, length;
  };
  constexpr auto standard = RangeReading::standard;
  constexpr auto lenient = RangeReading::lenient;
  // Under the lenient reading a bound that is not a number counts as absent. So "bytes=x-1" reads
  // as "-1", the last byte (first 9, length 1), and "bytes=1-x" reads as "1-", giving first 1 and
  // length 9.
  const Case cases[] = {
      {nullptr, 10, standard, RangeAnswer::whole, 0, 10},
      {"bytes=2-4", 10, standard, RangeAnswer::partial, 2, 3},
      {"bytes=2-", 10, standard, RangeAnswer::partial, 2, 8},
      {"bytes=-3", 10, standard, RangeAnswer::partial, 7, 3},
      {"bytes=-30", 10, standard, RangeAnswer::partial, 0, 10},
      {"bytes=5-99", 10, standard, RangeAnswer::partial, 5, 5},
      {"bytes=10-", 10, standard, RangeAnswer::unsatisfiable, 0, 0},
      {"bytes=99999999-", 10, standard, RangeAnswer::unsatisfiable, 0, 0},
      {"bytes=-0", 10, standard, RangeAnswer::unsatisfiable, 0, 0},
      {"bytes=0-", 0, standard, RangeAnswer::unsatisfiable, 0, 0},
      {"bytes=4-2", 10, standard, RangeAnswer::whole, 0, 10},
      {"bytes=0-1,3-4", 10, standard, RangeAnswer::whole, 0, 10},
      {"items=0-1", 10, standard, RangeAnswer::whole, 0, 10},
      {"bytes=x-1", 10, standard, RangeAnswer::whole, 0, 10},
      {"bytes=1-x", 10, standard, RangeAnswer::whole, 0, 10},
      {"bytes=0 - 9", 10, standard, RangeAnswer::whole, 0, 10},
      // The same headers read the preview's way: never unsatisfiable, the first of a list,
      // a bound that is not a number counted as absent.
      {"bytes=10-", 10, lenient, RangeAnswer::whole, 0, 10},
      {"bytes=-0", 10, lenient, RangeAnswer::whole, 0, 10},
      {"bytes=0-", 0, lenient, RangeAnswer::whole, 0, 0},
      {"bytes=4-2", 10, lenient, RangeAnswer::whole, 0, 10},
      {"bytes=0-1,3-4", 10, lenient, RangeAnswer::partial, 0, 2},
      {"bytes=x-1", 10, lenient, RangeAnswer::partial, 9, 1},
      {"bytes=1-x", 10, lenient, RangeAnswer::partial, 1, 9},
      {"bytes=0 - 9", 10, lenient, RangeAnswer::whole, 0, 10},
      {"bytes=0-1", 2, lenient, RangeAnswer::partial, 0, 2},
      {"bytes=", 10, lenient, RangeAnswer::whole, 0, 10},
      {"bytes=--1", 10, lenient, RangeAnswer::whole, 0, 10},
      {"bytes=1--", 10, lenient, RangeAnswer::partial, 1, 9},
      {"bytes=1-2\x7f", 10, lenient, RangeAnswer::whole, 0, 10},
  };
  for (const auto& c : cases) {
    // A null pointer stands for a request without a Range header. The optional keeps the string
    // alive while parse_range reads it through its address.
    std::optional<std::string> header;
    if (c.header) header = c.header;
    auto r = parse_range(header ? &*header : nullptr, c.size, c.reading);
    // Each failure names the header and the reading, because the same header text appears under
    // both.
    const std::string what = std::string(c.header ? c.header : "none") +
                             (c.reading == lenient ? " (lenient)" : " (standard)");
    EXPECT_EQ(r.answer, c.answer) << what;
    // An unsatisfiable answer carries no span to compare, so its first and length are left
    // unchecked.
    if (c.answer != RangeAnswer::unsatisfiable) {
      EXPECT_EQ(r.first, c.first) << what;
      EXPECT_EQ(r.length, c.length) << what;
    }
  }
  // A header of 100000 digits with no "bytes=" unit still gets the whole file under the lenient
  // reading.
  const std::string long_header(100000, '9');
  EXPECT_EQ(parse_range(&long_header, 10, lenient).answer, RangeAnswer::whole);
}

TEST(HttpMessage, FileAnswers) {
  gdtest::TempDir tmp;
  gdtest::write_text(tmp / "a.webm", "0123456789");
  HttpRequest whole{"GET", "", "/a.webm", {}};
  auto r = file_response(whole, tmp / "a.webm", "video/webm");
  EXPECT_EQ(r.status, 200);
  // Header lookups on the answer are written here in both lowercase and capitalized form, and both
  // are expected to find the header.
  EXPECT_EQ(*r.header("content-length"), "10");
  HttpRequest beyond{"GET", "", "/a.webm", {{"range", "bytes=20-"}}};
  auto b = file_response(beyond, tmp / "a.webm", "video/webm");
  EXPECT_EQ(b.status, 416);
  EXPECT_EQ(*b.header("Content-Range"), "bytes */10");
  // A path that does not exist and a path that is a folder both answer 404.
  EXPECT_EQ(file_response(whole, tmp / "missing", "video/webm").status, 404);
  EXPECT_EQ(file_response(whole, tmp.path(), "video/webm").status, 404);  // a folder
}

// mime_type reads one table in two sets. The extension is matched without regard to case
// ("app.JS") and only the last one counts ("a.tar.mp3"). A leading-dot name, a dot only in a
// folder name, or a trailing dot all give application/octet-stream. Types outside the media set
// (html, js, css) also fall back to application/octet-stream there.
TEST(HttpMessage, OneTypeTableWithTheMediaSubset) {
  struct Case {
    const char* name;
    const char* all;
    const char* media;
  } cases[] = {
      {"index.html", "text/html; charset=utf-8", "application/octet-stream"},
      {"/assets/app.JS", "text/javascript; charset=utf-8", "application/octet-stream"},
      {"style.css", "text/css; charset=utf-8", "application/octet-stream"},
      {"clip.webm", "video/webm", "video/webm"},
      {"a.tar.mp3", "audio/mpeg", "audio/mpeg"},
      {"drawing.svg", "image/svg+xml", "image/svg+xml"},
      {"font.woff2", "font/woff2", "font/woff2"},
      {".png", "application/octet-stream", "application/octet-stream"},
      {"dir.png/noext", "application/octet-stream", "application/octet-stream"},
      {"name.", "application/octet-stream", "application/octet-stream"},
  };
  // Every name is checked against the full set and against the media subset.
  for (const auto& c : cases) {
    EXPECT_EQ(mime_type(c.name), c.all) << c.name;
    EXPECT_EQ(mime_type(c.name, MimeSet::media), c.media) << c.name;
  }
}

}  // namespace
}  // namespace gd
