// The one interface through which the core reaches the window, the page and the desktop.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "host/channel.h"

namespace gd {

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

  // Asks the user a question in a native dialog with two buttons, over the window "main" when
  // it exists. `done` runs once, on the UI thread, with true when the user chose `accept` and
  // false for `cancel` or a dialog closed without an answer. Call on the UI thread.
  virtual void ask_question(const std::string& text, const std::string& accept,
                            const std::string& cancel, std::function<void(bool)> done) = 0;

  // The language the user chose for the page ("en" or "es"), for the few texts the native side
  // shows itself. `done` runs once, on the UI thread, with "en" when the page cannot tell. Call
  // on the UI thread.
  virtual void page_language(std::function<void(std::string)> done) { done("en"); }
};

}  // namespace gd
