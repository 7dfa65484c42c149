// The nine built-in templates and making a project from one of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "projects/project_store.h"
#include "projects/projects.h"

namespace gd {

// A file copied into a new project: its '/'-separated path inside the project and its bytes.
struct TemplateFile {
  std::string_view path;
  std::string_view bytes;
};

struct Template {
  std::string_view id;
  std::string_view title;
  std::string_view description;
  std::vector<TemplateFile> files;  // in the order they are written
  double duration = 0;              // seconds, as the gallery shows it
};

// The GSAP core file every new project and every template carries beside index.html, so that a
// composition loading it by this relative name plays and renders without a network.
inline constexpr std::string_view kGsapFileName = "gsap.min.js";
std::string_view gsap_library();

// The built-in templates in their gallery order. Built once; read-only afterwards.
const std::vector<Template>& builtin_templates();

// The gallery's list: {id, title, description, duration} per template, in order.
Json templates_list_json(const std::vector<Template>& templates);

// The template whose id equals `id` exactly, or none.
const Template* find_template(const std::vector<Template>& templates, std::string_view id);

// Creates a project titled with the template's title for `agent` and writes the template's
// files into it. An unknown id fails before anything is created; a file that cannot be written
// removes the whole new project.
Result<ProjectMeta> project_from_template(ProjectStore& store,
                                          const std::vector<Template>& templates,
                                          std::string_view template_id, const std::string& agent);

}  // namespace gd
