// The sound pack download: manifest fetch, clip by clip into ".part" files, progress per piece.
#include "sfx/sfx_download.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "core/file_lock.h"
#include "core/files.h"
#include "core/scope_guard.h"
#include "core/text.h"
#include "core/unique_fd.h"

namespace gd {
namespace {

// Counts the sfx_cancel calls, so that a status fetch started before a cancel ends and one
// started after it is not touched. Status fetches are no jobs: several run at once, and none
// holds anything a cancel would have to wait for.
std::atomic<std::uint64_t> g_status_stops{0};

// The lock file a download holds, beside the pack folder (which sfx_remove deletes whole).
constexpr const char* kDownloadLockFile = "sfx-download.lock";

// The download lock of the data folder, taken without waiting; nothing when another download
// holds it (`busy`) or the lock file cannot be opened (`error`).
std::optional<UniqueFd> try_download_lock(const std::filesystem::path& data_dir, bool* busy,
                                          std::string* error) {
  auto lock = take_lock_file(data_dir / kDownloadLockFile, LOCK_EX | LOCK_NB, busy);
  if (!lock) {
    *error = lock.error();
    return std::nullopt;
  }
  return std::move(*lock);
}

// The largest pack manifest read: as large as a stored one may be.
constexpr std::size_t kMaxManifestBody = 16'000'000;

// Sums of sizes that a hostile manifest could make wrap around stay at the largest value.
std::uint64_t add_capped(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

const std::string kCannotReach = fmt("Could not reach {} to load the sound effects.", kVendorHost);
const std::string kCannotRead =
    fmt("The sound effects list from {} could not be read.", kVendorHost);

Json progress_event(std::uint64_t done_files, std::uint64_t total_files, std::uint64_t done_bytes,
                    std::uint64_t total_bytes) {
  Json event = Json::object();
  event["type"] = "progress";
  event["doneFiles"] = done_files;
  event["totalFiles"] = total_files;
  event["doneBytes"] = done_bytes;
  event["totalBytes"] = total_bytes;
  return event;
}

Json typed_event(const char* type) {
  Json event = Json::object();
  event["type"] = type;
  return event;
}

Json failed_event(const std::string& message) {
  Json event = typed_event("failed");
  event["message"] = message;
  return event;
}

// The manifest fetch, its text checked as far as UTF-8; `cancelled` tells a cancel apart from a
// failure.
Result<std::string> fetch_pack_manifest_text(const SfxOptions& options,
                                             const std::function<bool()>& cancel, bool* cancelled) {
  GD_TRY(client, HttpClient::create(options.manifest_client));
  std::string body;
  HttpHandlers handlers;
  // An error status is enough: its body is not waited for. A length given ahead (within the
  // cap) is room made once, rather than the text copied over each time it outgrows its room.
  handlers.on_head = [&body](const HttpHead& head) {
    if (head.status >= 400 && head.status <= 599) return false;
    if (auto length = head.header("content-length")) {
      std::uint64_t n = 0;
      auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), n);
      if (ec == std::errc() && end == length->data() + length->size() && n <= kMaxManifestBody)
        body.reserve(static_cast<std::size_t>(n));
    }
    return true;
  };
  handlers.on_body = [&body](std::string_view piece) {
    if (piece.size() > kMaxManifestBody - body.size()) return false;
    body.append(piece);
    return true;
  };
  handlers.cancelled = cancel;
  HttpOutcome out = client.send(
      {.url = pack_manifest_url(), .max_redirects = kPackRedirects, .max_body = kMaxManifestBody},
      handlers);
  if (out.error == HttpError::cancelled) {
    if (cancelled) *cancelled = true;
    return fail("cancelled");
  }
  if (!out.head_arrived || out.error_status()) return fail(kCannotReach);
  if (!out.ok() || !is_valid_utf8(body)) return fail(kCannotRead);
  return body;
}

// The fetched manifest's text read into its clips.
Result<Manifest> manifest_from_text(std::string_view text) {
  Manifest manifest;
  GD_CHECK(read_fetched_clips(
      text, [&manifest](Clip&& clip) { manifest.files.push_back(std::move(clip)); },
      &manifest.version));
  return manifest;
}

// The manifest fetch; `cancelled` tells a cancel apart from a failure.
Result<Manifest> fetch_pack_manifest(const SfxOptions& options, const std::function<bool()>& cancel,
                                     bool* cancelled) {
  GD_TRY(text, fetch_pack_manifest_text(options, cancel, cancelled));
  return manifest_from_text(text);
}

}  // namespace

Result<Manifest> fetch_manifest(const SfxOptions& options) {
  GD_TRY(text, fetch_manifest_text(options));
  return manifest_from_text(text);
}

Result<std::string> fetch_manifest_text(const SfxOptions& options) {
  const std::uint64_t stops = g_status_stops.load();
  bool cancelled = false;
  auto text = fetch_pack_manifest_text(
      options, [stops] { return g_status_stops.load() != stops; }, &cancelled);
  if (cancelled) return fail(kCannotReach);
  return text;
}

Result<void> read_fetched_clips(std::string_view text, const std::function<void(Clip&&)>& take,
                                std::uint32_t* version) {
  const bool read = read_manifest_clips(
      text,
      [&take](Clip&& clip) {
        if (is_safe_file_name(clip.file)) take(std::move(clip));
      },
      version);
  if (!read) return fail(kCannotRead);
  return {};
}

bool is_downloaded(const std::filesystem::path& pack_folder, const Clip& clip) {
  struct stat st {};
  if (::stat((pack_folder / clip.file).c_str(), &st) != 0) return false;
  return static_cast<std::uint64_t>(st.st_size) == clip.bytes;
}

namespace {

// The counts a download's progress events carry.
struct Progress {
  std::uint64_t done_files = 0, total_files = 0, done_bytes = 0, total_bytes = 0;
};

PackOutcome failed_outcome(std::string message) {
  return PackOutcome{PackOutcome::Kind::failed, std::move(message)};
}

// Fetches one clip into its part file and gives the file the clip's name, sending progress
// on the way; nothing when the clip is in place, else how the download ends.
std::optional<PackOutcome> fetch_clip(HttpClient& client, const std::filesystem::path& folder,
                                      const Clip& clip, Channel& channel, Progress& progress,
                                      const std::function<bool()>& cancel) {
  // The part file is always a new file of our own: whatever stands at its name (a part file
  // left behind, or a link planted there) is removed first, and the file is created only when
  // nothing stands there, so no link is ever written through.
  const auto part = folder / (clip.file + ".part");
  const std::string part_text = path_text(part);
  if (::unlink(part.c_str()) != 0 && errno != ENOENT)
    return failed_outcome(fmt("Could not write {}: {}", part_text, os_error_text(errno)));
  UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.valid())
    return failed_outcome(fmt("Could not write {}: {}", part_text, os_error_text(errno)));
  // However the clip's download ends, short of taking its name, the part file goes with it: a
  // download starts every clip afresh, so a part left behind would only be litter.
  ScopeGuard remove_part([&part] { ::unlink(part.c_str()); });

  std::uint64_t received = 0;
  int write_error = 0;
  bool too_long = false;
  HttpHandlers handlers;
  handlers.on_head = [](const HttpHead& head) { return head.status < 400 || head.status > 599; };
  handlers.on_body = [&](std::string_view piece) {
    // Reading stops with the first byte past the clip's listed size.
    if (piece.size() > clip.bytes - received) {
      too_long = true;
      return false;
    }
    if ((write_error = write_all(fd.get(), piece)) != 0) return false;
    received += piece.size();
    channel.send(progress_event(progress.done_files, progress.total_files,
                                add_capped(progress.done_bytes, received), progress.total_bytes));
    return true;
  };
  // Polled also while nothing arrives, so a stop during a stalled answer takes effect at once.
  handlers.cancelled = cancel;
  HttpOutcome out =
      client.send({.url = pack_clip_url(clip.file), .max_redirects = kPackRedirects}, handlers);

  const std::string incomplete = fmt("{} arrived incomplete. Try again.", clip.name);
  if (out.error == HttpError::cancelled) return PackOutcome{PackOutcome::Kind::cancelled, {}};
  if (too_long) return failed_outcome(incomplete);
  if (write_error != 0)
    return failed_outcome(fmt("Could not write {}: {}", part_text, os_error_text(write_error)));
  if (!out.head_arrived || out.error_status())
    return failed_outcome(
        fmt("Could not download {}. Check your connection and try again.", clip.name));
  if (!out.ok())
    return failed_outcome(fmt("The download of {} was interrupted. Try again.", clip.name));
  // Every piece went straight to the file; closing reports a write the system deferred.
  if (::close(fd.release()) != 0) return failed_outcome(os_error_text(errno));
  if (received != clip.bytes) return failed_outcome(incomplete);
  if (::rename(part.c_str(), (folder / clip.file).c_str()) != 0)
    return failed_outcome(os_error_text(errno));
  remove_part.dismiss();
  progress.done_bytes = add_capped(progress.done_bytes, received);
  ++progress.done_files;
  return std::nullopt;
}

}  // namespace

PackOutcome download_pack(const std::filesystem::path& data_dir, Channel& channel,
                          const SfxOptions& options, const std::function<bool()>& cancelled) {
  const auto folder = pack_dir(data_dir);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec)
    return failed_outcome(
        fmt("Could not create {}: {}", path_text(folder), os_error_text(ec.value())));

  const std::function<bool()> cancel = [&cancelled] { return cancelled && cancelled(); };
  bool manifest_cancelled = false;
  auto manifest = fetch_pack_manifest(options, cancel, &manifest_cancelled);
  if (manifest_cancelled) return {PackOutcome::Kind::cancelled, {}};
  if (!manifest) return failed_outcome(manifest.error());

  auto client = HttpClient::create(options.pack_client);
  if (!client) return failed_outcome(client.error());

  Progress progress{.total_files = manifest->files.size()};
  for (const Clip& clip : manifest->files) {
    progress.total_bytes = add_capped(progress.total_bytes, clip.bytes);
    if (is_downloaded(folder, clip)) {
      ++progress.done_files;
      progress.done_bytes = add_capped(progress.done_bytes, clip.bytes);
    }
  }
  channel.send(progress_event(progress.done_files, progress.total_files, progress.done_bytes,
                              progress.total_bytes));

  for (const Clip& clip : manifest->files) {
    if (is_downloaded(folder, clip)) continue;
    if (auto ended = fetch_clip(*client, folder, clip, channel, progress, cancel)) return *ended;
  }

  if (auto written = write_manifest(folder, *manifest); !written)
    return failed_outcome(written.error());
  return {PackOutcome::Kind::completed, {}};
}

void sfx_download(Jobs& jobs, const std::filesystem::path& data_dir, Channel& channel,
                  const SfxOptions& options) {
  const auto busy = [&channel] {
    channel.send(failed_event("The sound effects are already downloading."));
  };
  auto ticket = JobTicket::take(jobs, kSfxDownloadJobKey);
  if (!ticket) return busy();
  std::error_code ignored;  // a data folder that cannot be made shows when the lock is opened
  std::filesystem::create_directories(data_dir, ignored);
  bool held_elsewhere = false;
  std::string lock_error;
  auto lock = try_download_lock(data_dir, &held_elsewhere, &lock_error);
  if (!lock && held_elsewhere) return busy();
  if (!lock) return channel.send(failed_event(lock_error));
  PackOutcome outcome =
      download_pack(data_dir, channel, options, [&ticket] { return ticket->cancelled(); });
  // The job is over before its last word: a new download may start once the page has it.
  lock.reset();
  ticket.reset();
  switch (outcome.kind) {
    case PackOutcome::Kind::completed:
      channel.send(typed_event("done"));
      break;
    case PackOutcome::Kind::cancelled:
      channel.send(typed_event("cancelled"));
      break;
    case PackOutcome::Kind::failed:
      channel.send(failed_event(outcome.message));
      break;
  }
}

void remove_interrupted_downloads(const std::filesystem::path& data_dir) {
  const auto folder = pack_dir(data_dir);
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec))) return;
  // Held until the end, so that no download starts among the removals either.
  bool busy = false;
  std::string lock_error;
  const auto lock = try_download_lock(data_dir, &busy, &lock_error);
  if (!lock) return;  // another process downloads into the folder now: its parts are its own
  constexpr std::string_view kPart = ".part";
  std::vector<std::filesystem::path> leftovers;
  for (std::filesystem::directory_iterator it(folder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code status_error;
    if (!it->is_regular_file(status_error) || it->is_symlink(status_error)) continue;
    const std::string name = it->path().filename().string();
    if ((name.size() > kPart.size() && name.ends_with(kPart) &&
         is_safe_file_name(std::string_view(name).substr(0, name.size() - kPart.size()))) ||
        is_manifest_temp_name(name))
      leftovers.push_back(it->path());
  }
  for (const auto& path : leftovers) ::unlink(path.c_str());
}

void sfx_cancel(Jobs& jobs) {
  jobs.cancel(kSfxDownloadJobKey);
  g_status_stops.fetch_add(1);
}

bool sfx_downloading(const Jobs& jobs) { return jobs.is_running(kSfxDownloadJobKey); }

}  // namespace gd
