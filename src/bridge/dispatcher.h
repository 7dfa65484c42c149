// The bridge-command dispatcher: exact name lookup, argument decoding, replies.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bridge/channel.h"
#include "bridge/responder.h"
#include "core/json.h"
#include "core/result.h"
#include "settings/settings.h"

namespace gd {

// The application's state, which calls reach through CallArgs; the bridge needs only its name.
struct App;
class AccountService;
class Jobs;
class ProjectStore;
class SettingsStore;

// What the shell hands over for one call from the page.
struct BridgeCall {
  std::string command;
  // The arguments object; nothing when the page sent a raw byte body.
  std::optional<Json> args;
  std::unique_ptr<Responder> responder;
};

// Where a command runs: inline and wrapper commands on the calling (UI) thread before
// dispatch returns; task commands on the run time, answering when they end.
enum class CommandKind { inline_command, wrapper, task };

// Decodes one call's managed state and arguments, each failure worded as the bridge words it.
class CallArgs {
 public:
  CallArgs(App& app, std::string command, std::optional<Json> args)
      : app_(app), command_(std::move(command)), args_(std::move(args)) {}

  App& app() { return app_; }
  const std::string& command() const { return command_; }

  // Managed state, named by the command's parameter name for the missing-state error.
  Result<ProjectStore*> project_store(const char* param);
  Result<SettingsStore*> settings_store(const char* param);
  Result<Jobs*> jobs(const char* param);
  Result<AccountService*> account(const char* param);

  Result<std::string> text(const char* key);
  Result<std::optional<std::string>> optional_text(const char* key);
  Result<std::vector<std::string>> text_list(const char* key);
  Result<std::optional<std::vector<std::string>>> optional_text_list(const char* key);
  Result<Settings> settings(const char* key);
  Result<std::shared_ptr<Channel>> channel(const char* key);

 private:
  // The value under `key`, the missing-key error, or the raw-body error.
  Result<const Json*> lookup(const char* key, bool required);
  Error invalid(const char* key, const std::string& detail) const;
  Error wrong_type(const char* key, const Json& value, const char* expected) const;
  template <class T>
  Result<T*> state(T* object, const char* param);

  App& app_;
  std::string command_;
  std::optional<Json> args_;
};

// A command's decoding and body: the reply value (null for nothing) or the error text.
using CommandBody = std::function<Result<Json>(CallArgs&)>;

class Dispatcher {
 public:
  explicit Dispatcher(App& app) : app_(app) {}

  void add(std::string name, CommandKind kind, CommandBody body);

  // True when the name is a command; the call is then answered exactly once. False leaves the
  // call to the shell, which rejects it with not_found_message().
  bool dispatch(BridgeCall& call);

  static std::string not_found_message(const std::string& name);

  // The registered names, for the shell's own checks and tests.
  std::vector<std::string> names() const;

 private:
  struct Entry {
    CommandKind kind;
    CommandBody body;
  };
  App& app_;
  std::unordered_map<std::string, Entry> table_;
};

// Replies a command's result: its compact JSON, or a rejection with the error text.
void reply(Responder& responder, const Result<Json>& result);

}  // namespace gd

// Decodes one parameter or returns its error from the enclosing command body.
#define GD_TRY(var, expr)                                         \
  auto var##_result = (expr);                                     \
  if (!var##_result) return std::move(var##_result).take_error(); \
  auto& var = *var##_result
