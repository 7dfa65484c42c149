// The sound-effects library on disk: its two folders, the manifest that lists each folder's
// clips (read strictly, written in one exact layout), and the rule for clip file names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace gd {

// One sound.
struct Clip {
  std::string id;           // unique across both folders; imported sounds start with "my-"
  std::string name;         // shown to the user
  std::string file;         // file name inside the clip's folder
  std::string category;     // imported sounds have "Custom"
  double seconds = 0;       // length in seconds
  std::uint64_t bytes = 0;  // exact size of the file

  bool operator==(const Clip&) const = default;
};

// The content of a folder's manifest.json. The order of `files` is significant: downloads,
// listings and the agent's helper tool all follow it.
struct Manifest {
  std::uint32_t version = 1;
  std::vector<Clip> files;

  bool operator==(const Manifest&) const = default;
};

// The pack folder `sfx` and the custom folder `sfx-custom` of a data folder. Neither is
// created here.
std::filesystem::path pack_dir(const std::filesystem::path& data_dir);
std::filesystem::path custom_dir(const std::filesystem::path& data_dir);

// Reads a manifest text by the strict rules: one JSON object (no byte-order mark, nothing but
// white space around it, no member twice) with an unsigned 32-bit integer `version` and a
// `files` array of clip objects, each with text `id`, `name`, `file` and `category`, a number
// `seconds` and an unsigned 64-bit integer `bytes` (no fraction or exponent). Other members are
// skipped. Any fault, in any clip, gives nothing.
std::optional<Manifest> parse_manifest(std::string_view text);

// Reads a manifest text by the rules of parse_manifest without keeping its clips: each is
// handed to `take` in order as soon as it is read, and the version goes to `version` when one is
// given. False when the text breaks a rule; the clips before the fault were handed over all the
// same, and the caller lets them go.
bool read_manifest_clips(std::string_view text, const std::function<void(Clip&&)>& take,
                         std::uint32_t* version = nullptr);

// The folder's manifest.json text, read as load_manifest reads it: false when it is missing,
// not a regular file, unreadable or larger than any manifest the application writes.
bool read_manifest_file(const std::filesystem::path& folder, std::string& text);

// The folder's manifest.json read by parse_manifest; nothing when it is missing, not a regular
// file, unreadable, not UTF-8 or breaks a rule. The reason is not reported.
std::optional<Manifest> load_manifest(const std::filesystem::path& folder);

// The manifest's file text: two-space indented, members in their fixed order, an empty list as
// "[]", no newline at the end, seconds by format_seconds.
std::string serialize_manifest(const Manifest& manifest);

// The shortest decimal text that reads back as the same double: plain notation with a fraction
// from 0.00001 up to (not including) 1e16 and for zero ("0.0", "3.0", "2.57", "0.00001"),
// exponent notation otherwise ("1e16", "1.5e-7"); "null" for a value that is not finite.
std::string format_seconds(double seconds);

// The manifest's file text, or the refusal of one its reader would not take back: a clip with
// a text that is not UTF-8 ("the sound {id} has a text that is not UTF-8, …") or a length that
// is not finite ("the length of the sound {id} is not a number …"), or a text larger than
// 64 MB ("the list of sounds would be larger than 64 MB, more than the application reads
// back"). {id} is the clip's id in JSON quotes.
Result<std::string> manifest_file_text(const Manifest& manifest);

// Writes the manifest to the folder's manifest.json so that it is replaced whole or not at all:
// a hidden temporary file of this writer's own beside it (manifest_temp_name), flushed to disk,
// then renamed over it; two writers at once never write into one temporary file. The failure is the
// refusal of manifest_file_text (before anything is written) or the operating system's error text
// alone.
Result<void> write_manifest(const std::filesystem::path& folder, const Manifest& manifest);

// The same with the text of manifest_file_text.
Result<void> write_manifest_text(const std::filesystem::path& folder, std::string_view text);

// The start of the name of the hidden temporary files a manifest is written to before it
// replaces manifest.json.
inline constexpr const char* kManifestTempName = ".manifest.json.tmp";

// Whether a file name is one of those temporary files (or the single one of earlier versions).
bool is_manifest_temp_name(std::string_view name);

// The temporary file's name for the calling thread: kManifestTempName, then "-{pid}-{tid}" of
// the writing process and thread. A thread writes one manifest at a time, so no two writers
// running at once share one.
std::string manifest_temp_name();

// The guard before a clip's file name is joined to a folder: 1 to 119 bytes, not starting with
// '.', only ASCII letters, digits, '-', '_' and '.'.
bool is_safe_file_name(std::string_view name);

}  // namespace gd
