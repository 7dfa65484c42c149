// The bridge-command dispatcher: exact name lookup, argument decoding, replies.
#include "bridge/dispatcher.h"

#include "core/text.h"

namespace gd {

Error CallArgs::not_managed(const char* param) const {
  return fail(fmt("state not managed for field `{}` on command `{}`", param, command_));
}

Error CallArgs::invalid(const char* key, const std::string& detail) const {
  return fail(fmt("invalid args `{}` for command `{}`: {}", key, command_, detail));
}

Error CallArgs::wrong_type(const char* key, const Json& value, const char* expected) const {
  return invalid(key, "invalid type: " + describe_json_value(value) + ", expected " + expected);
}

// Returns a null pointer rather than an error when an optional key is absent; a raw byte body (no
// args) is refused before the object check, so every key of such a call fails the same way.
Result<const Json*> CallArgs::lookup(const char* key, bool required) {
  if (!args_) return invalid(key, "the command takes JSON arguments, not a raw body");
  if (!args_->is_object()) return wrong_type(key, *args_, "a map of arguments");
  auto it = args_->find(key);
  if (it == args_->end()) {
    if (required) return invalid(key, fmt("command {} missing required key {}", command_, key));
    return static_cast<const Json*>(nullptr);
  }
  return &*it;
}

Result<std::string> CallArgs::text(const char* key) {
  GD_TRY(value, lookup(key, true));
  if (!value->is_string()) return wrong_type(key, *value, "a string");
  return value->get<std::string>();
}

Result<std::optional<std::string>> CallArgs::optional_text(const char* key) {
  GD_TRY(value, lookup(key, false));
  // An explicit JSON null counts as absent, so {"k": null} and {} both give an empty optional.
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return wrong_type(key, *value, "a string");
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::optional<std::vector<std::string>>> CallArgs::optional_text_list(const char* key) {
  GD_TRY(value, lookup(key, false));
  if (!value || value->is_null()) return std::optional<std::vector<std::string>>();
  if (!value->is_array()) return wrong_type(key, *value, "a sequence");
  std::vector<std::string> list;
  list.reserve(value->size());
  for (const auto& item : *value) {
    if (!item.is_string()) return wrong_type(key, item, "a string");
    list.push_back(item.get<std::string>());
  }
  return std::optional<std::vector<std::string>>(std::move(list));
}

Result<std::vector<std::string>> CallArgs::text_list(const char* key) {
  GD_TRY(value, lookup(key, true));
  // Null is refused here because optional_text_list would turn it into an empty optional; the key
  // is looked up twice, and by then it is known to exist and not be null, so *list always holds a
  // value.
  if (value->is_null()) return wrong_type(key, *value, "a sequence");
  GD_TRY(list, optional_text_list(key));
  return std::move(*list);
}

Result<std::shared_ptr<Channel>> CallArgs::channel(const char* key) {
  GD_TRY(value, lookup(key, true));
  // The resolver's own text becomes the detail of the key's invalid-argument error.
  auto sender = channels_(*value);
  if (!sender) return invalid(key, sender.error());
  return std::move(*sender);
}

void reply(Responder& responder, const Result<Json>& result) {
  // A body returning nullptr resolves with the text "null".
  if (result)
    responder.resolve(dump_compact(*result));
  else
    responder.reject(result.error());
}

void Dispatcher::add(std::string name, CommandKind kind, CommandBody body) {
  // Assigning through operator[] means a second registration under the same name replaces the
  // first.
  table_[std::move(name)] =
      Entry{kind, [body = std::move(body)](CallArgs& args, Responder& responder) {
              reply(responder, body(args));
            }};
}

void Dispatcher::add_text(std::string name, CommandKind kind, TextCommandBody body) {
  table_[std::move(name)] =
      Entry{kind, [body = std::move(body)](CallArgs& args, Responder& responder) {
              auto text = body(args);
              // The text is handed over as written, with no JSON dumping or check.
              if (text)
                responder.resolve(std::move(*text));
              else
                responder.reject(text.error());
            }};
}

bool Dispatcher::dispatch(BridgeCall& call) {
  auto it = table_.find(call.command);
  if (it == table_.end()) return false;
  const Entry& entry = it->second;
  // The responder is moved into a shared_ptr because std::function needs a copyable closure; the
  // closure captures this, so the dispatcher must outlive every spawned task.
  if (entry.kind == CommandKind::task) {
    spawn_([this, run = entry.run, command = std::move(call.command), args = std::move(call.args),
            responder = std::shared_ptr<Responder>(std::move(call.responder))]() mutable {
      CallArgs decoded(state_, channels_, std::move(command), std::move(args));
      run(decoded, *responder);
    });
    return true;
  }
  // The command name is copied, not moved, so the caller's call still names it; the responder is
  // released on the calling thread right after the reply.
  CallArgs decoded(state_, channels_, call.command, std::move(call.args));
  entry.run(decoded, *call.responder);
  call.responder.reset();
  return true;
}

std::string Dispatcher::not_found_message(const std::string& name) {
  return fmt("Command {} not found", name);
}

std::vector<std::string> Dispatcher::names() const {
  std::vector<std::string> out;
  // Order follows the unordered_map and is unspecified.
  for (const auto& [name, entry] : table_) out.push_back(name);
  return out;
}

}  // namespace gd
