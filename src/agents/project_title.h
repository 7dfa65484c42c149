// The title a project takes from its first message.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "projects/project_store.h"
#include "projects/projects.h"

namespace gd {

// The first six words of the prompt, "…" after them when there were more, the first character
// in upper case, cut to 120 characters as clean_title cuts; "New video" when the prompt has no
// words.
std::string title_from_prompt(std::string_view prompt);

// Sets the project's title and updatedAt under the store's lock.
Result<ProjectMeta> set_project_title(const ProjectHandle& project, const std::string& title);

}  // namespace gd
