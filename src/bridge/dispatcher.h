// The bridge-command dispatcher: exact name lookup, argument decoding, replies.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bridge/managed_state.h"
#include "core/json.h"
#include "core/result.h"
#include "host/channel.h"
#include "host/responder.h"

namespace gd {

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

// Turns the page's channel reference into a sender bound to the calling page, or the shell's
// own detail text when the value is not one.
using ChannelResolver = std::function<Result<std::shared_ptr<Channel>>(const Json&)>;

// Runs a task command's body away from the calling thread.
using TaskSpawner = std::function<void(std::function<void()>)>;

// Decodes one call's managed state and arguments, each failure worded as the bridge words it.
class CallArgs {
 public:
  CallArgs(const ManagedState& state, const ChannelResolver& channels, std::string command,
           std::optional<Json> args)
      : state_(state), channels_(channels), command_(std::move(command)), args_(std::move(args)) {}

  const std::string& command() const { return command_; }

  // Managed state, named by the command's parameter name for the missing-state error.
  template <class T>
  Result<T*> state(const char* param) {
    if (T* object = state_.get<T>()) return object;
    return not_managed(param);
  }
  // Managed state that is always there (the application itself); null only when it is not.
  template <class T>
  T* managed() const {
    return state_.get<T>();
  }

  Result<std::string> text(const char* key);
  Result<std::optional<std::string>> optional_text(const char* key);
  Result<std::vector<std::string>> text_list(const char* key);
  Result<std::optional<std::vector<std::string>>> optional_text_list(const char* key);
  Result<std::shared_ptr<Channel>> channel(const char* key);
  // The value under a required key, read by `read` (Json -> Result<T>), whose error becomes the
  // key's invalid-argument error.
  template <class T, class Read>
  Result<T> decode(const char* key, Read&& read) {
    GD_TRY(value, lookup(key, true));
    auto decoded = read(*value);
    if (!decoded) return invalid(key, decoded.error());
    return std::move(*decoded);
  }

 private:
  // The value under `key`, the missing-key error, or the raw-body error.
  Result<const Json*> lookup(const char* key, bool required);
  Error invalid(const char* key, const std::string& detail) const;
  Error wrong_type(const char* key, const Json& value, const char* expected) const;
  Error not_managed(const char* param) const;

  const ManagedState& state_;
  const ChannelResolver& channels_;
  std::string command_;
  std::optional<Json> args_;
};

// A command's decoding and body: the reply value (null for nothing) or the error text.
using CommandBody = std::function<Result<Json>(CallArgs&)>;
// The same for a command that writes its reply's compact JSON text itself: an answer of tens of
// megabytes is then never built as a tree of values first.
using TextCommandBody = std::function<Result<std::string>(CallArgs&)>;

class Dispatcher {
 public:
  Dispatcher(ManagedState state, TaskSpawner spawn, ChannelResolver channels)
      : state_(std::move(state)), spawn_(std::move(spawn)), channels_(std::move(channels)) {}

  void add(std::string name, CommandKind kind, CommandBody body);
  void add_text(std::string name, CommandKind kind, TextCommandBody body);

  // True when the name is a command; the call is then answered exactly once. False leaves the
  // call to the shell, which rejects it with not_found_message().
  bool dispatch(BridgeCall& call);

  static std::string not_found_message(const std::string& name);

  // The registered names, for the shell's own checks and tests.
  std::vector<std::string> names() const;

 private:
  struct Entry {
    CommandKind kind;
    std::function<void(CallArgs&, Responder&)> run;  // the body, and its reply
  };
  ManagedState state_;
  TaskSpawner spawn_;
  ChannelResolver channels_;
  std::unordered_map<std::string, Entry> table_;
};

// Replies a command's result: its compact JSON, or a rejection with the error text.
void reply(Responder& responder, const Result<Json>& result);

}  // namespace gd
