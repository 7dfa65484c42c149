// The preview scheme's requests: the embedded runtime page and its script, and files inside a
// project folder, named by the project's preview token, with byte ranges.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/preview_grants.h"
#include "http/http_message.h"
#include "projects/project_store.h"

namespace gd {

inline constexpr const char* kPreviewScheme = "gdpreview";
// The policy every project file is served with.
inline constexpr const char* kPreviewFileCsp = "sandbox; default-src 'none'";
inline constexpr const char* kPreviewRuntimeMissing =
    "The preview runtime is missing. Run npm run build:runtime.";

// The embedded asset table's lookup: the bytes of a named asset, or nothing.
using PreviewAssetLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Extra settings the shell chooses.
struct PreviewOptions {
  // The loopback media origin, added to the runtime page's img-src, media-src and font-src
  // when the shell serves the composition's files over it (the web view cannot play media
  // from a custom scheme).
  std::optional<std::string> media_origin;
};

// Answers one request by its path; every method gets the answer a GET gets. Never fails:
// every refusal is 404 with a text/plain body. Ranges are read the lenient way: the preview
// never answers 416. A project's files are "/assets/{token}/{path}", with the token `grants`
// made for the project; its id in that place opens nothing.
HttpResponse serve_preview_request(const ProjectStore& store, const PreviewGrants& grants,
                                   const HttpRequest& request,
                                   const PreviewAssetLookup& lookup_asset,
                                   const PreviewOptions& options = {});

// The base address of a project's files for its own preview: "/assets/{token}/" after
// `route_base` (the loopback preview route, or the scheme's "gdpreview://localhost").
std::string preview_assets_base(PreviewGrants& grants, std::string_view route_base,
                                std::string_view project_id);

// The pieces, for the shell's own use and for tests.

// True only for the runtime page's path (a query or fragment aside): the one address of the
// scheme that may load as a document in a frame.
bool is_preview_document_path(std::string_view path);

// The content-security policy sent with the runtime page.
std::string preview_runtime_csp(const std::optional<std::string>& media_origin = std::nullopt);

}  // namespace gd
