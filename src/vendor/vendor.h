// Where the vendor's web service lives, and the fixed texts that name it.
#pragma once

#include <string>

namespace gd {

// The vendor's web host, named in messages at the place of the host (config/vendor.json, which
// the page's texts are built from as well).
inline constexpr const char* kVendorHost = GD_VENDOR_HOST;

// The built-in address: "https://" and the host, no path, no trailing "/".
inline constexpr const char* kVendorBuiltInAddress = "https://" GD_VENDOR_HOST;

// The vendor's fixed three-character key prefix.
inline constexpr const char* kVendorKeyPrefix = GD_VENDOR_KEY_PREFIX;

// The vendor base address: GLIMMERDECK_API_URL when set, valid UTF-8 and not empty, else the
// built-in address; every trailing "/" removed. Read afresh at every call.
std::string api_base();

}  // namespace gd
