// What the application asks of the vendor service about the account: the balance, connecting
// a key, disconnecting.
#include "service/account_requests.h"

#include "core/files.h"
#include "core/text.h"
#include "service/vendor.h"

namespace gd {

std::string account_too_slow_message() {
  return std::string(kVendorHost) +
         " took too long to answer. Check your connection and try again.";
}

std::string account_unreachable_message() {
  return std::string("Could not reach ") + kVendorHost + ". Check your connection and try again.";
}

std::string account_unreadable_message() {
  return std::string(kVendorHost) + " sent an answer the app could not read.";
}

std::string account_too_large_message() {
  return fmt("{} sent an answer larger than {}, which the app did not read.", kVendorHost,
             byte_size_text(kMaxAccountAnswer));
}

std::string account_status_message(int status) {
  return std::string(kVendorHost) + " answered with an error (" + std::to_string(status) +
         "). Try again in a moment.";
}

std::string key_form_message() {
  return std::string("That does not look like a Glimmerdeck key. It starts with ") +
         kVendorKeyPrefix + ".";
}

// Starts from a record holding every default, then overwrites each member the body has; members it
// does not name are never copied. A named member of the wrong type rejects the whole body instead
// of falling back to its default. For example {"plan":"pro","voiceUsd":3} gives plan "pro",
// planName "", periodEnd null, voiceUsd 3.0 and voicePlanUsd 0.0.
std::optional<Json> read_account_usage(std::string_view body) {
  auto json = parse_json_strict(body);
  if (!json || !json->is_object()) return std::nullopt;
  Json usage = Json::object();
  usage["plan"] = "";
  usage["planName"] = "";
  usage["periodEnd"] = nullptr;
  usage["voiceUsd"] = 0.0;
  usage["voicePlanUsd"] = 0.0;
  for (const char* key : {"plan", "planName"}) {
    if (auto it = json->find(key); it != json->end()) {
      if (!it->is_string()) return std::nullopt;
      usage[key] = *it;
    }
  }
  if (auto it = json->find("periodEnd"); it != json->end()) {
    if (!it->is_string() && !it->is_null()) return std::nullopt;
    usage["periodEnd"] = *it;
  }
  for (const char* key : {"voiceUsd", "voicePlanUsd"}) {
    if (auto it = json->find(key); it != json->end()) {
      if (!it->is_number()) return std::nullopt;
      // Stored through get<double>, so an integer such as 3 reaches the page as 3.0, like the
      // defaults.
      usage[key] = it->get<double>();
    }
  }
  return usage;
}

// Falls back to the fixed status text when there is no body, the body is not a JSON object, or
// /error/message is missing or not a string. An empty message string is still a string and is
// returned as it is.
std::string error_answer_message(int status, std::optional<std::string_view> body) {
  if (body) {
    // The text at the JSON pointer /error/message.
    if (auto json = parse_json(*body); json && json->is_object()) {
      auto error = json->find("error");
      if (error != json->end() && error->is_object()) {
        auto message = error->find("message");
        if (message != error->end() && message->is_string()) return message->get<std::string>();
      }
    }
  }
  return account_status_message(status);
}

namespace {

std::vector<std::pair<std::string, std::string>> bearer(const std::string& key) {
  return {{"authorization", "Bearer " + key}};
}

}  // namespace

// Failures are told apart in this order: no head (no status; too slow or unreachable), a status
// that is not a success, a body over the limit, then a body that did not arrive whole or is not a
// usage record. The status check comes before the size check, so a too-large error answer still
// reports its status.
UsageAnswer fetch_usage(const AccountService& account, const std::string& key) {
  ClientRequest request;
  request.url = account_url();
  request.headers = bearer(key);
  request.max_body = kMaxAccountAnswer;
  ClientResponse answer = account.client().fetch(request);
  const HttpOutcome& outcome = answer.outcome;
  UsageAnswer result;
  if (!outcome.head_arrived) {
    result.error.message =
        outcome.timed_out() ? account_too_slow_message() : account_unreachable_message();
    return result;
  }
  const int status = outcome.head.status;
  // Recorded for every answer that got a head, including a 2xx whose body could not be read;
  // account_usage looks only for 401.
  result.error.status = status;
  if (!outcome.success_status()) {
    // A body that did not arrive whole counts as no body.
    result.error.message = error_answer_message(
        status, outcome.ok() ? std::optional<std::string_view>(answer.body) : std::nullopt);
    return result;
  }
  if (outcome.too_large()) {
    result.error.message = account_too_large_message();
    return result;
  }
  // A 2xx body that is neither whole nor too large leaves usage empty, so the next line gives the
  // unreadable text.
  if (outcome.ok()) result.usage = read_account_usage(answer.body);
  if (!result.usage) result.error.message = account_unreadable_message();
  return result;
}

// Every check that needs no network runs before the vendor is asked, and the account is stored
// only after the vendor accepted the key. An e-mail made only of white space is dropped; any other
// is kept as given, untrimmed.
Result<Json> connect_account(AccountService& account, const std::string& key,
                             std::optional<std::string> email) {
  const std::string trimmed = trim_unicode(key);
  if (!has_vendor_key_form(trimmed)) return fail(key_form_message());
  if (email && trim_unicode(*email).empty()) email.reset();
  // Checked before the request, so nothing is sent for an account whose file the next start would
  // refuse to read.
  if (!account_fits_file({trimmed, email})) return fail(kAccountTooLongText);
  if (auto verified = fetch_usage(account, trimmed); !verified.usage)
    return fail(std::move(verified.error.message));
  if (int e = account.store({trimmed, std::move(email)}))
    return fail("Could not save the account: " + os_error_text(e));
  return account.state();
}

Result<Json> account_usage(AccountService& account) {
  // The key is copied once; the same copy is sent and later compared, so a key connected while the
  // request was under way is never the one forgotten.
  auto key = stored_api_key(account);
  if (!key) return fail(kConnectFirstMessage);
  auto answer = fetch_usage(account, *key);
  // Any other failure, such as a timeout or a 5xx, keeps the stored account and only reports its
  // text.
  if (answer.usage) return std::move(*answer.usage);
  // The vendor refused the key: forget it, unless another account was connected meanwhile.
  if (answer.error.status == 401) account.forget_if_key(*key);
  return fail(std::move(answer.error.message));
}

Json account_disconnect(AccountService& account) {
  auto key = stored_api_key(account);
  // With no key no request is sent; forget_if_key(nullopt) then still removes account.json as long
  // as no account has been stored since.
  if (key) {
    ClientRequest request;
    request.method = "DELETE";
    request.url = keys_url();
    request.headers = bearer(*key);
    request.max_body = kMaxAccountAnswer;
    (void)account.client().fetch(request);  // the answer, its status and any failure: ignored
  }
  // The DELETE may wait up to 20 s; an account connected meanwhile is a new sign-in that must
  // stay, so only the account this disconnect saw (or its absence) is forgotten.
  account.forget_if_key(key);
  // The status of whatever is stored after the forget, which may be an account connected during
  // the DELETE.
  return account.state();
}

}  // namespace gd
