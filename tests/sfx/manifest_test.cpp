// The manifest format: what the strict reader accepts and refuses, the writer's exact text, the
// number format of `seconds`, the file-name rule and the whole-or-nothing file replace.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "sfx/sfx_manifest.h"
#include "sfx_support.h"

namespace gd {
namespace {

namespace fs = std::filesystem;

using sfxtest::clip;

// A one-clip manifest that the reader, refusal and load cases build on; refusal cases append to it
// or wrap it, so only the added part can be the cause of a refusal.
const char* kGood = R"({"version": 2, "files": [
  {"id": "a", "name": "A", "file": "a.wav", "category": "Impacts", "seconds": 1.5, "bytes": 10}]})";

// Each case pairs a text with the exact Manifest that parse_manifest must return; the `why` text
// is printed to name the case that fails.
TEST(SfxManifest, ReaderAccepts) {
  struct Case {
    const char* why;
    std::string text;
    Manifest expected;
  };
  // Fields in brace order are id, name, file, category, seconds, bytes, the same order
  // sfxtest::clip fills them.
  const Clip a{"a", "A", "a.wav", "Impacts", 1.5, 10};
  // The bounds accepted here face the refused ones in ReaderRefuses: version 4294967295 (2^32-1)
  // is read but 4294967296 is not, and bytes 18446744073709551615 (2^64-1) is read but one more is
  // not. Seconds has no integer limit, so 18446744073709551616 is read as a double.
  const Case cases[] = {
      {"the smallest", R"({"version":0,"files":[]})", {0, {}}},
      {"white space around",
       " \r\n\t{\"files\":[],\"version\":4294967295}\n\t ",
       {4294967295u, {}}},
      {"a clip", kGood, {2, {a}}},
      {"members in another order, others skipped",
       R"({"extra": {"deep": [1, {"x": null}]}, "files": [{"bytes": 10, "seconds": 1.5,
          "category": "Impacts", "file": "a.wav", "name": "A", "id": "a", "more": true}],
          "version": 2})",
       {2, {a}}},
      {"integer, negative and huge seconds; the largest size",
       R"({"version":1,"files":[
          {"id":"i","name":"","file":"i.wav","category":"","seconds":3,"bytes":18446744073709551615},
          {"id":"n","name":"","file":"n.wav","category":"","seconds":-0.25,"bytes":0},
          {"id":"h","name":"","file":"h.wav","category":"","seconds":18446744073709551616,"bytes":1},
          {"id":"e","name":"","file":"e.wav","category":"","seconds":1.5e-7,"bytes":1}]})",
       {1,
        {{"i", "", "i.wav", "", 3.0, 18446744073709551615ull},
         {"n", "", "n.wav", "", -0.25, 0},
         {"h", "", "h.wav", "", 18446744073709551616.0, 1},
         {"e", "", "e.wav", "", 1.5e-7, 1}}}},
      {"escapes and non-ASCII texts",
       R"({"version":1,"files":[{"id":"\u00e9\n","name":"Über \"laut\"","file":"x.wav",
          "category":"\/","seconds":0,"bytes":1}]})",
       {1,
        {{"\xc3\xa9\n",
          "\xc3\x9c"
          "ber \"laut\"",
          "x.wav", "/", 0.0, 1}}}},
  };
  // ASSERT, not EXPECT: dereferencing `read` after a failed parse would be undefined.
  for (const auto& c : cases) {
    auto read = parse_manifest(c.text);
    ASSERT_TRUE(read) << c.why;
    EXPECT_EQ(*read, c.expected) << c.why;
  }
}

// with_clip puts a valid clip "a" before the clip under test, so each refusal shows that one bad
// clip fails the whole manifest rather than being dropped.
TEST(SfxManifest, ReaderRefuses) {
  auto with_clip = [](const std::string& members) {
    return R"({"version":1,"files":[)" + std::string(R"({"id":"a","name":"A","file":"a.wav",)") +
           R"("category":"C","seconds":1,"bytes":1},{)" + members + "}]}";
  };
  // Holds clip "b"'s id, name, file and category members, so each case appends only the seconds
  // and bytes it varies.
  const std::string six = R"("id":"b","name":"B","file":"b.wav","category":"C",)";
  // The reader parses strictly even where it keeps nothing. A NUL byte after the object, a
  // repeated member that is otherwise ignored, and broken JSON inside a skipped member all refuse
  // the text. Bytes must be a plain non-negative integer, so 12.0, -0 and 1e2 are refused.
  const std::pair<const char*, std::string> cases[] = {
      {"empty text", ""},
      {"byte-order mark", "\xEF\xBB\xBF" + std::string(kGood)},
      {"trailing text", std::string(kGood) + " x"},
      {"two values", std::string(kGood) + std::string(kGood)},
      {"a NUL byte, then more text", std::string(kGood) + std::string("\0 x", 3)},
      {"a NUL byte, then nothing", std::string(kGood) + std::string(1, '\0')},
      {"an array", "[]"},
      {"a text", "\"x\""},
      {"no version", R"({"files":[]})"},
      {"no files", R"({"version":1})"},
      {"version twice", R"({"version":1,"files":[],"version":1})"},
      {"other member twice", R"({"version":1,"files":[],"x":1,"x":2})"},
      {"negative version", R"({"version":-1,"files":[]})"},
      {"version past 32 bits", R"({"version":4294967296,"files":[]})"},
      {"version with a fraction", R"({"version":1.0,"files":[]})"},
      {"version in exponent form", R"({"version":1e2,"files":[]})"},
      {"version as text", R"({"version":"1","files":[]})"},
      {"files an object", R"({"version":1,"files":{}})"},
      {"a clip that is a number", R"({"version":1,"files":[1]})"},
      {"no seconds", with_clip(R"("id":"b","name":"B","file":"b.wav","category":"C","bytes":1)")},
      {"id twice", with_clip(six + R"("seconds":1,"bytes":1,"id":"c")")},
      {"bytes 12.0", with_clip(six + R"("seconds":1,"bytes":12.0)")},
      {"bytes -0", with_clip(six + R"("seconds":1,"bytes":-0)")},
      {"bytes 1e2", with_clip(six + R"("seconds":1,"bytes":1e2)")},
      {"bytes past 64 bits", with_clip(six + R"("seconds":1,"bytes":18446744073709551616)")},
      {"bytes as text", with_clip(six + R"("seconds":1,"bytes":"12")")},
      {"seconds as text", with_clip(six + R"("seconds":"1","bytes":1)")},
      {"seconds null", with_clip(six + R"("seconds":null,"bytes":1)")},
      {"seconds beyond a double", with_clip(six + R"("seconds":1e400,"bytes":1)")},
      {"id a number",
       with_clip(R"("id":5,"name":"B","file":"b.wav","category":"C","seconds":1,"bytes":1)")},
      {"name null",
       with_clip(R"("id":"b","name":null,"file":"b.wav","category":"C","seconds":1,"bytes":1)")},
      {"bad JSON in a skipped member", R"({"version":1,"files":[],"x":[1,]})"},
  };
  for (const auto& [why, text] : cases) EXPECT_FALSE(parse_manifest(text)) << why;
}

TEST(SfxManifest, WriterGoldenTexts) {
  EXPECT_EQ(serialize_manifest({1, {}}), "{\n  \"version\": 1,\n  \"files\": []\n}");

  Manifest m{7,
             {Clip{"whoosh-1", "Fast \"Whoosh\" \\ \xc3\xa9/", "a.wav", "Whooshes", 3.0, 40000},
              Clip{"c", std::string("\b\t\n\f\r\x01\x1f\x7f", 8), "c.ogg", "", 0.00001, 0},
              Clip{"big", "B", "b.mp3", "Impacts", 1e16, 18446744073709551615ull}}};
  const std::string golden = R"({
  "version": 7,
  "files": [
    {
      "id": "whoosh-1",
      "name": "Fast \"Whoosh\" \\ é/",
      "file": "a.wav",
      "category": "Whooshes",
      "seconds": 3.0,
      "bytes": 40000
    },
    {
      "id": "c",
      "name": "\b\t\n\f\r\u0001\u001f)"
                             "\x7f"
                             R"(",
      "file": "c.ogg",
      "category": "",
      "seconds": 0.00001,
      "bytes": 0
    },
    {
      "id": "big",
      "name": "B",
      "file": "b.mp3",
      "category": "Impacts",
      "seconds": 1e16,
      "bytes": 18446744073709551615
    }
  ]
})";
  EXPECT_EQ(serialize_manifest(m), golden);
  // What the writer writes, the reader reads back unchanged.
  EXPECT_EQ(parse_manifest(golden), m);

  // A member the reader skipped is gone after a rewrite; 3 is written back as 3.0.
  auto read = parse_manifest(
      R"({"version":3,"x":1,"files":[{"id":"a","name":"A","file":"a.wav","category":"C","seconds":3,"bytes":1,"y":2}]})");
  ASSERT_TRUE(read);
  // Integral seconds are written with ".0" whatever form they were read in, and members the reader
  // skipped are not kept.
  EXPECT_EQ(
      serialize_manifest(*read),
      "{\n  \"version\": 3,\n  \"files\": [\n    {\n      \"id\": \"a\",\n      \"name\": \"A\",\n"
      "      \"file\": \"a.wav\",\n      \"category\": \"C\",\n      \"seconds\": 3.0,\n"
      "      \"bytes\": 1\n    }\n  ]\n}");
}

// Plain decimal is used from 0.00001 up to 9999999999999998.0. Below that range (9.999e-6) and
// from 1e16 up, the text switches to shortest exponent form with no '+' and no leading zeros in
// the exponent. NaN and infinity become "null".
TEST(SfxManifest, SecondsFormat) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {3.0, "3.0"},
      {2.57, "2.57"},
      {0.1, "0.1"},
      {-0.5, "-0.5"},
      {1234.5, "1234.5"},
      {123456.789, "123456.789"},
      {0.00001, "0.00001"},
      {0.000009999, "9.999e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {-1e16, "-1e16"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(format_seconds(value), text);
    // "null" cannot be read back by strtod, so only finite values are checked for a round trip.
    // -0.0 compares equal to 0.0, so the sign is checked only by the text "-0.0".
    if (std::isfinite(value)) {
      EXPECT_EQ(std::strtod(text, nullptr), value) << text;
    }
  }
}

// Names of up to 119 characters drawn from letters, digits, '-', '_' and '.' pass. A leading dot
// fails, while inner dots, as in "a..b", pass. Separators, spaces, non-ASCII bytes and newlines
// fail, as does the empty name.
TEST(SfxManifest, SafeFileNames) {
  const std::pair<std::string, bool> cases[] = {
      {"boom.wav", true},
      {"a..b", true},
      {"A-Z_0-9.x", true},
      {std::string(119, 'a'), true},
      {std::string(120, 'a'), false},
      {"", false},
      {".wav", false},
      {".", false},
      {"../x", false},
      {"x/y", false},
      {"x\\y", false},
      {"a b.wav", false},
      {"\xc3\xa9.wav", false},
      {"a\nb", false},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(is_safe_file_name(name), safe) << name;
}

TEST(SfxManifest, LoadRefusesWhatIsNotAReadableManifestFile) {
  gdtest::TempDir tmp;
  // load_manifest takes the folder and reads manifest.json inside it; a folder that does not exist
  // gives no manifest.
  EXPECT_FALSE(load_manifest(tmp / "missing"));

  gdtest::write_text(tmp / "manifest.json", kGood);
  EXPECT_TRUE(load_manifest(tmp.path()));

  // 0xff never occurs in UTF-8, so a text that is otherwise good JSON is refused for the one byte.
  const std::string bad_utf8 = R"({"version":1,"files":[{"id":"a","name":")"
                               "\xff"
                               R"(","file":"a.wav","category":"C","seconds":1,"bytes":1}]})";
  gdtest::write_text(tmp / "manifest.json", bad_utf8);
  EXPECT_FALSE(load_manifest(tmp.path()));

  // A good manifest padded past 64 MB is not read at all.
  gdtest::write_text(tmp / "manifest.json", std::string(kGood) + std::string(64'000'000, ' '));
  EXPECT_FALSE(load_manifest(tmp.path()));

  // A folder or a FIFO in the manifest's place: nothing, and no read that never ends.
  fs::remove(tmp / "manifest.json");
  fs::create_directory(tmp / "manifest.json");
  EXPECT_FALSE(load_manifest(tmp.path()));
  fs::remove(tmp / "manifest.json");
  // A FIFO with no writer would block an ordinary open for reading, so this case only returns if
  // load_manifest does not read it as a plain file.
  ASSERT_EQ(::mkfifo((tmp / "manifest.json").c_str(), 0600), 0);
  EXPECT_FALSE(load_manifest(tmp.path()));
}

// Both lists of sounds are written by write_manifest: at each limit of the reader, the case
// just inside is written and reads back unchanged, the case just past it is refused before
// anything is written, and the list there before stays as it was.
TEST(SfxManifest, TheWriterRefusesWhatTheReaderWouldNotReadBack) {
  const auto named = [](std::string name, double seconds = 1.5) {
    return Manifest{1, {Clip{"a", std::move(name), "a.wav", "C", seconds, 1}}};
  };
  // The length of the text with an empty name. A name of 64'000'000 - base 'n' characters, which
  // need no escape, makes the text exactly 64,000,000 bytes; one more character makes 64,000,001.
  const std::size_t base = serialize_manifest(named("")).size();
  // The refusal texts are compared whole, so any change to their wording must also be made here.
  const std::string too_large =
      "the list of sounds would be larger than 64 MB, more than the application reads back";
  const std::string not_utf8 =
      "the sound \"a\" has a text that is not UTF-8, which the list of sounds cannot hold";
  const std::string not_finite =
      "the length of the sound \"a\" is not a number the list of sounds can hold";
  struct Case {
    const char* why;
    Manifest manifest;
    std::optional<std::string> refusal;
  };
  // A quote is written as \" (two bytes), so 64'000'000 - base - 1 characters plus one quote come
  // to 64,000,001 bytes. In the refusal for a bad id, the id is shown with the broken byte
  // replaced by U+FFFD.
  const Case cases[] = {
      {"64 MB exactly", named(std::string(64'000'000 - base, 'n')), std::nullopt},
      {"one byte past 64 MB", named(std::string(64'000'001 - base, 'n')), too_large},
      {"an escape that makes the text one byte too long",
       named(std::string(64'000'000 - base - 1, 'n') + "\""), too_large},
      {"characters of each UTF-8 length", named("a\u00e9\u20ac\U0001F600"), std::nullopt},
      {"control characters and NUL", named(std::string("\0\x01\x1f\x7f", 4)), std::nullopt},
      {"a byte that starts no character", named("a\xff"), not_utf8},
      {"a character cut short", named("\xe2\x82"), not_utf8},
      {"an encoded surrogate", named("\xed\xa0\x80"), not_utf8},
      {"an overlong encoding", named("\xc0\xaf"), not_utf8},
      {"an id that is not UTF-8", Manifest{1, {Clip{"\xc3", "n", "a.wav", "C", 1, 1}}},
       "the sound \"\xef\xbf\xbd\" has a text that is not UTF-8, which the list of sounds "
       "cannot hold"},
      {"a category that is not UTF-8", Manifest{1, {Clip{"a", "n", "a.wav", "\x80", 1, 1}}},
       not_utf8},
      {"the largest length", named("n", std::numeric_limits<double>::max()), std::nullopt},
      {"the smallest length", named("n", std::numeric_limits<double>::denorm_min()), std::nullopt},
      {"a negative zero length", named("n", -0.0), std::nullopt},
      {"an infinite length", named("n", std::numeric_limits<double>::infinity()), not_finite},
      {"a length that is not a number", named("n", std::numeric_limits<double>::quiet_NaN()),
       not_finite},
      {"the largest size and version",
       Manifest{0xFFFFFFFFu, {Clip{"a", "n", "a.wav", "C", 1, UINT64_MAX}}}, std::nullopt},
  };
  // A good list is written first so that each refused write can be checked against it: the file is
  // unchanged, and no other file is left in the folder.
  const Manifest before{1, {clip("old", "old.wav", 3)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    gdtest::TempDir tmp;
    ASSERT_TRUE(write_manifest(tmp.path(), before));
    // Each case gets a fresh TempDir, so what one case leaves behind cannot affect the next.
    auto written = write_manifest(tmp.path(), c.manifest);
    if (c.refusal) {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(), *c.refusal);
      EXPECT_EQ(load_manifest(tmp.path()), before);
      // Only manifest.json may remain, so a refused write leaves no partial or temporary file
      // behind.
      EXPECT_EQ(sfxtest::entries(tmp.path()), std::vector<std::string>{"manifest.json"});
    } else {
      ASSERT_TRUE(written) << written.error();
      auto read = load_manifest(tmp.path());
      ASSERT_TRUE(read);
      EXPECT_EQ(read->version, c.manifest.version);
      ASSERT_EQ(read->files.size(), 1u);
      const Clip& back = read->files[0];
      EXPECT_TRUE(back == c.manifest.files[0]);  // no dump of a 64 MB name on failure
      // -0.0 == 0.0 is true, so the Clip comparison alone would not notice a lost sign; signbit
      // does.
      EXPECT_EQ(std::signbit(back.seconds), std::signbit(c.manifest.files[0].seconds));
    }
  }
}

// Each write must leave manifest.json holding exactly serialize_manifest's text and nothing else
// in the folder.
TEST(SfxManifest, WriteReplacesTheFileWholeOrNotAtAll) {
  gdtest::TempDir tmp;
  Manifest first{1, {clip("a", "a.wav", 3)}};
  ASSERT_TRUE(write_manifest(tmp.path(), first));
  EXPECT_EQ(gdtest::read_text(tmp / "manifest.json"), serialize_manifest(first));

  Manifest second{2, {}};
  ASSERT_TRUE(write_manifest(tmp.path(), second));
  EXPECT_EQ(gdtest::read_text(tmp / "manifest.json"), serialize_manifest(second));
  EXPECT_EQ(sfxtest::entries(tmp.path()), std::vector<std::string>{"manifest.json"});

  // A folder in the way: the operating system's text alone, nothing left behind.
  gdtest::TempDir other;
  // The folder is given content so that a write cannot simply take its place.
  fs::create_directories(other / "manifest.json" / "inside");
  auto failed = write_manifest(other.path(), first);
  ASSERT_FALSE(failed);
  // The error is the bare system message, with no path or wording added.
  EXPECT_EQ(failed.error(), "Is a directory");
  EXPECT_EQ(sfxtest::entries(other.path()), std::vector<std::string>{"manifest.json"});
  // The failed write leaves the folder in the way, and its content, untouched.
  EXPECT_TRUE(fs::exists(other / "manifest.json" / "inside"));
}

}  // namespace
}  // namespace gd
