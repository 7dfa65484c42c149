// The user's settings: the record, its reading and cleaning rules, the store and its file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "core/json.h"
#include "core/result.h"

namespace gd {

struct Settings {
  std::string agent = "claude";
  std::string claudeModel;
  std::string codexModel;
  std::string renderQuality = "looks";

  bool operator==(const Settings&) const = default;
};

Settings default_settings();

// Replaces every value outside its allowed set; never fails.
Settings sanitize_settings(Settings settings);

// True for the empty text or 1 to 80 ASCII letters, digits, '-', '.', '_', '[' and ']'.
bool is_valid_model_name(const std::string& name);

// What settings_set answers for a value that holds a NUL character, in any of the four
// settings. Any other value outside its allowed set is stored as its default (the agent's own
// model, Claude Code, the middle quality), and the reply shows that. A NUL is in no value the
// page offers, so it comes from a value damaged on its way: "codex" followed by a NUL reads as
// codex wherever the text ends at the NUL, and storing the default in its place would answer a
// save that kept nothing of what was asked.
inline constexpr const char* kSettingNulText =
    "A setting holds a NUL character, so nothing was saved. Choose that setting again.";

// kSettingNulText when any value of the record holds a NUL character.
Result<void> check_no_nul(const Settings& settings);

// Reads a record from JSON: an object (missing keys take defaults, present keys must be
// texts, other keys ignored) or an array of at most four texts. On failure the error is the
// detail of the bridge's argument error ("invalid type: …, expected …").
Result<Settings> settings_from_json(const Json& value);

Json settings_to_json(const Settings& settings);

// The exact text of settings.json: pretty JSON, two-space indent, no final newline.
std::string settings_file_text(const Settings& settings);

// A settings.json larger than this is not read: the record is four short texts.
inline constexpr std::uint64_t kMaxSettingsBytes = 64'000;

// Reads settings.json as the start does: defaults when missing, unreadable or damaged
// (trailing text and repeated keys count as damage), then sanitized. A FIFO or anything else
// that is not a regular file, and a file over 64 kB, is not read (a line on standard error
// says so). Never writes the file.
Settings load_settings_file(const std::filesystem::path& path);

class SettingsStore {
 public:
  SettingsStore(std::filesystem::path path, Settings settings)
      : path_(std::move(path)), settings_(std::move(settings)) {}

  const std::filesystem::path& path() const { return path_; }

  // A copy of the current record.
  Settings snapshot() const;

  // Sanitizes, writes the file through settings.json.tmp (flushed, renamed over the file, the
  // folder flushed, so a crash leaves the old or the new settings whole), then swaps the
  // record in memory. On a failed write the record stays as it was and the error is
  // "Could not save settings: {}".
  Result<Settings> save(const Settings& requested);

 private:
  std::filesystem::path path_;
  std::mutex save_mutex_;
  mutable std::mutex mutex_;
  Settings settings_;
};

inline Settings snapshot_settings(const SettingsStore& store) { return store.snapshot(); }

}  // namespace gd
