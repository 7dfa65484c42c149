// The sound pack download: the vendor's manifest, the clips fetched one by one into the pack
// folder with progress events, run as a job of the registry, one at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"
#include "host/shell.h"
#include "http/http_client.h"
#include "process/jobs.h"
#include "service/vendor.h"
#include "sfx/sfx_manifest.h"

namespace gd {

// What the sound-effects commands may be given in place of the defaults (tests shorten the
// clients' limits or trust a test certificate).
struct SfxOptions {
  HttpClientSettings pack_client = pack_client_settings();
  HttpClientSettings manifest_client = pack_manifest_client_settings();
};

// Redirects followed by the manifest and clip requests.
inline constexpr int kPackRedirects = 5;

// The vendor's pack manifest ({base}/sfx/manifest.json) with the clips whose file names are not
// safe removed, or the failure's message: "Could not reach {host} to load the sound effects.",
// "The sound effects list from {host} could not be read." or the client's own text. A manifest
// larger than the stored one may be (16 MB) cannot be read. sfx_cancel ends the request at
// once, as one that could not reach the vendor.
Result<Manifest> fetch_manifest(const SfxOptions& options = {});

// The same fetch without reading the list: the vendor's manifest text, checked only to be UTF-8,
// for a caller that takes its clips one by one with read_fetched_clips.
Result<std::string> fetch_manifest_text(const SfxOptions& options = {});

// Reads a fetched manifest text as fetch_manifest reads it: each clip whose file name is safe is
// handed to `take` in order, and the version goes to `version` when one is given. A text that
// breaks a rule of the manifest's format fails with "The sound effects list from {host} could
// not be read."; the clips handed over before the fault are then to be let go.
Result<void> read_fetched_clips(std::string_view text, const std::function<void(Clip&&)>& take,
                                std::uint32_t* version = nullptr);

// Whether the clip's file is in the pack folder with exactly the clip's size (links followed,
// any kind of entry).
bool is_downloaded(const std::filesystem::path& pack_folder, const Clip& clip);

// How one download ended.
struct PackOutcome {
  enum class Kind { completed, cancelled, failed } kind;
  std::string message;  // for a failure
};

// The download's key in the registry of jobs.
inline constexpr const char* kSfxDownloadJobKey = "sfx:download";

// Brings the pack folder of the data folder up to date with the vendor's pack, sending
// "progress" events on the channel. Each clip is fetched into "{file}.part", which takes the
// clip's name when it is complete and is removed whenever the clip's download ends otherwise.
// `cancelled` is asked while requests run (also while the server sends nothing); when it
// answers true the download ends as cancelled.
PackOutcome download_pack(const std::filesystem::path& data_dir, Channel& channel,
                          const SfxOptions& options = {},
                          const std::function<bool()>& cancelled = {});

// The sfx_download command: runs download_pack as the job kSfxDownloadJobKey of `jobs` and
// sends its final event ("done", "cancelled" or "failed" with a message). It also holds the
// lock file "sfx-download.lock" of the data folder while it runs, so that no download of
// another process on the same data folder, nor one of this process still ending after a stop,
// runs beside it. A second download meanwhile gets only "failed" with "The sound effects are
// already downloading." and changes nothing.
void sfx_download(Jobs& jobs, const std::filesystem::path& data_dir, Channel& channel,
                  const SfxOptions& options = {});

// What downloads cut short (the application killed or ended) leave in the pack folder, removed
// when the application starts, unless a download of another process runs there now: the part
// files "{file}.part" of a clip file name and the hidden temporary manifests. Only regular files
// directly in the folder are touched; links are left alone.
void remove_interrupted_downloads(const std::filesystem::path& data_dir);

// The sfx_cancel command: cancels the download job, and ends the manifest requests of
// sfx_status that run now. Both stop within a tenth of a second, also while the server sends
// nothing; a cancel while no download runs changes nothing for the next one.
void sfx_cancel(Jobs& jobs);

// Whether a download runs now (and has not been cancelled).
bool sfx_downloading(const Jobs& jobs);

}  // namespace gd
