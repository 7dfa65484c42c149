// The embedded web assets: Brotli-compressed files keyed by URL path, their script hashes, and
// the asset service that finds a file by name with its fallbacks.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/embedded_asset.h"
#include "http/http_message.h"

namespace gd {

struct AssetEntry {
  std::string_view key;         // "/index.html"
  std::string_view compressed;  // one whole Brotli stream
};

// Per HTML document, the hashes of its inline scripts.
struct InlineScriptHashes {
  std::string_view key;
  std::vector<std::string> hashes;
};

struct AssetSet {
  std::vector<AssetEntry> entries;
  std::vector<std::string> script_hashes;  // 'sha256-…' of every .js file
  std::vector<InlineScriptHashes> inline_hashes;
};

// The asset set the build embedded into the program.
AssetSet embedded_asset_set();

// Decompresses one whole Brotli stream; nothing when it does not decode.
std::optional<std::string> brotli_decompress(std::string_view compressed);

class AssetService {
 public:
  // `csp` builds an HTML document's policy from its script hashes.
  AssetService(AssetSet set, std::function<std::string(const std::vector<std::string>&)> csp)
      : set_(std::move(set)), csp_(std::move(csp)) {}

  // The plain bytes of the entry with exactly this key, or nothing. HTML documents and the
  // preview runtime's script ("/runtime.js") are decoded once and kept: each project's preview
  // frame opens the same runtime page, whose script is several megabytes that would otherwise
  // be decompressed again whenever the web view asks for it.
  std::optional<std::string> lookup(std::string_view key) const;

  // Finds an asset by name: removes one trailing '/', percent-decodes, removes one leading '/',
  // then tries the name, "{name}.html", "{name}/index.html" and "index.html" in that order.
  // HTML comes with its policy: the page's, with the script hashes and its own inline hashes.
  std::optional<EmbeddedAsset> find(std::string_view name) const;

  // The hashes an HTML document's policy carries.
  std::vector<std::string> hashes_for(std::string_view key) const;

  const AssetSet& set() const { return set_; }

 private:
  // Decoded documents by key; shared so that the service stays movable. Every caller, on any
  // thread, reads through the lock.
  struct Decoded {
    std::mutex mutex;
    std::map<std::string, std::string, std::less<>> documents;
  };

  AssetSet set_;
  std::function<std::string(const std::vector<std::string>&)> csp_;
  std::shared_ptr<Decoded> decoded_ = std::make_shared<Decoded>();
};

// Answers a request of the page's own scheme from the service: 200 with the content type (and
// the policy for HTML), 404 "Not found" when nothing is found, 405 for a method other than GET
// or HEAD.
HttpResponse serve_page_request(const AssetService& assets, const HttpRequest& request);

}  // namespace gd
