// The message of a failed render, made from the engine's last output lines for a person to read.
#pragma once

#include <deque>
#include <string>
#include <string_view>

namespace gd {

inline constexpr const char* kRenderSilentFailure = "The render stopped without saying why.";

// One output line as a person reads it: terminal control sequences removed (of a line the
// engine redrew in place, what it showed last), blanks and the status glyphs in front of the
// text ("✗  Render failed") trimmed.
std::string readable_engine_line(std::string_view line);

// The failure message from the engine's recent lines, oldest first. The lines that tell
// something are those that are not progress lines ("@hf-progress" at the very start), not
// trace records ("[Render:trace]"), not blank, and not the engine's chatter: its log records
// ("[INFO] …"), the encoder's own log lines ("[libx264 @ 0x…] …"), its progress bar, advice
// for the terminal its command would be typed in ("Try --docker …", "Run: npx …") and lines
// without a letter or digit. Of those,
// the last six, made readable, one per line: first the ones that name a cause a person can act
// on ("No space left on device"), then the other error lines, then the rest, each group in
// the engine's order. kRenderSilentFailure when no line tells anything.
std::string render_failure_message(const std::deque<std::string>& lines);

}  // namespace gd
