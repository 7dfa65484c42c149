// The built-in templates: the gallery list, the frame every composition follows, and new
// projects made from a template (through the store and through the real bridge driver).
#include "projects/templates.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <regex>
#include <set>

#include "core/text.h"
#include "projects_support.h"

using gd::Json;
using gdtest::DriverSession;
using gdtest::PrivateHome;
using gdtest::TempStore;
namespace fs = std::filesystem;

namespace {

constexpr const char* kUnknown = "That template does not exist.";

const fs::path kTemplatesDir = fs::path(GD_TEST_SOURCE_DIR).parent_path() / "templates";

struct Expected {
  const char* id;
  const char* title;
  const char* description;
  const char* duration;  // as the list writes it
};
const Expected kExpected[] = {
    {"demodex", "Face mites",
     "An illustrated science explainer with a narrated voice, word by word captions and scene "
     "changes on every sentence.",
     "52.85"},
    {"outspend", "Outspend your competitors",
     "A narrated explainer about the LTV to CAC ratio, with bar charts, timelines and a cost "
     "curve drawn on every sentence, and word by word captions.",
     "121.6"},
    {"hundred-users", "Find 100 users",
     "A counter fills a crowd of 100 people, then a slot machine spins through the social "
     "networks and lands on Reddit.",
     "13.0"},
    {"app-stores", "App store launch",
     "A 3D iPhone turns once while App Store and Google Play cards pop in at its sides.", "5.667"},
    {"three-paths", "Three paths",
     "A diagram that goes from idea to build to launch, then splits into three paths, with the "
     "camera gliding over it.",
     "12.5"},
    {"space-pullback", "Space pullback",
     "The camera pulls back from a stick figure into a sky of galaxies, a ringed planet and "
     "shooting stars.",
     "5.333"},
    {"jury-trial", "Jury of Claudes",
     "A 3D courtroom fills with twelve Claude jurors while the camera pulls back, with word by "
     "word captions.",
     "2.933"},
    {"world-idea", "World idea",
     "A turning Earth, a light bulb that switches on and a laptop and iPhone that show your app.",
     "6.5"},
    {"every-rep", "Every rep adds up",
     "A fitness app ad where one rep grows into sets, a streak, a year of workouts and a brand "
     "card, with its soundtrack.",
     "15.0"},
};

std::string expected_summary(const Expected& e) {
  return std::string(R"({"id":)") + gd::json_quote(e.id) + R"(,"title":)" +
         gd::json_quote(e.title) + R"(,"description":)" + gd::json_quote(e.description) +
         R"(,"duration":)" + e.duration + "}";
}

size_t entries_in(const fs::path& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
  return n;
}

TEST(TemplatesList, NineInOrderWithTheirTextsAndDurations) {
  Json list = gd::templates_list_json(gd::builtin_templates());
  ASSERT_EQ(list.size(), std::size(kExpected));
  for (size_t i = 0; i < list.size(); ++i)
    EXPECT_EQ(gd::dump_compact(list[i]), expected_summary(kExpected[i])) << i;
}

// The frame every composition keeps, so that the gallery, the preview and the render treat
// them alike, and the files it links are all among the files a project receives.
TEST(TemplateFiles, EveryCompositionKeepsTheFrame) {
  for (const auto& t : gd::builtin_templates()) {
    SCOPED_TRACE(std::string(t.id));
    std::map<std::string, std::string_view> files;
    for (const auto& f : t.files) files[std::string(f.path)] = f.bytes;
    ASSERT_TRUE(files.count("index.html"));
    const std::string index(files["index.html"]);

    std::smatch root;
    ASSERT_TRUE(std::regex_search(index, root, std::regex(R"(<div id="root"([^>]*)>)")));
    const std::string attrs = root[1];
    auto attr = [&](const std::string& name) {
      std::smatch m;
      return std::regex_search(attrs, m, std::regex(" " + name + R"(="([^"]*)\")"))
                 ? std::string(m[1])
                 : std::string("(none)");
    };
    EXPECT_EQ(attr("data-composition-id"), "main");
    EXPECT_EQ(attr("data-start"), "0");
    EXPECT_EQ(attr("data-width"), "1080");
    EXPECT_EQ(attr("data-height"), "1920");
    EXPECT_DOUBLE_EQ(std::stod(attr("data-duration")), t.duration);

    // The timeline registered under "main" by one of its scripts.
    bool registered = false;
    for (const auto& [path, bytes] : files)
      if (path.ends_with(".js") || path == "index.html")
        registered =
            registered || bytes.find(R"(window.__timelines["main"] = )") != std::string_view::npos;
    EXPECT_TRUE(registered);

    // Every relative address the page or a module names is a file of the template; nothing
    // loads from the network.
    std::regex linked(R"((?:src|href)="([^"#]+)\"|from "([^"]+)\")");
    std::set<std::string> named;
    for (const auto& [path, bytes] : files) {
      if (!(path == "index.html" || path == "motion.js")) continue;
      const std::string text(bytes);
      for (std::sregex_iterator it(text.begin(), text.end(), linked), end; it != end; ++it)
        named.insert((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
    }
    for (std::string address : named) {
      EXPECT_EQ(address.find("//"), std::string::npos) << address;
      if (address.starts_with("./")) address = address.substr(2);
      EXPECT_TRUE(files.count(address)) << address << " is named but not carried";
    }
    // Fonts declared in the stylesheet are carried too.
    const std::string css(files["style.css"]);
    std::regex font_url(R"re(url\("([^"]+)"\))re");
    for (std::sregex_iterator it(css.begin(), css.end(), font_url), end; it != end; ++it)
      EXPECT_TRUE(files.count((*it)[1].str())) << (*it)[1].str();
  }
}

// The table and the templates folder name the same files with the same bytes.
TEST(TemplateFiles, TableMatchesTheTemplatesFolder) {
  for (const auto& t : gd::builtin_templates()) {
    SCOPED_TRACE(std::string(t.id));
    std::set<std::string> listed;
    for (const auto& f : t.files) {
      listed.insert(std::string(f.path));
      EXPECT_EQ(gdtest::read_text(kTemplatesDir / t.id / f.path), f.bytes) << f.path;
    }
    std::set<std::string> on_disk;
    for (const auto& entry : fs::recursive_directory_iterator(kTemplatesDir / t.id))
      if (entry.is_regular_file())
        on_disk.insert(fs::relative(entry.path(), kTemplatesDir / t.id).generic_string());
    EXPECT_EQ(listed, on_disk);
  }
}

TEST(ProjectFromTemplate, CopiesEveryFileBesideTheStandardFiles) {
  TempStore store;
  auto made =
      gd::project_from_template(store.store(), gd::builtin_templates(), "outspend", "codex");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->title, "Outspend your competitors");
  EXPECT_EQ(made->agent, "codex");
  EXPECT_EQ(made->sessionId, std::nullopt);
  EXPECT_EQ(made->createdAt, made->updatedAt);

  const fs::path folder = store.folder(*made);
  const auto& files = gd::find_template(gd::builtin_templates(), "outspend")->files;
  std::set<std::string> expected = {"hyperframes.json", "CLAUDE.md", "AGENTS.md", ".glimmerdeck"};
  for (const auto& f : files) {
    EXPECT_EQ(gdtest::read_text(folder / f.path), f.bytes) << f.path;
    expected.insert(std::string(f.path).substr(0, std::string(f.path).find('/')));
  }
  EXPECT_TRUE(fs::is_directory(folder / "assets" / "fonts"));
  std::set<std::string> present;
  for (const auto& entry : fs::directory_iterator(folder)) present.insert(entry.path().filename());
  EXPECT_EQ(present, expected);

  // The copy leaves the record as created: no chat, no session, the same times.
  auto stored = gd::read_project_meta(folder);
  ASSERT_TRUE(stored);
  EXPECT_EQ(gd::project_meta_file_text(*stored), gd::project_meta_file_text(*made));
  EXPECT_EQ(gdtest::read_text(store.chat_file(*made)), "[]");
}

TEST(ProjectFromTemplate, UnknownIdsCreateNothing) {
  TempStore store;
  for (const char* id : {"Demodex", " demodex", "demodex ", "", "demodex/..", "DEMODEX"}) {
    auto made = gd::project_from_template(store.store(), gd::builtin_templates(), id, "claude");
    ASSERT_FALSE(made) << id;
    EXPECT_EQ(made.error(), kUnknown) << id;
  }
  EXPECT_EQ(entries_in(store.root()), 0u);
}

// A folder that cannot be made (a file of the template stands where its folder should be):
// the whole new project goes, and the reply carries the system's error text.
TEST(ProjectFromTemplate, AFolderThatCannotBeMadeRemovesTheProject) {
  TempStore store;
  const std::string first = store.create().id;
  std::vector<gd::Template> table = {
      {"broken",
       "Broken",
       "A file where a folder should be.",
       {{"index.html", "<!doctype html>"}, {"assets", "a file"}, {"assets/fonts/a.woff2", "x"}},
       1.0}};
  auto made = gd::project_from_template(store.store(), table, "broken", "claude");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "Could not copy the template: " + gd::os_error_text(ENOTDIR));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(store.root()))
    left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{first});
}

// A file that cannot be written (the process may not grow a file past a limit, as on a full
// disk): the whole new project goes.
TEST(ProjectFromTemplate, AFileThatCannotBeWrittenRemovesTheProject) {
  TempStore store;
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 200 * 1024;  // above the standard files, below the narration
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto made =
      gd::project_from_template(store.store(), gd::builtin_templates(), "demodex", "claude");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "Could not copy the template: " + gd::os_error_text(EFBIG));
  EXPECT_EQ(entries_in(store.root()), 0u);
}

// Through the page's bridge: the list, the agent of the settings at the moment of the call,
// the new project first in the list, and the refusal of an unknown id.
TEST(TemplateCommands, ThroughTheBridge) {
  PrivateHome home;
  DriverSession driver(home.env());
  int id = 0;
  Json list = driver.call(++id, "templates_list");
  ASSERT_TRUE(list.contains("ok")) << list.dump();
  ASSERT_EQ(list["ok"].size(), 9u);
  EXPECT_EQ(gd::dump_compact(list["ok"][0]), expected_summary(kExpected[0]));
  EXPECT_EQ(gd::dump_compact(list["ok"][2]["duration"]), "13.0");

  Json older = driver.call(++id, "project_create");
  ASSERT_TRUE(older.contains("ok"));
  for (const char* agent : {"codex", "claude"}) {
    Json set = driver.call(++id, "settings_set",
                           {{"settings",
                             {{"agent", agent},
                              {"claudeModel", "opus"},
                              {"codexModel", ""},
                              {"renderQuality", "looks"}}}});
    ASSERT_TRUE(set.contains("ok")) << set.dump();
    Json made = driver.call(++id, "project_from_template", {{"templateId", "demodex"}});
    ASSERT_TRUE(made.contains("ok")) << made.dump();
    EXPECT_EQ(made["ok"]["title"], "Face mites");
    EXPECT_EQ(made["ok"]["agent"], agent);
    Json projects = driver.call(++id, "projects_list");
    EXPECT_EQ(projects["ok"][0]["id"], made["ok"]["id"]);
    const fs::path folder = home.root() / made["ok"]["id"].get<std::string>();
    for (const auto& f : gd::find_template(gd::builtin_templates(), "demodex")->files)
      EXPECT_EQ(gdtest::read_text(folder / f.path), f.bytes) << f.path;
  }
  const size_t before = entries_in(home.root());
  Json refused = driver.call(++id, "project_from_template", {{"templateId", "Demodex"}});
  EXPECT_EQ(refused, (Json{{"id", id}, {"err", kUnknown}}));
  EXPECT_EQ(entries_in(home.root()), before);
}

}  // namespace
