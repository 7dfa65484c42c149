// The sound-effects status: every pack clip with whether it is on disk and where to play it
// from, then the user's own clips, with the pack's total and downloaded sizes.
#pragma once

#include <filesystem>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "sfx/sfx_download.h"
#include "sfx/sfx_manifest.h"

namespace gd {

// The clips of the custom folder's manifest that can be played: a safe file name that names a
// regular file (links followed), in manifest order. The manifest itself is not changed.
std::vector<Clip> load_custom_clips(const std::filesystem::path& custom_folder);

// The SfxStatus record for the pack's manifest: clips (pack first, then custom), folder,
// baseUrl, totalBytes, downloadedBytes.
Json build_status(const std::filesystem::path& pack_folder, const Manifest& manifest,
                  const std::filesystem::path& custom_folder);

// The sfx_status command: the vendor's current manifest, else the one the last completed
// download stored, else (when there are custom clips) an empty one; with none of them, the
// fetch's message.
Result<Json> sfx_status(const std::filesystem::path& data_dir, const SfxOptions& options = {});

}  // namespace gd
