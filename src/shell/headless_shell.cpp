// A shell without a window: prints what the page would receive as JSON lines.
#include "shell/headless_shell.h"

namespace gd {
namespace {

// Wraps each event with this channel's id, so lines from several channels on one output can be
// told apart; it holds a reference to the shell, which must outlive it.
class PrintingChannel : public Channel {
 public:
  PrintingChannel(HeadlessShell& shell, long long id) : shell_(shell), id_(id) {}
  void send(const Json& event) override {
    Json line = Json::object();
    line["channel"] = id_;
    line["event"] = event;
    shell_.print(line);
  }

 private:
  HeadlessShell& shell_;
  long long id_;
};

}  // namespace

void HeadlessShell::print(const Json& line) { print_raw(dump_compact(line)); }

void HeadlessShell::print_raw(const std::string& text) {
  // The lock keeps lines written from different threads from interleaving, and the flush after
  // each line lets a reader see it at once.
  std::lock_guard lock(out_mutex_);
  out_ << text << '\n';
  out_.flush();
}

void HeadlessShell::post_to_ui(std::function<void()> fn) {
  std::lock_guard lock(queue_mutex_);
  queue_.push_back(std::move(fn));
  queue_cv_.notify_one();
}

// Work runs in the order it was posted, one item at a time, on the thread that calls this.
void HeadlessShell::run_ui_loop() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lock(queue_mutex_);
      queue_cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // The loop returns only once the queue is empty, so work posted before stop() still runs.
      if (queue_.empty()) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs outside the lock, so posted work may itself call post_to_ui without deadlock.
    fn();
  }
}

// Only sets the flag; run_ui_loop ends after it drains what is queued.
void HeadlessShell::stop() {
  std::lock_guard lock(queue_mutex_);
  stopping_ = true;
  queue_cv_.notify_one();
}

Result<std::shared_ptr<Channel>> HeadlessShell::channel_from_ref(const Json& value) {
  // A reference that channel_ref_id accepts becomes a new printing channel with that id; any other
  // value fails with a description of what was found.
  if (auto id = channel_ref_id(value, kChannelRefPrefix))
    return std::shared_ptr<Channel>(std::make_shared<PrintingChannel>(*this, *id));
  return fail("invalid channel reference: expected a text __CHANNEL__:{id}, found " +
              describe_json_value(value));
}

void HeadlessShell::emit_to_main(std::string_view event, const Json& payload) {
  Json line = Json::object();
  line["emit"] = event;
  line["payload"] = payload;
  print(line);
}

void HeadlessShell::show_main_window() {
  Json line = Json::object();
  line["shell"] = "show_main_window";
  print(line);
}

Result<void> HeadlessShell::open_url(const std::string& url) {
  Json line = Json::object();
  line["shell"] = "open_url";
  line["url"] = url;
  print(line);
  return {};
}

Result<void> HeadlessShell::open_path(const std::filesystem::path& path) {
  Json line = Json::object();
  line["shell"] = "open_path";
  line["path"] = path.string();
  print(line);
  return {};
}

Result<void> HeadlessShell::reveal_path(const std::filesystem::path& path) {
  Json line = Json::object();
  line["shell"] = "reveal_path";
  line["path"] = path.string();
  print(line);
  return {};
}

// Unlike a windowed shell, this answers before returning, on the caller's thread.
void HeadlessShell::ask_question(const std::string& text, const std::string& accept,
                                 const std::string& cancel, std::function<void(bool)> done) {
  // Read once, so the printed answer and the value given to `done` agree even if
  // set_question_answer runs meanwhile.
  const bool accepted = accept_questions_.load();
  Json line = Json::object();
  line["shell"] = "question";
  line["text"] = text;
  line["answer"] = accepted ? accept : cancel;
  print(line);
  if (done) done(accepted);
}

// The language is copied under the lock and `done` is called outside it, so `done` may call
// set_page_language without deadlock.
void HeadlessShell::page_language(std::function<void(std::string)> done) {
  std::string language;
  {
    std::lock_guard lock(language_mutex_);
    language = page_language_;
  }
  done(std::move(language));
}

void HeadlessShell::set_page_language(std::string language) {
  std::lock_guard lock(language_mutex_);
  page_language_ = std::move(language);
}

void HeadlessShell::show_message(MessageDialog dialog, std::function<void(std::string)> done) {
  Json line = Json::object();
  line["shell"] = "message";
  line["title"] = dialog.title;
  line["message"] = dialog.message;
  line["kind"] = dialog.kind;
  line["buttons"] = dialog.buttons.labels;
  print(line);
  // Answers with the button label meant for closing the dialog, as if no button was chosen.
  if (done) done(dialog.buttons.on_close);
}

void HeadlessShell::show_file_dialog(
    FileDialog dialog, std::function<void(std::optional<std::vector<std::string>>)> done) {
  Json line = Json::object();
  line["shell"] = dialog.save ? "save_dialog" : "open_dialog";
  line["title"] = dialog.title;
  print(line);
  // Every file dialog answers as cancelled.
  done(std::nullopt);
}

void HeadlessShell::set_live_preview(std::optional<std::string> project_id) {
  Json line = Json::object();
  line["shell"] = "preview-live";
  // Without a project the key holds null.
  line["projectId"] = project_id ? Json(*project_id) : Json(nullptr);
  print(line);
}

void HeadlessShell::start_dragging() {
  Json line = Json::object();
  line["shell"] = "start_dragging";
  print(line);
}

void HeadlessShell::toggle_maximize() {
  // Flipped here, so is_maximized reports the toggled state.
  maximized_ = !maximized_;
  Json line = Json::object();
  line["shell"] = "toggle_maximize";
  print(line);
}

// `json_text` is spliced in unescaped and must itself be JSON: id 3 and text [1] give
// {"id":3,"ok":[1]}.
void PrintingResponder::resolve(std::string json_text) {
  // The reply text goes out byte for byte, so its key order and layout can be checked. The
  // line is made in one piece: a reply of tens of megabytes is copied once, not regrown.
  const std::string head = "{\"id\":" + dump_compact(id_) + ",\"ok\":";
  std::string line;
  // The extra byte is the closing brace.
  line.reserve(head.size() + json_text.size() + 1);
  line += head;
  line += json_text;
  line += '}';
  shell_.print_raw(line);
}

// Unlike resolve, the message is escaped as a JSON string.
void PrintingResponder::reject(std::string message) {
  Json line = Json::object();
  line["id"] = id_;
  line["err"] = message;
  shell_.print(line);
}

}  // namespace gd
