// Requests to the application's URI schemes and the loopback media endpoint, their answers,
// and the registry through which the request handlers are installed.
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

namespace gd {

struct App;

// One request as the scheme or the loopback endpoint received it.
struct SchemeRequest {
  std::string method;  // "GET", "HEAD", ...
  std::string uri;     // the whole address as the web view sent it
  std::string path;    // the address's path, still percent-encoded, beginning with "/"
  std::vector<std::pair<std::string, std::string>> headers;

  // The first header of that name (compared without regard to ASCII case).
  const std::string* header(std::string_view name) const;
};

// One answer: the status, the headers in order, and the body as bytes or as a file range.
struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::shared_ptr<FileSpan> file;

  const std::string* header(std::string_view name) const;
  void set_header(std::string name, std::string value);
  // Bytes the body holds (the file range's length when there is one).
  std::uint64_t body_length() const;
};

// A plain-text answer: the status, "text/plain; charset=utf-8" and the text.
SchemeResponse text_response(int status, std::string text);

// The byte range a Range header asks of a resource of `size` bytes.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};
enum class RangeAnswer { whole, partial, unsatisfiable };
struct RangeRequest {
  RangeAnswer answer = RangeAnswer::whole;
  ByteRange range;
};
// Reads one "bytes=a-b", "bytes=a-" or "bytes=-n" range. A header that is absent, malformed or
// asks for several ranges is answered with the whole resource; a range starting at or past the
// end, or any range of an empty resource, is unsatisfiable.
RangeRequest parse_range(const std::string* header, std::uint64_t size);

// Answers GET or HEAD for a file with its content type, honouring a Range header (206 with
// Content-Range, 416 with "bytes */size"). A file that cannot be opened answers 404 "Not found".
SchemeResponse file_response(const SchemeRequest& request, const std::filesystem::path& path,
                             const std::string& content_type);

// The content type of a file name by its extension ("application/octet-stream" when unknown).
std::string content_type_for(std::string_view name);


// The preview scheme "gdpreview": serve_preview_request over the projects root, with the
// embedded runtime page and the loopback media origin.
SchemeResponse serve_preview(App& app, const SchemeRequest& request);

// An embedded web asset as the shell's asset service yields it.
struct EmbeddedAsset {
  std::string bytes;
  std::string content_type;
  std::string csp;  // the content-security policy the shell sends with it (HTML only)
};
using AssetLookup = std::function<std::optional<EmbeddedAsset>(std::string_view name)>;

// The shell's asset service: installed by the shell at start-up, used by the preview handler
// for "runtime.html". Without a shell it finds nothing.
void set_asset_lookup(AssetLookup lookup);
std::optional<EmbeddedAsset> lookup_embedded_asset(std::string_view name);

// The loopback media endpoint's base address for the preview route
// ("http://127.0.0.1:{port}/{secret}/preview"), set by the shell once the endpoint listens;
// empty without one. The preview handler hands it to the preview page, whose media cannot play
// from the scheme itself.
void set_preview_media_base(std::string base);
std::string preview_media_base();

}  // namespace gd
