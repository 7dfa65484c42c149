// The vendor account as stored in account.json, and the service that holds it.
#include "service/account.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/files.h"
#include "service/vendor.h"

namespace gd {
namespace {

constexpr auto kSignInWindow = std::chrono::minutes(10);

}  // namespace

bool has_vendor_key_form(std::string_view key) {
  const size_t prefix_len = std::strlen(kVendorKeyPrefix);
  if (key.size() != 46 || key.substr(0, prefix_len) != kVendorKeyPrefix) return false;
  for (char c : key.substr(prefix_len)) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string key_hint(std::string_view key) {
  // A stored key is always ASCII, so bytes and characters coincide.
  if (key.size() < 12) return std::string(kVendorKeyPrefix) + "...";
  return std::string(key.substr(0, 7)) + "..." + std::string(key.substr(key.size() - 4));
}

std::optional<StoredAccount> load_stored_account(const std::filesystem::path& path) {
  std::string text;
  if (const int e = read_file(path, text, kMaxAccountBytes); e != 0) {
    if (e == kNotRegularFile || e == kFileTooLarge) {
      // Nothing on the page can show this; the start must not wait on such a file or read it
      // whole, and whoever runs the application from a terminal learns why.
      std::fprintf(stderr, "Glimmerdeck: %s was not read: %s. No account is connected.\n",
                   path_text(path).c_str(), file_error_text(e, kMaxAccountBytes).c_str());
    }
    return std::nullopt;
  }
  auto json = parse_json_strict(text);
  if (!json || !json->is_object()) return std::nullopt;
  auto key = json->find("apiKey");
  if (key == json->end() || !key->is_string()) return std::nullopt;
  StoredAccount account{key->get<std::string>(), std::nullopt};
  if (auto email = json->find("email"); email != json->end()) {
    if (email->is_string())
      account.email = email->get<std::string>();
    else if (!email->is_null())
      return std::nullopt;
  }
  if (!has_vendor_key_form(account.apiKey)) return std::nullopt;
  return account;
}

std::string account_file_text(const StoredAccount& account) {
  Json json = Json::object();
  json["apiKey"] = account.apiKey;
  json["email"] = account.email ? Json(*account.email) : Json(nullptr);
  return dump_pretty(json);
}

bool account_fits_file(const StoredAccount& account) {
  return account_file_text(account).size() <= kMaxAccountBytes;
}

int write_account_file(const std::filesystem::path& path, const StoredAccount& account) {
  const std::string text = account_file_text(account);
  if (text.size() > kMaxAccountBytes) return EFBIG;
  std::filesystem::path temp = path;
  temp += ".tmp";
  // O_NOFOLLOW: a link planted at the temporary name is refused, not written through.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno;
  // A temporary file left by an earlier crash keeps its old mode on open.
  int e = ::fchmod(fd, 0600) != 0 ? errno : 0;
  if (e == 0) e = write_all(fd, text);
  if (e == 0 && ::fsync(fd) != 0) e = errno;
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e == 0 && ::rename(temp.c_str(), path.c_str()) != 0) e = errno;
  if (e != 0) {
    ::unlink(temp.c_str());
    return e;
  }
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    // The new file is in place; a failed flush of the folder only weakens durability.
    ::fsync(dfd);
    ::close(dfd);
  }
  return 0;
}

Json account_status_json(const std::optional<StoredAccount>& account) {
  Json status = Json::object();
  status["connected"] = account.has_value();
  status["email"] = account && account->email ? Json(*account->email) : Json(nullptr);
  status["keyHint"] = account ? Json(key_hint(account->apiKey)) : Json(nullptr);
  return status;
}

std::optional<StoredAccount> AccountService::stored() const {
  std::lock_guard lock(mutex_);
  return stored_;
}

Json AccountService::state() const {
  std::lock_guard lock(mutex_);
  return account_status_json(stored_);
}

int AccountService::store(StoredAccount account) {
  std::lock_guard change(change_mutex_);
  if (int e = write_account_file(path_, account)) return e;
  std::lock_guard lock(mutex_);
  stored_ = std::move(account);
  return 0;
}

void AccountService::forget() {
  std::lock_guard change(change_mutex_);
  ::unlink(path_.c_str());  // a missing file or a folder that cannot be written: ignored
  std::lock_guard lock(mutex_);
  stored_.reset();
}

bool AccountService::forget_if_key(const std::optional<std::string>& key) {
  std::lock_guard change(change_mutex_);
  {
    std::lock_guard lock(mutex_);
    const bool same = key ? stored_ && stored_->apiKey == *key : !stored_;
    if (!same) return false;
  }
  ::unlink(path_.c_str());
  std::lock_guard lock(mutex_);
  stored_.reset();
  return true;
}

void AccountService::note_sign_in_opened(std::chrono::steady_clock::time_point at) {
  std::lock_guard lock(mutex_);
  sign_in_opened_ = at;
}

bool AccountService::take_sign_in(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (!sign_in_opened_ || now < *sign_in_opened_ || now - *sign_in_opened_ > kSignInWindow)
    return false;
  sign_in_opened_.reset();
  return true;
}

std::optional<std::string> stored_api_key(const AccountService& account) {
  auto stored = account.stored();
  if (!stored) return std::nullopt;
  return stored->apiKey;
}

}  // namespace gd
