// The one request and response type of the URI schemes and the loopback media endpoint.
#include "http/http_message.h"

#include <algorithm>

namespace gd {

// Scans the table in order and returns the phrase of the first matching code; a code not in the
// table, such as 306 or 419, gives null, so callers must handle a null phrase.
const char* http_status_reason(int status) {
  static constexpr std::pair<int, const char*> kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& [known, reason] : kReasons)
    if (known == status) return reason;
  return nullptr;
}
namespace {

// Returns a pointer into `headers` to the first matching value; it stays valid only while the
// vector is not changed.
const std::string* find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (same_header_name(key, name)) return &value;
  return nullptr;
}

}  // namespace

bool same_header_name(std::string_view a, std::string_view b) {
  // The size check comes first, so std::equal never reads past the end of `b`; only A to Z are
  // folded, so other bytes must match exactly.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

const std::string* HttpRequest::header(std::string_view name) const {
  return find_header(headers, name);
}

const std::string* HttpResponse::header(std::string_view name) const {
  return find_header(headers, name);
}

// Replaces only the first header of that name, keeping its place in the order; later duplicates
// stay as they are. A name not present is appended.
void HttpResponse::set_header(std::string name, std::string value) {
  for (auto& [key, old] : headers) {
    if (same_header_name(key, name)) {
      old = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

// A file span, when set, wins over `body`, so a response with both reports and sends the span.
std::uint64_t HttpResponse::body_length() const { return file ? file->length() : body.size(); }

std::string HttpResponse::body_bytes() const { return file ? file->read_all() : body; }

HttpResponse text_response(int status, std::string text) {
  HttpResponse r;
  r.status = status;
  r.set_header("Content-Type", "text/plain; charset=utf-8");
  r.body = std::move(text);
  return r;
}

HttpResponse file_response(const HttpRequest& request, const std::filesystem::path& path,
                           const std::string& content_type) {
  std::uint64_t size = 0;
  // On failure it answers 404 before reading any Range header, so a missing file never yields 416.
  auto file = open_regular_file(path, &size);
  if (!file) return text_response(404, "Not found");
  // The range answer decides the status: unsatisfiable gives 416, partial gives 206, and anything
  // else keeps 200.
  auto range = parse_range(request.header("Range"), size, RangeReading::standard);
  HttpResponse r;
  r.set_header("Content-Type", content_type);
  r.set_header("Accept-Ranges", "bytes");
  // Returns without a file, Content-Length or body; only the Content-Range tells the client the
  // file's size.
  if (range.answer == RangeAnswer::unsatisfiable) {
    r.status = 416;
    r.set_header("Content-Range", "bytes */" + std::to_string(size));
    return r;
  }
  if (range.answer == RangeAnswer::partial) {
    r.status = 206;
    // Content-Range names the last byte inclusively, so first 100 and length 50 give "bytes
    // 100-149/size".
    r.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                      std::to_string(range.first + range.length - 1) + "/" +
                                      std::to_string(size));
  }
  // Content-Length is the range's length for both 200 and 206, matching the span set next.
  r.set_header("Content-Length", std::to_string(range.length));
  // Limits the streamed bytes to the chosen range, so only that part of the file goes out.
  file->set_span(range.first, range.length);
  r.file = std::move(file);
  return r;
}

}  // namespace gd
