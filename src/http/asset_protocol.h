// The shell's asset protocol: files under the data folder ("$APPDATA/**"), addressed as
// asset://localhost/{percent-encoded absolute path}.
#pragma once

#include <filesystem>
#include <optional>

#include "http/http_message.h"

namespace gd {

// Turns the request path (percent-encoded absolute file path after the leading "/") into the
// real file it names, with every symbolic link resolved, when that file lies inside the
// data folder (itself resolved). Nothing otherwise.
std::optional<std::filesystem::path> resolve_asset_path(std::string_view request_path,
                                                        const std::filesystem::path& data_dir);

// Answers GET and HEAD with the file and byte ranges; 404 "Not found" for a missing file or a
// path outside the scope, 405 for other methods.
HttpResponse serve_asset_request(const HttpRequest& request, const std::filesystem::path& data_dir);

}  // namespace gd
