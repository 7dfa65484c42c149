// The message of a failed render: the engine prints for a terminal (spinners redrawn in place,
// colours, a progress bar), log records as JSON and the encoder's settings; the message keeps
// the lines a person can read and act on, and puts the cause first.
#include "engine/render_message.h"

#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "core/text.h"

namespace gd {
namespace {

constexpr std::string_view kProgressMarker = "@hf-progress";
// "@hf-diagnostic {…}": the start of the engine's other records for programs.
constexpr std::string_view kRecordMarker = "@hf-";
constexpr std::string_view kTraceMarker = "[Render:trace]";
constexpr size_t kMessageLines = 6;
// The most of one line a message holds: a line of a whole record or a dump is cut.
constexpr size_t kMessageLineBytes = 1000;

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

// The first character of the text (of an empty text, or ill-formed, a negative code point).
Utf8Char first_character(std::string_view text) {
  return text.empty() ? Utf8Char{} : utf8_char_at(text, 0);
}

// Without the blanks and symbols (status marks, arrows, box drawing) in front of the text.
std::string_view without_leading_glyphs(std::string_view text) {
  while (!text.empty()) {
    const Utf8Char first = first_character(text);
    const UChar32 c = first.code;
    if (c < 0) break;
    const auto type = u_charType(c);
    if (!u_isUWhiteSpace(c) && type != U_OTHER_SYMBOL && type != U_MATH_SYMBOL) break;
    text.remove_prefix(first.end);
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
  const UChar32 c = first_character(text).code;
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
  bool found = false;
  for_each_utf8_char(
      text, [&](const Utf8Char& c) { found = found || (c.code >= 0 && u_isalnum(c.code)); });
  return found;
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
// (auto-detect)", its linter's count ("Lint: 0 error(s), 1 warning(s) — run …"), "Checking
// browser...", "Browser: env". It describes the run, not what went wrong.
bool is_run_banner(std::string_view text) {
  if (starts_with(text, "Rendering ") && text.find(" \u2192 ") != std::string_view::npos)
    return true;
  if (starts_with(text, "GPU: ") || starts_with(text, "Browser: ")) return true;
  if (starts_with(text, "Checking browser")) return true;
  if (starts_with(text, "Lint: ") && text.find(" error(s), ") != std::string_view::npos)
    return true;
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  return digits > 0 && text.substr(digits).starts_with("fps \u00B7 ");
}

// "[hyperframes] browserGpuMode probe → software (…)": the engine's note of the graphics mode it
// chose for the browser, which describes the run, also when its probe failed and it took the
// software mode.
bool is_gpu_mode_note(std::string_view text) {
  return starts_with(text, "[hyperframes] browserGpuMode");
}

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "file:///…/chunk.js:123" or "node:internal/fs/utils:356": where Node.js says an error nobody
// caught was thrown; the line after it is that line of code ("throw e;").
bool is_source_location(std::string_view text) {
  if (!starts_with(text, "file:///") && !starts_with(text, "node:")) return false;
  const size_t colon = text.rfind(':');
  return text.find(' ') == std::string_view::npos && all_digits(text.substr(colon + 1));
}

// Node.js's own lines around an error that ended it: the stack frames ("at f (file:///…)"), the
// error object's fields ("code: 'ENOSPC',"), its version ("Node.js v22.…"), and for a heap that
// ran out the garbage collector's trace ("<--- Last few GCs --->", "[123:0x5…] 80 ms: Mark-Compact
// …") and the native stack ("----- Native stack trace -----", " 1: 0xb8d0a3 node::…").
bool is_node_noise(std::string_view text) {
  if (starts_with(text, "at ") || starts_with(text, "Node.js v")) return true;
  if (contains_any(text, {"Last few GCs", "JS stacktrace", "Native stack trace"})) return true;
  for (std::string_view field : {"errno: ", "code: ", "syscall: ", "path: ", "dest: "})
    if (starts_with(text, field)) return true;
  // "[123:0x55d0c8e7d000]      80 ms: Mark-Compact …"
  if (starts_with(text, "[") && text.find(":0x") != std::string_view::npos &&
      text.find(" ms: ") != std::string_view::npos)
    return true;
  // " 1: 0xb8d0a3 node::OOMErrorHandler(…) [node]"
  const size_t colon = text.find(": 0x");
  return colon != std::string_view::npos && all_digits(text.substr(0, colon));
}

// "✗  Render failed": the heading under which the engine says why its run failed, indented, in
// its own words ("   [Render] Sequential screenshot capture stalled: …"), before its advice.
bool is_failure_heading(std::string_view readable) {
  return ascii_lower(readable) == "render failed";
}

// Whether a line from the ring tells a person something. `reason`: the line stands under the
// engine's failure heading, where a part's log line is the reason it gives.
bool tells_something(const std::string& line, bool reason) {
  if (starts_with(line, kProgressMarker) || starts_with(line, kRecordMarker)) return false;
  if (line.find(kTraceMarker) != std::string::npos) return false;
  const std::string text = trim_unicode(without_terminal_controls(line));
  if (text.empty() || is_log_record(text) || is_encoder_log_line(text) || is_progress_bar(text))
    return false;
  const std::string readable = readable_engine_line(line);
  if (is_run_banner(readable) || is_gpu_mode_note(readable) || is_source_location(readable) ||
      is_node_noise(readable))
    return false;
  // A part's log line counts only when it names a cause or an error the engine did not get
  // past: not one it marks as not blocking the render, nor one it worked around.
  if (!reason && is_part_log_line(text) &&
      (rank(text) == 2 || starts_with(text, "[non-blocking]") ||
       text.find("falling back") != std::string::npos))
    return false;
  return !is_command_line_advice(text) && has_letter_or_digit(text);
}

bool says_disk_full(std::string_view text) {
  const std::string lower = ascii_lower(text);
  return contains_any(lower, {"no space left on device", "enospc"});
}

// The folder of a path the engine could not write: the folder in which it made its temporary
// folder ("…/renders" of "…/renders/work-…/worker-0", the project of "…/.hyperframes/…"), else
// the folder that holds the path.
std::string engine_path_folder(std::string_view path) {
  size_t cut = path.rfind('/');
  for (size_t at = 0; at != std::string_view::npos && at < path.size();) {
    const size_t next = path.find('/', at + 1);
    const std::string_view name = path.substr(
        at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
    if (starts_with(name, "work-") || starts_with(name, ".")) {
      cut = at;
      break;
    }
    at = next;
  }
  if (cut == std::string_view::npos || cut == 0) return {};
  return std::string(path.substr(0, cut));
}

// The folder that ran out of space: from the first line of the engine that names the path it
// could not write ("ENOSPC: no space left on device, mkdir '/p/renders/work-…/worker-0'"), else
// the folder of the video the banner names ("Rendering proj → /p/renders/a.mp4").
std::string full_folder(const std::vector<std::string>& kept,
                        const std::deque<std::string>& lines) {
  for (const auto& text : kept) {
    if (!says_disk_full(text)) continue;
    const size_t open = text.find(" '/");
    const size_t close = open == std::string::npos ? open : text.find('\'', open + 2);
    if (close != std::string::npos)
      if (std::string folder = engine_path_folder(text.substr(open + 2, close - open - 2));
          !folder.empty())
        return folder;
  }
  for (const auto& line : lines) {
    const std::string text = readable_engine_line(line);
    const size_t arrow = text.find(" \u2192 ");
    if (!is_run_banner(text) || !starts_with(text, "Rendering ") || arrow == std::string::npos)
      continue;
    const std::string output = text.substr(arrow + std::string_view(" \u2192 ").size());
    const size_t slash = output.rfind('/');
    if (starts_with(output, "/") && slash != std::string::npos && slash > 0)
      return output.substr(0, slash);
  }
  return {};
}

// The line, or when it is longer than a message line holds, its start (a whole character) and
// "…".
std::string cut_line(std::string text) {
  if (text.size() <= kMessageLineBytes) return text;
  size_t end = 0;
  while (true) {
    const Utf8Char c = utf8_char_at(text, end);
    if (c.end <= end || c.end > kMessageLineBytes) break;
    end = c.end;
  }
  text.resize(end);
  return text + "\u2026";
}

// The lines that tell something, each text once (where it was said last), the last six of
// them, ranked; one per line. When they say the disk is full, a sentence that says so in plain
// words, with the folder, comes first.
std::string telling_lines(const std::deque<std::string>& lines) {
  // The line of code Node.js prints under the place an error was thrown tells nothing.
  std::vector<bool> code_excerpt(lines.size() + 1, false);
  // The indented lines under the engine's failure heading give its reason; the block ends at
  // the first line that is not indented (what other parts still printed, a later run's lines).
  std::vector<bool> reason(lines.size(), false);
  bool under_heading = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string readable = readable_engine_line(lines[i]);
    if (is_source_location(readable)) code_excerpt[i + 1] = true;
    if (is_failure_heading(readable)) {
      under_heading = true;
    } else if (!readable.empty()) {
      const std::string shown = without_terminal_controls(lines[i]);
      under_heading = under_heading && (starts_with(shown, " ") || starts_with(shown, "\t"));
      reason[i] = under_heading;
    }
  }
  // From the last line back, so that a text said again counts where it was said last.
  std::vector<std::string> kept;
  std::set<std::string> seen;
  for (size_t i = lines.size(); i-- > 0;) {
    if (code_excerpt[i] || !tells_something(lines[i], reason[i])) continue;
    std::string text = cut_line(readable_engine_line(lines[i]));
    if (text.empty() || !seen.insert(text).second) continue;
    kept.push_back(std::move(text));
  }
  std::reverse(kept.begin(), kept.end());
  if (kept.size() > kMessageLines) kept.erase(kept.begin(), kept.end() - kMessageLines);
  std::string message;
  if (std::any_of(kept.begin(), kept.end(), [](const auto& t) { return says_disk_full(t); })) {
    const std::string folder = full_folder(kept, lines);
    message = folder.empty()
                  ? std::string("The disk is full. Free some space on it, then try again.")
                  : fmt("The disk is full: there is no space left in {}. Free some space on it, "
                        "then try again.",
                        folder);
  }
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
