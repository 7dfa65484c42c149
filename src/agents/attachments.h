// Files the user attaches to a message: copied into the project's assets folder under clean,
// free names, and named to the agent in the prompt.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "projects/projects.h"

namespace gd {

// The last component of a path as the page sent it, or nothing when it has none (empty, the
// root, or ending in "..").
std::optional<std::string> attachment_source_name(std::string_view path);

// A file name cleaned for the assets folder: every character other than ASCII letters, digits,
// '-', '_' and '.' becomes '-', then '-' and '.' are removed at both ends; "file" when empty.
std::string clean_attachment_name(std::string_view name);

// Copies the files into the project's assets folder under free names; answers their
// "assets/{name}" paths in input order. Never writes through a link that leads out of the
// project.
Result<std::vector<std::string>> import_attachments(const ProjectHandle& project,
                                                    const std::vector<std::string>& paths);

// What the agent reads on its standard input: the prompt, and a note listing attached files.
std::string prompt_with_attachments(const std::string& prompt,
                                    const std::vector<std::string>& imported);

}  // namespace gd
