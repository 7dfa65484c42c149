// The shell's asset protocol: files under the data folder ("$APPDATA/**"), addressed as
// asset://localhost/{percent-encoded absolute path}.
#include "http/asset_protocol.h"

#include "core/paths.h"
#include "core/url.h"
#include "http/mime_types.h"

namespace gd {

std::optional<std::filesystem::path> resolve_asset_path(std::string_view request_path,
                                                        const std::filesystem::path& data_dir) {
  if (request_path.empty() || request_path.front() != '/') return std::nullopt;
  std::string decoded = percent_decode(request_path.substr(1));
  if (decoded.empty() || decoded.front() != '/' || decoded.find('\0') != std::string::npos)
    return std::nullopt;
  return real_path_inside(data_dir, decoded);
}

HttpResponse serve_asset_request(const HttpRequest& request,
                                 const std::filesystem::path& data_dir) {
  if (request.method != "GET" && request.method != "HEAD")
    return text_response(405, "Method not allowed");
  auto file = resolve_asset_path(request.path, data_dir);
  // Outside the scope and missing look alike, so the page learns nothing of other files.
  if (!file) return text_response(404, "Not found");
  // No CORS header: the page shows these files as images and media only, and no other frame
  // (the preview's agent-written code above all) may read them with a script.
  return file_response(request, *file, mime_type(file->filename().native()));
}

}  // namespace gd
