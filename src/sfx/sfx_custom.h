// The user's own sounds: importing audio files into the custom folder with an id, a name, a
// size and a length from ffprobe, and removing them again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace gd {

// The lower-cased extension of a file name when it is one of the accepted audio extensions
// (wav, mp3, m4a, aac, ogg, aif, flac, aiff); nothing otherwise, also for a name whose only dot
// is its first character.
std::optional<std::string> accepted_extension(std::string_view file_name);

// The id part made from a file's stem: lower-cased, ASCII letters and digits kept, every run of
// other characters one '-' (none at the start or the end), at most 60 characters, "sound" when
// nothing is left.
std::string sound_slug(std::string_view stem);

// The name shown for a file's stem: bytes that are not UTF-8 become U+FFFD, '-' and '_'
// become spaces, white space trimmed, "Sound" when nothing is left.
std::string sound_name(std::string_view stem);

// The seconds that ffprobe's output gives, rounded to hundredths (halves away from zero); 0 for
// output that is not a number and for one that is not finite (inf, nan, out of range).
double probe_output_seconds(std::string_view output);

// ffprobe's length of an audio file in seconds, rounded to hundredths; 0 when it cannot tell.
double probe_seconds(const std::filesystem::path& file);

// The refusal of an import or a removal when the list of the user's own sounds is there but
// does not read, and what the status says then in place of their sounds. Fixed sentences without
// the list's path, so that the page translates them as they stand; the list is always the data
// folder's sfx-custom/manifest.json.
inline constexpr const char* kCustomListUnreadable =
    "The list of your own sounds, sfx-custom/manifest.json in Glimmerdeck's data folder, cannot "
    "be read, so nothing was changed. Repair that file, or move it away to start a new list; "
    "the sound files beside it are kept.";
inline constexpr const char* kCustomListUnshown =
    "The list of your own sounds, sfx-custom/manifest.json in Glimmerdeck's data folder, cannot "
    "be read, so your sounds cannot be shown. Repair that file, or move it away to start a new "
    "list; the sound files beside it are kept.";

// The answer of an import or a removal that another holder of the list's lock file kept
// waiting longer than kLockFileWaitLimit: nothing was changed (an import's copies are removed).
inline constexpr const char* kCustomSoundsBusy =
    "Another Glimmerdeck window is busy with your own sounds and did not finish in time, so "
    "nothing was changed. Try again in a moment.";

// Whether anything stands at the name of the custom folder's list (a list, damaged or not, or
// anything else).
bool custom_list_stands(const std::filesystem::path& custom_folder);

// The sfx_add_custom command: imports the audio files at `paths` into the data folder's custom
// folder and answers how many were added. Paths with another extension, or that name no
// regular file, are skipped without a word. Failures: "Could not create {path}: {error}",
// "Could not copy {source}: {error}", kCustomSoundsBusy, lock_file_unusable_text of the lock
// file, kCustomListUnreadable for a list that is there but does
// not read (given before anything is copied), "Could not add the sounds: {why}." for a list its
// reader would not take back (manifest_file_text's refusal), or the operating system's text
// when the list cannot be written. A failure adds no sound file to the folder.
//
// Each file is first copied under a hidden temporary name and measured, while one lock file of
// the import's own stands for all its copies (so the import keeps a few descriptors open,
// whatever the number of files); then, holding the lock file "sfx-custom.lock" of the data
// folder exclusively (which every rewrite of the custom list holds, in any process), the list
// is read, the folder's "my-*" sounds it does not name are listed again (named after their
// files), each copy gets its free id, the list naming them is written, and only then is each
// copy renamed to "{id}.{ext}" (never over a file that stands there). A kill at any point
// leaves temporary copies, which the next start removes, or listed names not yet there, which
// every reader skips and the next start takes out of the list.
Result<std::uint64_t> sfx_add_custom(const std::filesystem::path& data_dir,
                                     const std::vector<std::string>& paths);

// The sfx_remove_custom command: takes the first clip with that id out of the custom list and
// deletes its file (only when its name is safe), under the same lock as an import. An id that
// is not listed changes nothing. Failures: "There are no custom sound effects." when there is
// no list, kCustomSoundsBusy, lock_file_unusable_text of the lock file,
// kCustomListUnreadable for a list that does not read (nothing is deleted), or the
// operating system's text when the list cannot be written.
Result<void> sfx_remove_custom(const std::filesystem::path& data_dir, const std::string& id);

// What imports cut short (the application killed or ended) leave in the custom folder, put
// right when the application starts: the hidden copies and lock files of imports that no longer
// run (".incoming-{token}…", whose lock file is gone or held by nobody) and the hidden temporary
// lists are removed; then, when the list reads or there is none, the entries whose file is not
// there at all are taken out of it, and the "my-*" sounds of the folder it does not name are
// listed again, named after their files (a new list is made for them when there is none). It
// holds the lock of the list exclusively meanwhile, so an import of another process that runs
// now keeps its copies, and none is between writing its list and naming its sounds. When that
// lock is not free at once, nothing is done: the next start does it. A list
// that does not read is left as it is, and no sound file is ever removed here. Only regular
// files directly in the folder are touched; links are left alone.
void remove_interrupted_imports(const std::filesystem::path& data_dir);

}  // namespace gd
