// The message of a failed render, made from the engine's last output lines for a person to read.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace gd {

inline constexpr const char* kRenderSilentFailure = "The render stopped without saying why.";
// The first line of the message when the engine did not end by itself or with an error of its
// own: a signal ended it, or it reported success and left no video.
inline constexpr const char* kRenderEngineStopped =
    "The video engine was stopped before it finished the video.";
inline constexpr const char* kRenderNoVideo = "The video engine ended without making the video.";

// One output line as a person reads it: terminal control sequences removed (of a line the
// engine redrew in place, what it showed last), blanks and the status glyphs in front of the
// text ("✗  Render failed") trimmed.
std::string readable_engine_line(std::string_view line);

// The failure message from the engine's recent lines, oldest first. The lines that tell
// something are those that are not the engine's records for programs ("@hf-progress",
// "@hf-diagnostic" at the very start), not trace records ("[Render:trace]"), not blank, and not
// the engine's chatter: its log records ("[INFO] …"), the encoder's own log lines ("[libx264 @
// 0x…] …"), its parts' log lines that name no cause or error ("[initSession:screenshot] …
// complete") or one the engine got past ("[non-blocking] …", "… falling back to …"), except
// indented under its "Render failed" heading, where such a line is the reason it gives
// ("[Render] Sequential screenshot capture stalled: …"), its progress bar, the banner
// that describes the run ("Rendering x → y", "30fps · standard · …", "GPU: …", "Browser: …"),
// advice for the terminal its command would be typed in ("Try --docker …", "Run: npx …"), its
// note of the browser's graphics mode ("[hyperframes] browserGpuMode probe → software (…)"),
// Node.js's own report around an error that ended it (where it was thrown and that line of
// code, "at …" frames, the error's fields, "Node.js v22…", the garbage collector's trace and
// the native stack of a heap that ran out) and lines without a letter or digit. Of those, each
// text once (where it was said last), the last six, made readable, one per line: first the ones
// that name a cause a person can act on ("No space left on device", "Low disk space"), then the
// other error lines, then the rest, each group in the engine's order; a line longer than 1000
// bytes cut there, with "…". When they say the disk is
// full, a sentence that says so in plain words comes first, naming the folder: the one the
// engine made its temporary folder in (or the folder of the path it could not write), else
// the folder of the video the banner names ("The disk is full: there is no space left in
// /p/renders. …", or without a folder "The disk is full. …"). kRenderSilentFailure when no
// line tells anything.
std::string render_failure_message(const std::deque<std::string>& lines);

// The failure message of a run whose engine ended with `wait_status` (as waitpid gives it)
// and left no video. Ended by a signal: kRenderEngineStopped, the telling lines, then
// a line naming the signal ("Ended by signal {number} (SIG…)"); exited with success:
// kRenderNoVideo, then the telling lines; exited with an error: render_failure_message of the
// lines.
std::string render_failure_message(const std::deque<std::string>& lines, int wait_status);

// The error of the composition's script that a line of the engine reports, "[Browser:PAGEERROR]
// x is not defined" (an error the script threw while a frame was drawn; the render goes on), as
// "x is not defined"; nothing for any other line.
std::optional<std::string> script_error_of_line(std::string_view line);

}  // namespace gd
