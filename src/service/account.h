// The vendor account as stored in account.json, and the service that holds it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "http/http_client.h"

namespace gd {

struct StoredAccount {
  std::string apiKey;
  std::optional<std::string> email;
};

// Exactly 46 bytes: the vendor's key prefix, then 43 ASCII letters, digits, '-' or '_'.
bool has_vendor_key_form(std::string_view key);

// The key as the page may see it: the first 7 characters, "...", the last 4; a key shorter
// than 12 bytes shows only the prefix and "...".
std::string key_hint(std::string_view key);

// An account.json larger than this is not read: the record is a 46-byte key and an email
// address.
inline constexpr std::uint64_t kMaxAccountBytes = 16'000;

// Reads account.json strictly: one object, `apiKey` a text, `email` a text or null or
// missing, no repeated key, nothing but white space after it. Returns nothing for a missing,
// unreadable or damaged file, and for a key that is not in the vendor key form. A FIFO or
// anything else that is not a regular file, and a file over 16 kB, is not read (a line on
// standard error says so).
std::optional<StoredAccount> load_stored_account(const std::filesystem::path& path);

// The text of account.json: `apiKey` then `email` (null when none), two-space indent, no
// newline after the closing brace.
std::string account_file_text(const StoredAccount& account);

// Whether the account's file text stays within kMaxAccountBytes, so that the next start reads
// it back: an e-mail address of thousands of characters (from an account link) would not.
bool account_fits_file(const StoredAccount& account);

// An account refused because its file would be larger than the start reads. The page
// translates it whole.
inline constexpr const char* kAccountTooLongText =
    "The e-mail address of that account is too long to keep. Connect with your key in Settings "
    "instead.";

// Writes account.json readable by its owner only (mode 0600, also when it existed with another
// mode): the text goes to a sibling temporary file that is flushed and renamed over it, so a
// crash at any moment leaves either the old or the new file whole. Creates no folder. An
// account that does not fit the file (account_fits_file) is refused with EFBIG before anything
// is written. Returns 0 or an errno value.
int write_account_file(const std::filesystem::path& path, const StoredAccount& account);

// The account as the page sees it: {connected, email, keyHint}, in this order.
Json account_status_json(const std::optional<StoredAccount>& account);

class AccountService {
 public:
  AccountService(std::filesystem::path path, HttpClient client, std::optional<StoredAccount> stored)
      : path_(std::move(path)), client_(std::move(client)), stored_(std::move(stored)) {}

  const std::filesystem::path& path() const { return path_; }
  // The client of every account request.
  const HttpClient& client() const { return client_; }

  // A copy of the stored account, or nothing.
  std::optional<StoredAccount> stored() const;

  // The status built from the stored account, under the lock.
  Json state() const;

  // Writes account.json and puts the account in memory, both under one change lock, so that
  // the file and the memory always name the same account. Returns 0 or the write's errno
  // value; after a failure nothing has changed.
  int store(StoredAccount account);

  // Removes account.json (failures ignored), then drops the account from memory.
  void forget();

  // forget(), but only while the stored key is still `key` (with nothing: while still no
  // account is stored): an answer about an older key must not disconnect an account connected
  // since. Returns whether it forgot.
  bool forget_if_key(const std::optional<std::string>& key);

  // The sign-in page was opened by this run: an account link in the next ten minutes is the
  // answer to it and needs no question.
  void note_sign_in_opened(std::chrono::steady_clock::time_point at);
  // Whether a sign-in page opened by this run at most ten minutes before `now` is waiting for
  // its link; taking it uses it up.
  bool take_sign_in(std::chrono::steady_clock::time_point now);

 private:
  std::filesystem::path path_;
  HttpClient client_;
  // Held over a change of the file together with the memory; taken before mutex_.
  std::mutex change_mutex_;
  // Held only for a short read or swap of the stored account.
  mutable std::mutex mutex_;
  std::optional<StoredAccount> stored_;
  std::optional<std::chrono::steady_clock::time_point> sign_in_opened_;
};

// The stored key, copied under the service's lock, or nothing when no account is stored.
std::optional<std::string> stored_api_key(const AccountService& account);

}  // namespace gd
