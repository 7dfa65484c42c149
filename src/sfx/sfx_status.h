// The sound-effects status: every pack clip with whether it is on disk and where to play it
// from, then the user's own clips, with the pack's total and downloaded sizes.
#pragma once

#include <filesystem>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "sfx/sfx_download.h"
#include "sfx/sfx_manifest.h"

namespace gd {

// The SfxStatus record for the pack's manifest as compact JSON text: clips (pack first, then
// custom: those of the custom manifest with a safe file name that names a regular file, links
// followed, in manifest order), folder, baseUrl, totalBytes, downloadedBytes, and customError
// (kCustomListUnshown) only when the custom list stands there and does not read.
std::string status_text(const std::filesystem::path& pack_folder, const Manifest& manifest,
                        const std::filesystem::path& custom_folder);

// The sfx_status command's answer as compact JSON text: the record for the vendor's current
// manifest, else for the one the last completed download stored, else (when there are custom
// clips, or a list of them that does not read) for an empty one; with none of them, the fetch's
// message. When the custom list stands there and does not read, the record has no custom clips
// and ends with "customError": kCustomListUnshown, the pack's part being as it would be. The stored
// manifest's clips are written as they are read, so that a list of tens of megabytes costs about
// its own size and the answer's in memory.
Result<std::string> sfx_status_text(const std::filesystem::path& data_dir,
                                    const SfxOptions& options = {});

// The same answer as a value, for callers that look into it.
Result<Json> sfx_status(const std::filesystem::path& data_dir, const SfxOptions& options = {});

}  // namespace gd
