// Requests to the application's URI schemes and the loopback media endpoint, their answers,
// and the registry through which the request handlers are installed.
#include "http/scheme_request.h"

#include <algorithm>
#include <charconv>
#include <mutex>

#include "app/app.h"
#include "core/url.h"
#include "engine/preview_protocol.h"

namespace gd {
namespace {

// Compares lengths first, then byte by byte, folding only A to Z.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

const std::string* find_header(const std::vector<std::pair<std::string, std::string>>& headers,
                               std::string_view name) {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return &value;
  return nullptr;
}

// The whole text must be digits: empty, "+5", " 5", "5x" or a value above 2^64 − 1 give nothing.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Process-wide state read and written from several threads; every access takes the mutex.
struct Registry {
  std::mutex mutex;
  AssetLookup assets;
  std::string preview_media_base;
};

// A function-local static, built on first use.
Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

const std::string* SchemeRequest::header(std::string_view name) const {
  return find_header(headers, name);
}

const std::string* SchemeResponse::header(std::string_view name) const {
  return find_header(headers, name);
}

// Replaces the first case-insensitive match in place, keeping its position; otherwise appends.
void SchemeResponse::set_header(std::string name, std::string value) {
  for (auto& [key, old] : headers) {
    if (iequals(key, name)) {
      old = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

std::uint64_t SchemeResponse::body_length() const {
  return file ? file->length() : body.size();
}

SchemeResponse text_response(int status, std::string text) {
  SchemeResponse r;
  r.status = status;
  r.set_header("Content-Type", "text/plain; charset=utf-8");
  r.body = std::move(text);
  return r;
}

// A missing header, another unit, a list of ranges or a malformed number gives the whole file
// rather than an error. For a 1000-byte file, "bytes=100-199" gives offset 100 and length 100,
// "bytes=100-" gives 100 and 900, "bytes=-300" gives 700 and 300, "bytes=-5000" gives 0 and 1000,
// "bytes=1000-" is unsatisfiable, and "bytes=200-100" gives the whole file.
RangeRequest parse_range(const std::string* header, std::uint64_t size) {
  RangeRequest whole{RangeAnswer::whole, {0, size}};
  if (!header) return whole;
  std::string_view spec = trim_spaces(*header);
  // The unit is matched case-sensitively.
  if (spec.substr(0, 6) != "bytes=") return whole;
  spec.remove_prefix(6);
  if (spec.find(',') != std::string_view::npos) return whole;
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  auto first_text = trim_spaces(spec.substr(0, dash));
  auto last_text = trim_spaces(spec.substr(dash + 1));
  RangeRequest unsatisfiable{RangeAnswer::unsatisfiable, {}};
  if (first_text.empty()) {
    auto suffix = parse_u64(last_text);
    if (!suffix) return whole;
    // A zero suffix, or an empty file, leaves no bytes to give.
    if (*suffix == 0 || size == 0) return unsatisfiable;
    std::uint64_t n = std::min(*suffix, size);
    return {RangeAnswer::partial, {size - n, n}};
  }
  auto first = parse_u64(first_text);
  if (!first) return whole;
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    auto asked = parse_u64(last_text);
    if (!asked || *asked < *first) return whole;
    // A last position past the end is cut to the file's last byte.
    last = std::min(*asked, last);
  }
  // This also makes every range of an empty file unsatisfiable, since `first` is at least 0.
  if (*first >= size) return unsatisfiable;
  return {RangeAnswer::partial, {*first, last - *first + 1}};
}

SchemeResponse file_response(const SchemeRequest& request, const std::filesystem::path& path,
                             const std::string& content_type) {
  std::uint64_t size = 0;
  auto file = open_regular_file(path, &size);
  // Any failure to open gives 404.
  if (!file) return text_response(404, "Not found");
  auto range = parse_range(request.header("Range"), size);
  SchemeResponse r;
  r.set_header("Content-Type", content_type);
  r.set_header("Accept-Ranges", "bytes");
  // A 416 answer carries the size in Content-Range and no body.
  if (range.answer == RangeAnswer::unsatisfiable) {
    r.status = 416;
    r.set_header("Content-Range", "bytes */" + std::to_string(size));
    return r;
  }
  if (range.answer == RangeAnswer::partial) {
    r.status = 206;
    r.set_header("Content-Range", "bytes " + std::to_string(range.range.first) + "-" +
                                      std::to_string(range.range.first + range.range.length - 1) +
                                      "/" + std::to_string(size));
  }
  // Content-Length is the span's length, which equals the size for a whole-file answer; set_span
  // narrows the file to the chosen range.
  r.set_header("Content-Length", std::to_string(range.range.length));
  file->set_span(range.range.first, range.range.length);
  r.file = std::move(file);
  return r;
}

std::string content_type_for(std::string_view name) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"}, {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".json", "application/json"},
      {".svg", "image/svg+xml"},            {".png", "image/png"},
      {".jpg", "image/jpeg"},               {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},                {".webp", "image/webp"},
      {".avif", "image/avif"},              {".ico", "image/x-icon"},
      {".mp4", "video/mp4"},                {".m4v", "video/mp4"},
      {".mov", "video/quicktime"},          {".webm", "video/webm"},
      {".mp3", "audio/mpeg"},               {".m4a", "audio/mp4"},
      {".aac", "audio/aac"},                {".wav", "audio/wav"},
      {".ogg", "audio/ogg"},                {".flac", "audio/flac"},
      {".aif", "audio/aiff"},               {".aiff", "audio/aiff"},
      {".woff", "font/woff"},               {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},                 {".otf", "font/otf"},
      {".txt", "text/plain; charset=utf-8"}, {".wasm", "application/wasm"},
  };
  auto dot = name.rfind('.');
  auto slash = name.rfind('/');
  // Only a dot after the last slash counts, so "v1.2/readme" has no extension; the dot stays in
  // `ext`, which is why every key starts with '.'.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(name.substr(dot));
    // Each char is cast to unsigned char first, as std::tolower requires.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [key, type] : kTypes)
      if (ext == key) return type;
  }
  return "application/octet-stream";
}

SchemeResponse serve_preview(App& app, const SchemeRequest& request) {
  // Without projects every preview request gets 404.
  if (!app.projects) return text_response(404, "Not found");
  std::optional<std::string_view> range;
  if (const auto* value = request.header("Range")) range = *value;
  PreviewOptions options;
  // The runtime page may load media from the loopback endpoint's origin.
  const std::string base = preview_media_base();
  if (auto url = parse_url(base); url && url->host) {
    options.media_origin = url->scheme + "://" + *url->host + (url->port ? ":" + *url->port : "");
  }
  // Adapts the embedded-asset lookup to the bytes-only form the preview takes; an absent asset
  // gives nothing.
  auto lookup = [](std::string_view name) -> std::optional<std::string> {
    auto asset = lookup_embedded_asset(name);
    if (!asset) return std::nullopt;
    return std::move(asset->bytes);
  };
  PreviewResponse answer = serve_preview_request(*app.projects, {request.method, request.path, range},
                                                 lookup, options);
  // The preview's status, headers, body and file are moved across unchanged.
  SchemeResponse r;
  r.status = answer.status;
  r.headers = std::move(answer.headers);
  r.body = std::move(answer.body);
  r.file = std::move(answer.file);
  return r;
}

void set_asset_lookup(AssetLookup lookup) {
  std::lock_guard lock(registry().mutex);
  registry().assets = std::move(lookup);
}

std::optional<EmbeddedAsset> lookup_embedded_asset(std::string_view name) {
  // Copies the lookup under the lock and calls it outside, so a slow lookup does not hold the
  // mutex and a concurrent set_asset_lookup cannot replace it mid-call.
  AssetLookup lookup;
  {
    std::lock_guard lock(registry().mutex);
    lookup = registry().assets;
  }
  if (!lookup) return std::nullopt;
  return lookup(name);
}

void set_preview_media_base(std::string base) {
  std::lock_guard lock(registry().mutex);
  registry().preview_media_base = std::move(base);
}

// Returns a copy, empty until set_preview_media_base has run.
std::string preview_media_base() {
  std::lock_guard lock(registry().mutex);
  return registry().preview_media_base;
}

}  // namespace gd
