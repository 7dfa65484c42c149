// The instruction files: a new project carries the guide byte for byte as CLAUDE.md and
// AGENTS.md and the GSAP copy the guide's example loads, the guide keeps its structure, and its
// tool synopses are the helper tools' own.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "projects/instruction_files.h"
#include "projects/templates.h"
#include "projects_support.h"

using gd::Json;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in{std::string(text)};
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

TEST(Instructions, NewProjectCarriesTheGuideAndTheEngineFile) {
  gdtest::PrivateHome home;
  gdtest::DriverSession driver(home.env());
  Json reply = driver.call(1, "project_create");
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  const fs::path folder = home.root() / reply["ok"]["id"].get<std::string>();
  EXPECT_EQ(gdtest::read_text(folder / "CLAUDE.md"), gd::authoring_guide());
  EXPECT_EQ(gdtest::read_text(folder / "AGENTS.md"), gd::authoring_guide());
  EXPECT_EQ(gdtest::read_text(folder / "hyperframes.json"), gd::hyperframes_project_file());
  // The same GSAP core file the built-in templates carry, under the name the guide loads.
  const std::string gsap = gdtest::read_text(folder / "gsap.min.js");
  EXPECT_EQ(gsap, gd::gsap_library());
  EXPECT_TRUE(gsap.starts_with("/*!\n * GSAP 3.14.2\n")) << gsap.substr(0, 40);
  for (const auto& t : gd::builtin_templates()) {
    const auto file = std::find_if(t.files.begin(), t.files.end(), [](const gd::TemplateFile& f) {
      return f.path == "gsap.min.js";
    });
    ASSERT_NE(file, t.files.end()) << t.id;
    EXPECT_EQ(file->bytes, gsap) << t.id;
  }
}

TEST(Instructions, EngineProjectFile) {
  const std::string text(gd::hyperframes_project_file());
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  Json parsed = Json::parse(text);
  EXPECT_EQ(gd::dump_pretty(parsed) + "\n", text);  // two-space layout, final newline
  std::vector<std::string> keys;
  for (auto it = parsed.begin(); it != parsed.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"$schema", "paths", "media"}));
  EXPECT_TRUE(parsed["$schema"].get<std::string>().ends_with("/schema/hyperframes.json"));
  EXPECT_EQ(parsed["$schema"], "https://" GD_VENDOR_HOST "/schema/hyperframes.json");
  EXPECT_EQ(parsed["paths"], (Json{{"blocks", "compositions"},
                                   {"components", "compositions/components"},
                                   {"assets", "assets"}}));
  EXPECT_EQ(
      gd::dump_compact(parsed["paths"]),
      R"({"blocks":"compositions","components":"compositions/components","assets":"assets"})");
  EXPECT_EQ(parsed["media"], (Json{{"autoProxy", true}}));
}

TEST(Instructions, GuideStructure) {
  const auto lines = lines_of(gd::authoring_guide());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "# Glimmerdeck project");
  std::vector<std::string> headings;
  bool in_code = false;
  for (const auto& line : lines) {
    if (starts_with(line, "```")) in_code = !in_code;
    if (in_code) continue;
    if (starts_with(line, "# ") && &line != &lines[0]) ADD_FAILURE() << "second title: " << line;
    if (starts_with(line, "## ")) headings.push_back(line.substr(3));
    if (starts_with(line, "###")) ADD_FAILURE() << "deeper heading: " << line;
  }
  EXPECT_FALSE(in_code) << "an unclosed code block";
  EXPECT_EQ(headings, (std::vector<std::string>{"The project", "The format", "Narration",
                                                "Sound effects", "Motion craft", "Captions",
                                                "Story and pacing", "How to work"}));
  // The format's rules are numbered 1 to 11; the way of working 1 to 5.
  const std::string guide(gd::authoring_guide());
  auto section = [&](const std::string& name) {
    size_t start = guide.find("\n## " + name + "\n");
    EXPECT_NE(start, std::string::npos) << name;
    size_t end = guide.find("\n## ", start + 1);
    return guide.substr(start, end == std::string::npos ? std::string::npos : end - start);
  };
  auto numbered = [](const std::string& text) {
    int count = 0;
    for (const auto& line : lines_of(text))
      if (starts_with(line, std::to_string(count + 1) + ". ")) ++count;
    return count;
  };
  EXPECT_EQ(numbered(section("The format")), 11);
  EXPECT_EQ(numbered(section("How to work")), 5);
  // The example loads the project's own GSAP copy exactly as the built-in templates do, never a
  // CDN, and registers under "main".
  EXPECT_NE(section("The format").find("  <script src=\"gsap.min.js\"></script>\n"),
            std::string::npos);
  EXPECT_EQ(guide.find("cdn."), std::string::npos);
  EXPECT_EQ(guide.find("https://"), std::string::npos);
  EXPECT_NE(section("The format").find("window.__timelines[\"main\"] = tl;"), std::string::npos);
  // A closing paragraph without heading ends the guide.
  EXPECT_TRUE(starts_with(lines.back(), "Write to the user in their language")) << lines.back();
  EXPECT_EQ(guide.back(), '\n');
}

// The guide's synopsis blocks (```text blocks of tool command lines) list exactly the helper
// tools' synopses, and every other mention of a tool uses only options its synopses name.
TEST(Instructions, GuideQuotesExactlyTheHelperToolSynopses) {
  const auto lines = lines_of(gd::authoring_guide());
  std::vector<std::string> quoted;
  bool in_text_block = false;
  for (const auto& line : lines) {
    if (line == "```text") {
      in_text_block = true;
      continue;
    }
    if (starts_with(line, "```")) {
      in_text_block = false;
      continue;
    }
    if (in_text_block && starts_with(line, "glimmerdeck-")) quoted.push_back(line);
  }
  std::vector<std::string> synopses(gd::kHelperToolSynopses.begin(), gd::kHelperToolSynopses.end());
  EXPECT_EQ(quoted, synopses);

  // Every `glimmerdeck-… sub` mention: a known tool and sub-command, and known options.
  std::map<std::string, std::set<std::string>> options;  // "tool sub" -> options
  for (const auto& synopsis : synopses) {
    std::istringstream words(synopsis);
    std::string tool, sub, word;
    words >> tool >> sub;
    auto& known = options[tool + " " + sub];
    while (words >> word) {
      size_t dashes = word.find("--");
      if (dashes != std::string::npos) known.insert(word.substr(dashes));
    }
  }
  const std::string guide(gd::authoring_guide());
  int mentions = 0;
  for (size_t at = guide.find("`glimmerdeck-"); at != std::string::npos;
       at = guide.find("`glimmerdeck-", at + 1)) {
    size_t end = guide.find('`', at + 1);
    ASSERT_NE(end, std::string::npos);
    std::istringstream words(guide.substr(at + 1, end - at - 1));
    std::string tool, sub, word;
    words >> tool >> sub;
    if (sub.empty()) continue;  // the tool named on its own
    ++mentions;
    ASSERT_TRUE(options.count(tool + " " + sub)) << guide.substr(at, end - at + 1);
    while (words >> word) {
      if (starts_with(word, "--")) {
        EXPECT_TRUE(options[tool + " " + sub].count(word))
            << word << " in " << guide.substr(at, end - at + 1);
      }
    }
  }
  EXPECT_GE(mentions, 3);
}

// The check's timeout and deadline errors: the agent runs the check once more with a longer
// `--timeout` (the option of the engine's check), and when the error comes again it looks in the
// composition's script for work that never ends; it never takes a repeated error for a busy
// computer and leaves the composition unexamined.
TEST(Instructions, GuideSendsARepeatedCheckDeadlineToTheScript) {
  const std::string guide(gd::authoring_guide());
  const size_t start = guide.find("`hyperframes check . --timeout 60000`");
  ASSERT_NE(start, std::string::npos);
  const std::string advice = guide.substr(start, guide.find('\n', start) - start);
  const size_t again = advice.find("`--timeout 120000`");
  ASSERT_NE(again, std::string::npos) << advice;
  const size_t loop = advice.find("loop that never ends", again);
  EXPECT_NE(loop, std::string::npos) << advice;
  EXPECT_LT(advice.find("comes again"), loop) << advice;
  for (const char* excuse : {"too busy", "not at fault", "change nothing, and tell"})
    EXPECT_EQ(guide.find(excuse), std::string::npos) << excuse;
}

}  // namespace
