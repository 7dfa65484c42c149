// The window services the page's own shell commands reach: message and file dialogs, window
// moves, the composition the page plays, and the test log. The GTK shell shows real dialogs; the
// headless shell prints them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gd {

struct MessageButtons {
  std::vector<std::string> labels;  // in dialog order; the last is the default answer
  std::string on_close;             // the answer when the dialog is closed without a button
};

struct MessageDialog {
  std::string title;  // may be empty: the message then stands alone
  std::string message;
  std::string kind;  // "info", "warning" or "error"
  MessageButtons buttons;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" matches every file
};

struct FileDialog {
  bool save = false;
  bool multiple = false;   // several files may be chosen (never when saving)
  bool directory = false;  // a folder is chosen instead of a file
  std::string title;
  std::vector<FileFilter> filters;
  std::string default_path;  // empty: the chooser's own choice
};

class PageHost {
 public:
  virtual ~PageHost() = default;

  // Shows a message dialog without blocking; `done` (may be empty) gets the chosen label.
  virtual void show_message(MessageDialog dialog, std::function<void(std::string)> done) = 0;

  // Shows a file chooser without blocking; `done` gets the chosen paths, or nothing when the
  // user cancelled.
  virtual void show_file_dialog(
      FileDialog dialog, std::function<void(std::optional<std::vector<std::string>>)> done) = 0;

  // Moves the window with the pointer from the last press on the page.
  virtual void start_dragging() = 0;
  // Maximizes the window, or gives it back its size when it is maximized.
  virtual void toggle_maximize() = 0;
  virtual bool is_maximized() = 0;
  virtual std::string window_title() = 0;

  // The project whose composition the page has handed to a preview frame, where it may run, or
  // none while no composition runs. When the web process ends, this says whether a composition
  // could have ended it.
  virtual void set_live_preview(std::optional<std::string> project_id) = 0;

  // One line for the test log of test builds; nothing elsewhere.
  virtual void note(std::string_view line) = 0;
};

}  // namespace gd
