// The preview scheme's requests: the embedded runtime page and files inside a project folder,
// with byte ranges, as a response record the shell sends on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/file_span.h"
#include "projects/project_store.h"

namespace gd {

inline constexpr const char* kPreviewScheme = "gdpreview";
// The http origin web views give a custom scheme on platforms that serve it under http.
inline constexpr const char* kPreviewHttpOrigin = "http://gdpreview.localhost";
inline constexpr const char* kPreviewRuntimeMissing =
    "The preview runtime is missing. Run npm run build:runtime.";

// A finished response: status, headers in order, and the body either in memory or as a span of
// an open file that the shell streams (a large video is never read whole into memory).
struct PreviewResponse {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::shared_ptr<FileSpan> file;

  // The body's length in bytes.
  std::uint64_t body_length() const { return file ? file->length() : body.size(); }
};

// What a request brings and what the handler may use besides the store.
struct PreviewRequest {
  std::string_view method;                // ignored: every method gets the answer a GET gets
  std::string_view target;                // the path with any query or fragment
  std::optional<std::string_view> range;  // the Range header's value, when present
};

// The embedded asset table's lookup: the bytes of a named asset, or nothing.
using PreviewAssetLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Extra settings the shell chooses.
struct PreviewOptions {
  // The loopback media origin, added to the runtime page's img-src, media-src and font-src
  // when the shell serves the composition's files over it (the web view cannot play media
  // from a custom scheme).
  std::optional<std::string> media_origin;
};

// Answers one request. Never fails: every refusal is 404 with a text/plain body.
PreviewResponse serve_preview_request(const ProjectStore& store, const PreviewRequest& request,
                                      const PreviewAssetLookup& lookup_asset,
                                      const PreviewOptions& options = {});

// The pieces, for the shell's own use and for tests.

// The content-security policy sent with the runtime page.
std::string preview_runtime_csp(const std::optional<std::string>& media_origin = std::nullopt);

// The Content-Type for a file name, by its extension (ASCII case-insensitive).
std::string preview_mime_type(std::string_view file_name);

// An inclusive byte span.
struct PreviewRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const PreviewRange&) const = default;
};

// The served range of a Range header for a file size, or nothing (send the whole file).
std::optional<PreviewRange> parse_byte_range(std::string_view header, std::uint64_t size);

// The body's bytes, read from the file when the body is a file span (tests and small bodies).
std::string preview_body_bytes(const PreviewResponse& response);

}  // namespace gd
