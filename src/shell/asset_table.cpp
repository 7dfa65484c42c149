// The embedded web assets: Brotli-compressed files keyed by URL path, their script hashes, and
// the asset service that finds a file by name with its fallbacks.
#include "shell/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>

#include "core/url.h"
#include "http/mime_types.h"

namespace gd {

std::optional<std::string> brotli_decompress(std::string_view compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  // The buffer starts at the compressed size and grows as the stream demands.
  std::string out(std::max<size_t>(compressed.size(), 64), '\0');
  size_t avail_in = compressed.size();
  const auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  size_t produced = 0;
  BrotliDecoderResult result;
  for (;;) {
    size_t avail_out = out.size() - produced;
    auto* next_out = reinterpret_cast<uint8_t*>(out.data() + produced);
    result =
        BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    produced = out.size() - avail_out;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    break;
  }
  BrotliDecoderDestroyInstance(state);
  // A stream that ends early, or has bytes after its end, does not decode.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  out.resize(produced);
  return out;
}

namespace {

// HTML documents and the preview runtime page's script: the large entries asked for again and
// again while the application runs.
bool kept_decoded(std::string_view key) {
  constexpr std::string_view kHtml = ".html";
  if (key == "/runtime.js") return true;
  return key.size() >= kHtml.size() && key.substr(key.size() - kHtml.size()) == kHtml;
}

}  // namespace

std::optional<std::string> AssetService::lookup(std::string_view key) const {
  auto found = std::find_if(set_.entries.begin(), set_.entries.end(),
                            [&](const AssetEntry& entry) { return entry.key == key; });
  if (found == set_.entries.end()) return std::nullopt;
  if (!kept_decoded(key)) return brotli_decompress(found->compressed);
  std::lock_guard lock(decoded_->mutex);
  auto& documents = decoded_->documents;
  if (auto it = documents.find(key); it != documents.end()) return it->second;
  auto bytes = brotli_decompress(found->compressed);
  // A stream that does not decode is not kept: it answers nothing each time.
  if (bytes) documents.emplace(std::string(key), *bytes);
  return bytes;
}

std::vector<std::string> AssetService::hashes_for(std::string_view key) const {
  std::vector<std::string> out = set_.script_hashes;
  for (const auto& doc : set_.inline_hashes)
    if (doc.key == key) out.insert(out.end(), doc.hashes.begin(), doc.hashes.end());
  return out;
}

std::optional<EmbeddedAsset> AssetService::find(std::string_view name) const {
  std::string_view trimmed = name;
  if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::string decoded = percent_decode(trimmed);
  if (!decoded.empty() && decoded.front() == '/') decoded.erase(0, 1);
  const std::string candidates[] = {"/" + decoded, "/" + decoded + ".html",
                                    "/" + decoded + "/index.html", "/index.html"};
  for (const auto& key : candidates) {
    auto bytes = lookup(key);
    if (!bytes) continue;
    EmbeddedAsset asset;
    asset.bytes = std::move(*bytes);
    asset.content_type = mime_type(key);
    if (asset.content_type.rfind("text/html", 0) == 0) asset.csp = csp_(hashes_for(key));
    return asset;
  }
  return std::nullopt;
}

HttpResponse serve_page_request(const AssetService& assets, const HttpRequest& request) {
  if (request.method != "GET" && request.method != "HEAD")
    return text_response(405, "Method not allowed");
  auto asset = assets.find(request.path);
  if (!asset) return text_response(404, "Not found");
  HttpResponse r;
  r.set_header("Content-Type", asset->content_type);
  if (!asset->csp.empty()) r.set_header("Content-Security-Policy", asset->csp);
  r.set_header("Cache-Control", "no-cache");
  r.body = std::move(asset->bytes);
  return r;
}

}  // namespace gd
