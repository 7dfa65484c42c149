// The one interface through which the core reaches the window, the page and the desktop.
#pragma once

#include <charconv>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace gd {

// A per-call event channel the page created: each send delivers one JSON object to the
// page's callback, in the order sent. Safe to call from any thread.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void send(const Json& event) = 0;
};

// Answers one bridge call exactly once. Safe to call from any thread.
class Responder {
 public:
  virtual ~Responder() = default;
  // Resolves the page's call with a compact JSON text.
  virtual void resolve(std::string json_text) = 0;
  // Rejects the page's call with the plain error text.
  virtual void reject(std::string message) = 0;
};

// The number in a channel reference text "{prefix}{number}", or nothing for any other value.
inline std::optional<long long> channel_ref_id(const Json& value, std::string_view prefix) {
  if (!value.is_string()) return std::nullopt;
  std::string_view text = value.get_ref<const std::string&>();
  if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
  text.remove_prefix(prefix.size());
  long long id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return id;
}

class Shell {
 public:
  virtual ~Shell() = default;

  // Runs `fn` on the UI thread. Safe to call from any thread.
  virtual void post_to_ui(std::function<void()> fn) = 0;

  // Turns the page's channel reference into a sender bound to the calling page, or the
  // shell's own detail text when the value is not a channel reference.
  virtual Result<std::shared_ptr<Channel>> channel_from_ref(const Json& value) = 0;

  // Sends a named event with a JSON payload to the window "main"; does nothing without it.
  virtual void emit_to_main(std::string_view event, const Json& payload) = 0;

  // Whether the window "main" exists.
  virtual bool main_window_exists() = 0;

  // Unminimizes the window "main", then gives it the focus; failures are ignored.
  virtual void show_main_window() = 0;

  // Opens an address in the user's default browser (or mail or phone program).
  virtual Result<void> open_url(const std::string& url) = 0;

  // Opens a file or folder with its default program (a folder in the file manager).
  virtual Result<void> open_path(const std::filesystem::path& path) = 0;

  // Shows a file or folder selected in the file manager.
  virtual Result<void> reveal_path(const std::filesystem::path& path) = 0;
};

}  // namespace gd
