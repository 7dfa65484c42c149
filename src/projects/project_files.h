// The composition text files of a project, gathered for the preview: every .html, .css and .js
// file up to four folders deep, outside the folders the engine, renders and tools keep.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "projects/project_store.h"

namespace gd {

// Relative path ('/'-joined, from the project folder) to the file's whole text. std::map keeps
// the keys in ascending byte order of their UTF-8 text.
using ProjectFiles = std::map<std::string, std::string>;

// Files larger than this are left out.
inline constexpr std::int64_t kMaxProjectFileBytes = 2'000'000;
// Files are gathered from the project folder (depth 0) and at most this many levels below it.
inline constexpr int kMaxProjectFileDepth = 4;

// Gathers the composition files under `folder`. Entries are examined without following
// symbolic links and only regular files are opened (without following links, without blocking)
// and read, their size checked on the opened file; anything unreadable or not UTF-8 is left out
// without a message.
ProjectFiles walk_project_files(const std::filesystem::path& folder);

// The project's files: the project id rule's messages, then the walk, which never fails.
Result<ProjectFiles> list_project_files(const ProjectStore& store, std::string_view project_id);

// The JSON object the page receives, keys in the map's order.
Json project_files_to_json(ProjectFiles files);

}  // namespace gd
