// A shell without a window: prints what the page would receive as JSON lines. It serves the
// headless bridge driver and the tests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "host/page_host.h"
#include "host/responder.h"
#include "host/shell.h"

namespace gd {

// Channel references are texts of the form "__CHANNEL__:{number}".
inline constexpr const char* kChannelRefPrefix = "__CHANNEL__:";

// Dialogs print what they show and answer as if closed without a choice; window moves print.
class HeadlessShell : public Shell, public PageHost {
 public:
  // Every line written goes to `out`, one JSON object per line, under one lock.
  explicit HeadlessShell(std::ostream& out) : out_(out) {}

  void post_to_ui(std::function<void()> fn) override;
  Result<std::shared_ptr<Channel>> channel_from_ref(const Json& value) override;
  void emit_to_main(std::string_view event, const Json& payload) override;
  bool main_window_exists() override { return true; }
  void show_main_window() override;
  Result<void> open_url(const std::string& url) override;
  Result<void> open_path(const std::filesystem::path& path) override;
  Result<void> reveal_path(const std::filesystem::path& path) override;
  // Prints {"shell":"question","text":…} and answers with the answer set below: Cancel unless
  // a test chose the accepting button.
  void ask_question(const std::string& text, const std::string& accept, const std::string& cancel,
                    std::function<void(bool)> done) override;
  void set_question_answer(bool accept) { accept_questions_ = accept; }
  // Answers with the language set below, "en" unless a test chose another.
  void page_language(std::function<void(std::string)> done) override;
  void set_page_language(std::string language);

  void show_message(MessageDialog dialog, std::function<void(std::string)> done) override;
  void show_file_dialog(FileDialog dialog,
                        std::function<void(std::optional<std::vector<std::string>>)> done) override;
  void start_dragging() override;
  void toggle_maximize() override;
  bool is_maximized() override { return maximized_; }
  std::string window_title() override { return "Glimmerdeck"; }
  // Prints {"shell":"preview-live","projectId":…}.
  void set_live_preview(std::optional<std::string> project_id) override;
  void note(std::string_view) override {}

  // Writes one JSON line.
  void print(const Json& line);
  void print_raw(const std::string& text);

  // Runs posted UI work until stop() is called. Call from the thread that acts as UI thread.
  void run_ui_loop();
  void stop();

 private:
  std::ostream& out_;
  std::mutex out_mutex_;
  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::atomic<bool> accept_questions_{false};
  std::mutex language_mutex_;
  std::string page_language_ = "en";
  bool maximized_ = false;
};

// A responder that prints {"id":…,"ok":…} or {"id":…,"err":…}.
class PrintingResponder : public Responder {
 public:
  PrintingResponder(HeadlessShell& shell, Json id) : shell_(shell), id_(std::move(id)) {}
  void resolve(std::string json_text) override;
  void reject(std::string message) override;

 private:
  HeadlessShell& shell_;
  Json id_;
};

}  // namespace gd
