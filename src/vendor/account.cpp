// The vendor account as stored in account.json, and the service that holds it.
#include "vendor/account.h"

#include <cstring>

#include "core/files.h"
#include "core/json.h"
#include "vendor/vendor.h"

namespace gd {

// Checks bytes, not characters: any byte outside ASCII letters, digits, '-' and '_' fails.
bool has_vendor_key_form(std::string_view key) {
  const size_t prefix_len = std::strlen(kVendorKeyPrefix);
  // The length is tested first; the prefix must then match exactly.
  if (key.size() != 46 || key.substr(0, prefix_len) != kVendorKeyPrefix) return false;
  for (char c : key.substr(prefix_len)) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<StoredAccount> load_stored_account(const std::filesystem::path& path) {
  std::string text;
  // Any nonzero result from read_file counts as no account.
  if (read_file(path, text) != 0) return std::nullopt;
  auto json = parse_json_strict(text);
  if (!json || !json->is_object()) return std::nullopt;
  auto key = json->find("apiKey");
  if (key == json->end() || !key->is_string()) return std::nullopt;
  StoredAccount account{key->get<std::string>(), std::nullopt};
  // A missing or null email leaves it empty; any other type rejects the whole file.
  if (auto email = json->find("email"); email != json->end()) {
    if (email->is_string())
      account.email = email->get<std::string>();
    else if (!email->is_null())
      return std::nullopt;
  }
  // Even a well-formed file yields nothing when its key is not in the vendor key form.
  if (!has_vendor_key_form(account.apiKey)) return std::nullopt;
  return account;
}

// Returns a copy taken under the lock, so the caller keeps nothing that replace() could change.
std::optional<StoredAccount> AccountService::stored() const {
  std::lock_guard lock(mutex_);
  return stored_;
}

void AccountService::replace(std::optional<StoredAccount> account) {
  std::lock_guard lock(mutex_);
  stored_ = std::move(account);
}

std::optional<std::string> stored_api_key(const AccountService& account) {
  auto stored = account.stored();
  if (!stored) return std::nullopt;
  return stored->apiKey;
}

}  // namespace gd
