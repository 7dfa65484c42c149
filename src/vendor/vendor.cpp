// Where the vendor's web service lives, and the fixed texts that name it.
#include "vendor/vendor.h"

#include <cstdlib>

#include "core/text.h"

namespace gd {

std::string api_base() {
  std::string base = kVendorBuiltInAddress;
  if (const char* env = std::getenv("GLIMMERDECK_API_URL"); env && *env && is_valid_utf8(env))
    base = env;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace gd
