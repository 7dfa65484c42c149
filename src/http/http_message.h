// The one request and response type of every HTTP-like door into the application: the URI
// schemes of the web view and the loopback media endpoint.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/file_span.h"
#include "http/byte_range.h"

namespace gd {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// One request as the scheme or the loopback endpoint received it.
struct HttpRequest {
  std::string method;  // "GET", "HEAD", ...
  std::string uri;     // the whole address as the web view sent it
  std::string path;    // the address's path, still percent-encoded, beginning with "/"
  HttpHeaders headers;

  // The first header of that name (compared without regard to ASCII case).
  const std::string* header(std::string_view name) const;
};

// One answer: the status, the headers in order, and the body as bytes or as a span of an open
// file that is streamed when the answer goes out (a large video is never read into memory).
struct HttpResponse {
  int status = 200;
  HttpHeaders headers;
  std::string body;
  std::shared_ptr<FileSpan> file;

  const std::string* header(std::string_view name) const;
  void set_header(std::string name, std::string value);
  // Bytes the body holds (the file span's length when there is one).
  std::uint64_t body_length() const;
  // The body's bytes, read from the file when it is a span (tests and small bodies).
  std::string body_bytes() const;
};

// Whether two header names are the same, without regard to ASCII case.
bool same_header_name(std::string_view a, std::string_view b);

// The standard reason phrase of an HTTP status code ("Not Found"), or null for a code without
// one.
const char* http_status_reason(int status);

// A plain-text answer: the status, "text/plain; charset=utf-8" and the text.
HttpResponse text_response(int status, std::string text);

// Answers GET or HEAD for a file with its content type, honouring a Range header read the
// standard way (206 with Content-Range, 416 with "bytes */size"). A file that cannot be opened
// answers 404 "Not found".
HttpResponse file_response(const HttpRequest& request, const std::filesystem::path& path,
                           const std::string& content_type);

}  // namespace gd
