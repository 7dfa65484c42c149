// The built-in templates' table and the copy of a template into a new project.
#include "projects/templates.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "core/files.h"
#include "core/text.h"
#include "projects/template_data.h"

namespace gd {
namespace {

// One template as written in the table below. Each entry in `paths` is both the file's key under
// the template's embedded files and its path inside a new project.
struct TemplateInfo {
  std::string_view id;
  std::string_view title;
  std::string_view description;
  double duration;
  std::vector<std::string_view> paths;
};

// The libraries every composition carries beside its own files, so that it renders offline.
#define GD_GSAP kGsapFileName
// GD_THREE expands to two list entries, so a template that names it carries both Three.js files.
#define GD_THREE "three.module.min.js", "three.core.min.js"

// The order here is the order templates_list_json reports. The first entry also supplies
// gsap_library's bytes, and that works because it lists GD_GSAP.
const TemplateInfo kTemplates[] = {
    {"demodex",
     "Face mites",
     "An illustrated science explainer with a narrated voice, word by word captions and scene "
     "changes on every sentence.",
     52.85,
     {"index.html", "style.css", "motion.js", "assets/voice.m4a", GD_GSAP}},
    {"outspend",
     "Outspend your competitors",
     "A narrated explainer about the LTV to CAC ratio, with bar charts, timelines and a cost "
     "curve drawn on every sentence, and word by word captions.",
     121.6,
     {"index.html", "style.css", "motion.js", "assets/voice.m4a", "assets/fonts/inter.woff2",
      "assets/fonts/instrument-serif.woff2", GD_GSAP}},
    {"hundred-users",
     "Find 100 users",
     "A counter fills a crowd of 100 people, then a slot machine spins through the social "
     "networks and lands on Reddit.",
     13.0,
     {"index.html", "style.css", "motion.js", "assets/fonts/plus-jakarta-sans.woff2", GD_GSAP}},
    {"app-stores",
     "App store launch",
     "A 3D iPhone turns once while App Store and Google Play cards pop in at its sides.",
     5.667,
     {"index.html", "style.css", "motion.js", GD_GSAP, GD_THREE}},
    {"three-paths",
     "Three paths",
     "A diagram that goes from idea to build to launch, then splits into three paths, with the "
     "camera gliding over it.",
     12.5,
     {"index.html", "style.css", "motion.js", "assets/fonts/plus-jakarta-sans.woff2", GD_GSAP}},
    {"space-pullback",
     "Space pullback",
     "The camera pulls back from a stick figure into a sky of galaxies, a ringed planet and "
     "shooting stars.",
     5.333,
     {"index.html", "style.css", "stickman.js", "motion.js", "assets/swoosh.wav", GD_GSAP}},
    {"jury-trial",
     "Jury of Claudes",
     "A 3D courtroom fills with twelve Claude jurors while the camera pulls back, with word by "
     "word captions.",
     2.933,
     {"index.html", "style.css", "motion.js", "assets/fonts/inter.woff2",
      "assets/fonts/lora-italic.woff2", GD_GSAP, GD_THREE}},
    {"world-idea",
     "World idea",
     "A turning Earth, a light bulb that switches on and a laptop and iPhone that show your app.",
     6.5,
     {"index.html", "style.css", "phone-screen.js", "motion.js",
      "assets/fonts/plus-jakarta-sans.woff2", GD_GSAP, GD_THREE}},
    {"every-rep",
     "Every rep adds up",
     "A fitness app ad where one rep grows into sets, a streak, a year of workouts and a brand "
     "card, with its soundtrack.",
     15.0,
     {"index.html", "style.css", "scene.js", "motion.js",
      "assets/fonts/instrument-serif-italic.woff2", "assets/fonts/montserrat.woff2",
      "assets/soundtrack.m4a", GD_GSAP}},
};

#undef GD_GSAP
#undef GD_THREE

// Finds "<id>/<path>" (for example "demodex/index.html") by binary search, which needs the
// embedded table to be sorted by key. The result views the embedded bytes rather than copying
// them.
std::string_view embedded_bytes(std::string_view id, std::string_view path) {
  const auto& files = embedded_template_files();
  const std::string key = std::string(id) + "/" + std::string(path);
  auto it = std::lower_bound(files.begin(), files.end(), key,
                             [](const EmbeddedTemplateFile& f, const std::string& k) {
                               return f.key < std::string_view(k);
                             });
  // The table and the templates folder are built together; a listed file that was not
  // embedded is a build fault, found by the template tests before it ships.
  if (it == files.end() || it->key != key)
    throw std::logic_error("template file not embedded: " + key);
  // The byte count is end minus begin, so an empty embedded file gives an empty view.
  return {reinterpret_cast<const char*>(it->begin), static_cast<size_t>(it->end - it->begin)};
}

// Every listed file is resolved here, once for the whole table. A single unembedded path throws
// logic_error out of the build, so no partial table is ever returned.
std::vector<Template> build_table() {
  std::vector<Template> table;
  for (const auto& info : kTemplates) {
    // The files start empty and are filled next. Duration comes last in Template's order, even
    // though TemplateInfo keeps it before paths.
    Template t{info.id, info.title, info.description, {}, info.duration};
    for (auto path : info.paths) t.files.push_back({path, embedded_bytes(info.id, path)});
    table.push_back(std::move(t));
  }
  return table;
}

// Writes one template file below the project folder: its missing parent folders first.
// Returns 0 or the errno value of the failed step.
int write_template_file(const fs::path& folder, const TemplateFile& file) {
  // For a path such as "assets/fonts/inter.woff2", create_directories makes folder/assets/fonts.
  // For "index.html" the parent is the project folder itself, which already exists and reports no
  // error.
  const fs::path target = folder / fs::path(std::string(file.path));
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return ec.value();
  return write_file_in_place(target, file.bytes);
}

}  // namespace

std::string_view gsap_library() { return embedded_bytes(kTemplates[0].id, kGsapFileName); }

// The table is built on the first call and kept for the program's life. If build_table throws, the
// static is left uninitialised and the next call tries to build it again.
const std::vector<Template>& builtin_templates() {
  static const std::vector<Template> table = build_table();
  return table;
}

// Each summary carries only id, title, description and duration. The file lists and their bytes
// stay out of the listing.
Json templates_list_json(const std::vector<Template>& templates) {
  Json list = Json::array();
  for (const auto& t : templates) {
    Json summary = Json::object();
    summary["id"] = t.id;
    summary["title"] = t.title;
    summary["description"] = t.description;
    summary["duration"] = t.duration;
    list.push_back(std::move(summary));
  }
  return list;
}

// A linear search that returns the first template whose id matches, or nullptr for an unknown id.
const Template* find_template(const std::vector<Template>& templates, std::string_view id) {
  for (const auto& t : templates)
    if (t.id == id) return &t;
  return nullptr;
}

// create_project runs first and names the project with the template's title (for example "Face
// mites"). The template's files are then copied into the new folder one by one.
Result<ProjectMeta> project_from_template(ProjectStore& store,
                                          const std::vector<Template>& templates,
                                          std::string_view template_id, const std::string& agent) {
  const Template* chosen = find_template(templates, template_id);
  if (!chosen) return fail("That template does not exist.");
  GD_TRY(meta, create_project(store, std::string(chosen->title), agent));
  GD_TRY(folder, project_dir(store, meta.id));
  // The files are written without the store's lock: they are not metadata updates.
  for (const auto& file : chosen->files) {
    // On the first file that fails, the whole new project is deleted, including any files already
    // copied. The deletion's own result is ignored, and the caller sees only the copy error.
    if (int err = write_template_file(folder, file)) {
      (void)delete_project(store, meta.id);
      return fail("Could not copy the template: " + os_error_text(err));
    }
  }
  return meta;
}

}  // namespace gd
