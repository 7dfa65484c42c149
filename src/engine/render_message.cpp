// The message of a failed render: the engine prints for a terminal (spinners redrawn in place,
// colours, a progress bar), log records as JSON and the encoder's settings; the message keeps
// the lines a person can read and act on, and puts the cause first.
#include "engine/render_message.h"

#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "core/text.h"

namespace gd {
namespace {

constexpr std::string_view kProgressMarker = "@hf-progress";
constexpr std::string_view kTraceMarker = "[Render:trace]";
constexpr size_t kMessageLines = 6;

constexpr char kEscape = '\x1b';

// The end of the control sequence that starts at `at` (an escape character): a CSI sequence
// (ESC [ parameters final), an OSC string (ESC ] … BEL or ESC \), or ESC and one character.
// `redraw` tells whether it moves the cursor back to the line's start (cursor to a column).
size_t control_sequence_end(std::string_view line, size_t at, bool& redraw) {
  redraw = false;
  if (at + 1 >= line.size()) return line.size();
  const char kind = line[at + 1];
  if (kind == '[') {
    size_t i = at + 2;
    while (i < line.size() && static_cast<unsigned char>(line[i]) >= 0x20 &&
           static_cast<unsigned char>(line[i]) <= 0x3f)
      ++i;
    if (i >= line.size()) return line.size();
    redraw = line[i] == 'G';
    return i + 1;
  }
  if (kind == ']') {
    for (size_t i = at + 2; i < line.size(); ++i) {
      if (line[i] == '\a') return i + 1;
      if (line[i] == kEscape && i + 1 < line.size() && line[i + 1] == '\\') return i + 2;
    }
    return line.size();
  }
  return at + 2;
}

// The line without control sequences and control characters. A carriage return or a cursor
// move to a column redraws the line: what follows replaces what came before.
std::string without_terminal_controls(std::string_view line) {
  std::string out;
  bool redraw_pending = false;
  for (size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == kEscape) {
      bool redraw = false;
      i = control_sequence_end(line, i, redraw);
      redraw_pending = redraw_pending || redraw;
      continue;
    }
    ++i;
    if (c == '\r') {
      redraw_pending = true;
      continue;
    }
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '\x7f') continue;
    if (redraw_pending) {
      out.clear();
      redraw_pending = false;
    }
    out += c == '\t' ? ' ' : c;
  }
  return out;
}

// The first character of the text, or a negative value.
UChar32 first_character(std::string_view text, int32_t& length) {
  length = 0;
  UChar32 c = -1;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), length, static_cast<int32_t>(text.size()),
          c);
  return c;
}

// Without the blanks and symbols (status marks, arrows, box drawing) in front of the text.
std::string_view without_leading_glyphs(std::string_view text) {
  while (!text.empty()) {
    int32_t length = 0;
    const UChar32 c = first_character(text, length);
    if (c < 0) break;
    const auto type = u_charType(c);
    if (!u_isUWhiteSpace(c) && type != U_OTHER_SYMBOL && type != U_MATH_SYMBOL) break;
    text.remove_prefix(static_cast<size_t>(length));
  }
  return text;
}

bool starts_with(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts)
    if (text.find(part) != std::string_view::npos) return true;
  return false;
}

// "[INFO] …": one of the engine's log records.
bool is_log_record(std::string_view text) {
  for (std::string_view level : {"[INFO]", "[DEBUG]", "[TRACE]", "[WARN]", "[WARNING]"})
    if (starts_with(text, level)) return true;
  return false;
}

// "[libx264 @ 0x55…] …": a log line of one of the encoder's components.
bool is_encoder_log_line(std::string_view text) {
  if (!starts_with(text, "[")) return false;
  const size_t close = text.find(']');
  return close != std::string_view::npos &&
         text.substr(0, close).find(" @ 0x") != std::string_view::npos;
}

// "[initSession:screenshot] pollHfReady complete (2399ms)", "[BrowserManager] …": a log line of
// one of the engine's parts, its name in brackets (no blank in it) in front.
bool is_part_log_line(std::string_view text) {
  if (!starts_with(text, "[")) return false;
  const size_t close = text.find(']');
  return close != std::string_view::npos && close > 1 &&
         text.substr(1, close - 1).find(' ') == std::string_view::npos;
}

// "████░░  41%  Streaming frame 17/60": the engine's progress bar (block elements in front).
bool is_progress_bar(std::string_view text) {
  int32_t length = 0;
  const UChar32 c = first_character(text, length);
  return c >= 0x2580 && c <= 0x259f;
}

// "Try --docker …", "Use --strict …", "Run: npx …", "export …": advice for a terminal in
// which the engine's command was typed; the person using the application typed none.
bool is_command_line_advice(std::string_view text) {
  for (size_t at = text.find(" --"); at != std::string_view::npos; at = text.find(" --", at + 1))
    if (at + 3 < text.size() && text[at + 3] >= 'a' && text[at + 3] <= 'z') return true;
  for (std::string_view head : {"export ", "Run: ", "npx "})
    if (starts_with(text, head)) return true;
  return text.find("re-run your command") != std::string_view::npos;
}

bool has_letter_or_digit(std::string_view text) {
  for (int32_t i = 0; i < static_cast<int32_t>(text.size());) {
    UChar32 c = -1;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    if (c >= 0 && u_isalnum(c)) return true;
  }
  return false;
}

// 0: the line names a cause a person can act on; 1: it reports an error; 2: anything else.
int rank(std::string_view line) {
  const std::string lower = ascii_lower(line);
  if (contains_any(
          lower, {"no space left", "disk space", "disk quota", "permission denied",
                  "read-only file", "not found", "no such file", "out of memory", "cannot allocate",
                  "timed out", "enospc", "eacces", "enoent", "enotfound"}))
    return 0;
  if (contains_any(lower,
                   {"error", "fail", "cannot", "could not", "unable", "invalid", "not available"}))
    return 1;
  return 2;
}

// The banner the engine prints at the start of every run, made readable: "Rendering proj →
// /x/out.mp4", "30fps · standard · auto workers (8 cores detected)", "GPU: browser GPU
// (auto-detect)", "Browser: env". It describes the run, not what went wrong.
bool is_run_banner(std::string_view text) {
  if (starts_with(text, "Rendering ") && text.find(" \u2192 ") != std::string_view::npos)
    return true;
  if (starts_with(text, "GPU: ") || starts_with(text, "Browser: ")) return true;
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  return digits > 0 && text.substr(digits).starts_with("fps \u00B7 ");
}

// Whether a line from the ring tells a person something.
bool tells_something(const std::string& line) {
  if (starts_with(line, kProgressMarker)) return false;
  if (line.find(kTraceMarker) != std::string::npos) return false;
  const std::string text = trim_unicode(without_terminal_controls(line));
  if (text.empty() || is_log_record(text) || is_encoder_log_line(text) || is_progress_bar(text))
    return false;
  if (is_run_banner(readable_engine_line(line))) return false;
  // A part's log line counts only when it names a cause or an error the engine did not get
  // past: not one it marks as not blocking the render, nor one it worked around.
  if (is_part_log_line(text) && (rank(text) == 2 || starts_with(text, "[non-blocking]") ||
                                 text.find("falling back") != std::string::npos))
    return false;
  return !is_command_line_advice(text) && has_letter_or_digit(text);
}

// The lines that tell something, each text once (where it was said last), the last six of
// them, ranked; one per line.
std::string telling_lines(const std::deque<std::string>& lines) {
  // From the last line back, so that a text said again counts where it was said last.
  std::vector<std::string> kept;
  std::set<std::string> seen;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!tells_something(*it)) continue;
    std::string text = readable_engine_line(*it);
    if (text.empty() || !seen.insert(text).second) continue;
    kept.push_back(std::move(text));
  }
  std::reverse(kept.begin(), kept.end());
  if (kept.size() > kMessageLines) kept.erase(kept.begin(), kept.end() - kMessageLines);
  std::string message;
  for (int group = 0; group < 3; ++group) {
    for (const auto& line : kept) {
      if (rank(line) != group) continue;
      if (!message.empty()) message += '\n';
      message += line;
    }
  }
  return message;
}

}  // namespace

std::string readable_engine_line(std::string_view line) {
  return trim_unicode(without_leading_glyphs(without_terminal_controls(line)));
}

std::string render_failure_message(const std::deque<std::string>& lines) {
  const std::string told = telling_lines(lines);
  return told.empty() ? std::string(kRenderSilentFailure) : told;
}

std::string render_failure_message(const std::deque<std::string>& lines, int wait_status) {
  if (WIFSIGNALED(wait_status)) {
    const int sig = WTERMSIG(wait_status);
    const char* abbrev = ::sigabbrev_np(sig);
    std::string message = kRenderEngineStopped;
    if (const std::string told = telling_lines(lines); !told.empty()) message += "\n" + told;
    const std::string number = std::to_string(sig);
    message += abbrev ? fmt("\nEnded by signal {} (SIG{}).", number, abbrev)
                      : fmt("\nEnded by signal {}.", number);
    return message;
  }
  if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) {
    const std::string told = telling_lines(lines);
    return told.empty() ? std::string(kRenderNoVideo) : std::string(kRenderNoVideo) + "\n" + told;
  }
  return render_failure_message(lines);
}

std::optional<std::string> script_error_of_line(std::string_view line) {
  constexpr std::string_view kPageError = "[Browser:PAGEERROR]";
  const std::string text = readable_engine_line(line);
  if (!starts_with(text, kPageError)) return std::nullopt;
  std::string error = trim_unicode(std::string_view(text).substr(kPageError.size()));
  if (error.empty()) return std::nullopt;
  return error;
}

}  // namespace gd
