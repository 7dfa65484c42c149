// The shell's asset protocol: files under the data folder ("$APPDATA/**"), addressed as
// asset://localhost/{percent-encoded absolute path}.
#include "http/asset_protocol.h"

#include <cstdlib>
#include <memory>

#include "core/url.h"

namespace gd {
namespace {

std::optional<std::filesystem::path> real_path(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::filesystem::path(resolved.get());
}

}  // namespace

std::optional<std::filesystem::path> resolve_asset_path(std::string_view request_path,
                                                        const std::filesystem::path& data_dir) {
  if (request_path.empty() || request_path.front() != '/') return std::nullopt;
  std::string decoded = percent_decode(request_path.substr(1));
  if (decoded.empty() || decoded.front() != '/' || decoded.find('\0') != std::string::npos)
    return std::nullopt;
  auto root = real_path(data_dir);
  auto file = real_path(decoded);
  if (!root || !file) return std::nullopt;
  // Compare whole path components, so "/data-evil" is not inside "/data".
  auto r = root->begin();
  auto f = file->begin();
  for (; r != root->end(); ++r, ++f) {
    if (f == file->end() || *r != *f) return std::nullopt;
  }
  if (f == file->end()) return std::nullopt;  // the data folder itself is not a file
  return file;
}

SchemeResponse serve_asset_request(const SchemeRequest& request,
                                   const std::filesystem::path& data_dir) {
  if (request.method != "GET" && request.method != "HEAD")
    return text_response(405, "Method not allowed");
  auto file = resolve_asset_path(request.path, data_dir);
  // Outside the scope and missing look alike, so the page learns nothing of other files.
  if (!file) return text_response(404, "Not found");
  // No CORS header: the page shows these files as images and media only, and no other frame
  // (the preview's agent-written code above all) may read them with a script.
  return file_response(request, *file, content_type_for(file->filename().string()));
}

}  // namespace gd
