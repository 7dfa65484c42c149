// The vendor account as stored in account.json, and the service that holds it.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace gd {

struct StoredAccount {
  std::string apiKey;
  std::optional<std::string> email;
};

// Exactly 46 bytes: the vendor's key prefix, then 43 ASCII letters, digits, '-' or '_'.
bool has_vendor_key_form(std::string_view key);

// Reads account.json strictly: one object, `apiKey` a text, `email` a text or null or
// missing, no repeated key, nothing but white space after it. Returns nothing for a missing,
// unreadable or damaged file, and for a key that is not in the vendor key form.
std::optional<StoredAccount> load_stored_account(const std::filesystem::path& path);

// Settings of the HTTP client used for every account call.
struct HttpClientConfig {
  long total_timeout_ms = 0;  // whole request, from connecting to the body's last byte; 0: none
};

class AccountService {
 public:
  AccountService(std::filesystem::path path, HttpClientConfig client,
                 std::optional<StoredAccount> stored)
      : path_(std::move(path)), client_(client), stored_(std::move(stored)) {}

  const std::filesystem::path& path() const { return path_; }
  const HttpClientConfig& client() const { return client_; }

  // A copy of the stored account, or nothing.
  std::optional<StoredAccount> stored() const;
  void replace(std::optional<StoredAccount> account);

 private:
  std::filesystem::path path_;
  HttpClientConfig client_;
  mutable std::mutex mutex_;
  std::optional<StoredAccount> stored_;
};

// The stored key, copied under the service's lock, or nothing when no account is stored.
std::optional<std::string> stored_api_key(const AccountService& account);

}  // namespace gd
