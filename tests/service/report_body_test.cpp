// The problem report's body, byte for byte, and the facts it carries about the system.
#include <gtest/gtest.h>

#include "service/report.h"
#include "support/test_support.h"

namespace {

// A baseline with no agent versions and no engine, so the rows add only what they test.
gd::InstallationFacts linux_facts() {
  gd::InstallationFacts f;
  f.os = "Linux";
  f.os_version = "12";
  f.arch = "x86_64";
  return f;
}

TEST(ReportBody, Table) {
  struct Case {
    const char* what;
    gd::ReportRequest request;
    gd::InstallationFacts facts;
    std::string body;
  };
  auto facts = linux_facts();
  auto both = facts;
  both.claude = "2.1.3 (Claude Code)";
  both.codex = "codex-cli 0.50.0";
  both.engine = "0.8.200";
  auto codex_only = facts;
  codex_only.codex = "codex-cli 0.50.0";
  auto no_os_version = facts;
  // With reset, the osVersion key is left out. Setting it to "" in the next line keeps the key
  // with an empty value.
  no_os_version.os_version.reset();
  auto empty_os_version = facts;
  empty_os_version.os_version = "";

  // GD_VERSION is pasted between raw literals, so each body tracks the build's version string.
  Case cases[] = {
      {"only the error",
       {"boom", {}, {}, {}, {}},
       facts,
       R"({"error":"boom","appVersion":")" GD_VERSION
       R"(","os":"Linux","osVersion":"12","arch":"x86_64"})"},
      {"everything, in key order",
       {"it \"broke\"\n\ttwice \x01", "Agent turn", "Claude Code", "es-ES", "Europe/Madrid"},
       both,
       R"({"error":"it \"broke\"\n\ttwice \u0001","context":"Agent turn","appVersion":")" GD_VERSION
       R"(","os":"Linux","osVersion":"12","arch":"x86_64","agent":"Claude Code","agentVersions":"Claude Code 2.1.3 (Claude Code)\nChatGPT codex-cli 0.50.0","engine":"0.8.200","locale":"es-ES","timezone":"Europe/Madrid"})"},
      {"one agent, no trailing line feed",
       {"e", "Preview", {}, {}, {}},
       codex_only,
       R"({"error":"e","context":"Preview","appVersion":")" GD_VERSION
       R"(","os":"Linux","osVersion":"12","arch":"x86_64","agentVersions":"ChatGPT codex-cli 0.50.0"})"},
      {"empty texts stay empty",
       {"", "", "", "", ""},
       facts,
       R"({"error":"","context":"","appVersion":")" GD_VERSION
       R"(","os":"Linux","osVersion":"12","arch":"x86_64","agent":"","locale":"","timezone":""})"},
      {"unknown OS version",
       {"e", {}, {}, {}, {}},
       no_os_version,
       R"({"error":"e","appVersion":")" GD_VERSION R"(","os":"Linux","arch":"x86_64"})"},
      {"empty OS version",
       {"e", {}, {}, {}, {}},
       empty_os_version,
       R"({"error":"e","appVersion":")" GD_VERSION
       R"(","os":"Linux","osVersion":"","arch":"x86_64"})"},
      {"non-ASCII as UTF-8",
       {"Ünïcødé ✓ /path", {}, {}, {}, {}},
       facts,
       R"({"error":"Ünïcødé ✓ /path","appVersion":")" GD_VERSION
       R"(","os":"Linux","osVersion":"12","arch":"x86_64"})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gd::problem_report_body(c.request, c.facts), c.body) << c.what;
}

// The cut counts characters, not bytes. 5000 'a' become 4000. 4000 two-byte é (8000 bytes) pass
// whole. 4001 four-byte characters keep 4000 of them, which is 16,000 bytes.
TEST(ReportBody, ErrorIsCutAtFourThousandCharacters) {
  auto facts = linux_facts();
  auto error_of = [&](const std::string& error) {
    auto body = gd::Json::parse(gd::problem_report_body({error, {}, {}, {}, {}}, facts));
    return body["error"].get<std::string>();
  };
  EXPECT_EQ(error_of(std::string(5000, 'a')), std::string(4000, 'a'));
  std::string letters;
  for (int i = 0; i < 4000; ++i) letters += "é";
  EXPECT_EQ(error_of(letters), letters) << "4000 two-byte letters are sent whole";
  std::string four_byte;
  for (int i = 0; i < 4001; ++i) four_byte += "\xF0\x9F\x8E\xAC";  // U+1F3AC
  EXPECT_EQ(error_of(four_byte), four_byte.substr(0, 4 * 4000));
}

// Only an uncommented VERSION_ID line counts. Double or single quotes are removed, and a backslash
// escape inside double quotes is undone. Surrounding spaces are trimmed, an empty quoted value
// gives "", and a missing key or missing file gives std::nullopt.
TEST(ReportFacts, OsReleaseVersionTable) {
  gdtest::TempDir dir;
  struct Case {
    const char* text;
    std::optional<std::string> version;
  } cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian "
       "GNU/Linux\"\nVERSION_ID=\"12\"\n",
       "12"},
      {"ID=fedora\nVERSION_ID=40\n", "40"},
      {"VERSION_ID='22.04'\n", "22.04"},
      {"VERSION_ID=\"1\\\"2\"", "1\"2"},
      {"# VERSION_ID=9\nID=arch\n", std::nullopt},
      {"ID=debian\nVERSION_CODENAME=trixie\n", std::nullopt},
      {"VERSION_ID=\"\"\n", ""},
      {"  VERSION_ID=3.19.1  \n", "3.19.1"},
  };
  for (const auto& c : cases) {
    // The same file is rewritten for each row, so rows cannot affect one another.
    gdtest::write_text(dir / "os-release", c.text);
    EXPECT_EQ(gd::os_release_version_id(dir / "os-release"), c.version) << c.text;
  }
  EXPECT_EQ(gd::os_release_version_id(dir / "missing"), std::nullopt);
}

}  // namespace
