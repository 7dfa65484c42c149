// What the application asks of the vendor service about the account: the balance, connecting
// a key, disconnecting.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "service/account.h"

namespace gd {

// Fixed texts of the account requests.
std::string account_too_slow_message();     // "{host} took too long to answer. …"
std::string account_unreachable_message();  // "Could not reach {host}. Check your connection …"
std::string account_unreadable_message();   // "{host} sent an answer the app could not read."
std::string account_too_large_message();    // "{host} sent an answer larger than 64 kB, …"
std::string account_status_message(int status);  // "{host} answered with an error ({status}). …"
std::string key_form_message();                  // "That does not look like a Glimmerdeck key. …"
inline constexpr const char* kConnectFirstMessage = "Connect your Glimmerdeck account first.";

// Reads a 2xx answer of /api/account as the usage record {plan, planName, periodEnd, voiceUsd,
// voicePlanUsd}: one object (white space around it allowed), every member optional with its
// default, no member twice, nothing after it. Nothing when the body is not such a record.
std::optional<Json> read_account_usage(std::string_view body);

// The message of an error answer: the text at /error/message of a JSON body when it is one,
// else the fixed text with the status.
std::string error_answer_message(int status, std::optional<std::string_view> body);

// The failure of a request to /api/account: the answer's status when one came, and the text.
struct AccountRequestError {
  std::optional<int> status;
  std::string message;
};

// GET {base}/api/account with the key as bearer, on the account client: the usage record, or
// the failure.
struct UsageAnswer {
  std::optional<Json> usage;
  AccountRequestError error;  // when there is no usage
};
UsageAnswer fetch_usage(const AccountService& account, const std::string& key);

// Trims the key, checks its form, verifies it with the vendor, then writes account.json and
// stores it (one change). Replies the new status or the failure's text; a failure changes
// nothing.
Result<Json> connect_account(AccountService& account, const std::string& key,
                             std::optional<std::string> email);

// account_usage: the stored key's usage; a 401 for the key that is still stored forgets it.
Result<Json> account_usage(AccountService& account);

// account_disconnect: revokes the stored key (outcome ignored), forgets the account, replies
// the status.
Json account_disconnect(AccountService& account);

}  // namespace gd
