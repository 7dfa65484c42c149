// The user's own sounds: import with ffprobe lengths, and removal, serialised across processes
// by a lock file.
#include "sfx/sfx_custom.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <random>
#include <set>
#include <system_error>

#include "core/file_lock.h"
#include "core/files.h"
#include "core/scope_guard.h"
#include "core/text.h"
#include "core/unique_fd.h"
#include "process/proc.h"
#include "sfx/sfx_manifest.h"

namespace gd {
namespace {

// The start of the hidden names an import works under in the custom folder before its copies
// have their ids: its lock file ".incoming-{token}.lock" and its copies
// ".incoming-{token}-{n}.{ext}" (ImportHold).
constexpr const char* kIncomingPrefix = ".incoming-";
constexpr const char* kIncomingLockSuffix = ".lock";

namespace fs = std::filesystem;

// The audio formats taken, comma-separated, from config/media.json.
constexpr std::string_view kAcceptedExtensions = GD_SOUND_EXTENSIONS;
constexpr size_t kMaxSlug = 60;

// The lock file of the custom folder, beside it in the data folder so that the folder holds
// only the user's sounds and their list. Every process (and thread) opens it anew, so its
// flock() locks stand against each other both within one process and between two.
constexpr const char* kLockFile = "sfx-custom.lock";

// Takes the lock (LOCK_EX or LOCK_SH), waiting for it at most kLockFileWaitLimit: held
// exclusively over every read-modify-write of the list and by a start's clean-up, shared while
// an import creates a copy and locks it. Exclusive holders run no child and only read and
// write the list and rename copies, so a wait is long only when a holder has stopped; then
// the work answers kCustomSoundsBusy. The lock goes with the descriptor.
Result<UniqueFd> lock_custom_list(const fs::path& data_dir, int operation) {
  return take_lock_file_until(data_dir / kLockFile, operation,
                              std::chrono::steady_clock::now() + kLockFileWaitLimit,
                              kCustomSoundsBusy);
}

std::string random_hex(size_t bytes) {
  static const char* kHex = "0123456789abcdef";
  std::random_device device;
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    auto b = static_cast<unsigned>(device()) & 0xFF;
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The last component of a path text, trailing '/' ignored; nothing for "", "." and "..".
std::optional<std::string> last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return std::string(name);
}

// The next code point of a UTF-8 text, or U+FFFD for a byte that starts no valid sequence.
char32_t next_code_point(std::string_view text, size_t& i) {
  const auto b = static_cast<unsigned char>(text[i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > text.size() || !is_valid_utf8(text.substr(i, len))) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? b : b & (0xFF >> (len + 1));
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += len;
  return cp;
}

// Whether a file of that name exists in the folder, links followed; a failed look-up counts as
// not existing.
bool file_exists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Copies a file's bytes into the open new file `out` and gives it the source's permission
// bits, then closes it. Returns 0 or the errno value of the first failure; reads until the
// end, whatever size the source claims.
int copy_contents(const std::string& source, UniqueFd out) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return errno;
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return errno;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    if (int err = write_all(out.get(), std::string_view(buf, static_cast<size_t>(n))); err != 0)
      return err;
  }
  if (::fchmod(out.get(), st.st_mode & 07777) != 0) return errno;
  // Closing reports a write the system deferred.
  if (::close(out.release()) != 0) return errno;
  return 0;
}

// Whether nothing at all stands at the custom list's name.
bool no_list(const fs::path& folder) {
  struct stat st {};
  return ::lstat((folder / "manifest.json").c_str(), &st) != 0 && errno == ENOENT;
}

// The custom list as an import or a removal may change it: a new, empty one when no file stands
// at its name, else the list read. A list that is there and does not read is never replaced:
// the change is refused, so the sounds it lists stay listed and nothing is taken for unlisted.
Result<Manifest> changeable_list(const fs::path& folder) {
  if (no_list(folder)) return Manifest{1, {}};
  if (auto manifest = load_manifest(folder)) return std::move(*manifest);
  return fail(kCustomListUnreadable);
}

// Gives a copy its final name, never replacing a file that stands there. Returns 0 or errno.
int rename_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without that flag: a second name, made only where none stands, then the
  // first one removed.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// One accepted file, copied and measured, waiting for its id.
struct Incoming {
  std::string source;
  std::string ext;
  std::string slug;
  std::string name;
  fs::path temp;
  bool placed = false;
  std::uint64_t bytes = 0;
  double seconds = 0;
};

// An import's hold on its copies: the lock file ".incoming-{token}.lock" in the custom folder,
// locked for as long as the import runs, and the copies' names ".incoming-{token}-{n}.{ext}".
// One descriptor stands for all the copies, however many files the import takes; a start
// removes the copies of a token whose lock file is gone or held by nobody. The lock file is
// removed when the import ends, after its last unnamed copy.
class ImportHold {
 public:
  // Creates and locks the lock file while the shared lock of the list is held, so that a start
  // (which takes that lock exclusively) never finds it unlocked.
  static Result<ImportHold> take(const fs::path& data_dir, const fs::path& folder) {
    const auto shared = lock_custom_list(data_dir, LOCK_SH);
    if (!shared) return fail(shared.error());
    ImportHold hold;
    hold.token_ = random_hex(8);
    hold.lock_path_ = folder / (kIncomingPrefix + hold.token_ + kIncomingLockSuffix);
    hold.fd_ = UniqueFd(::open(hold.lock_path_.c_str(),
                               O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!hold.fd_.valid())
      return fail(fmt("Could not create {}: {}", path_text(hold.lock_path_), os_error_text(errno)));
    if (int err = lock_open_file(hold.fd_.get(), LOCK_EX | LOCK_NB); err != 0) {
      ::unlink(hold.lock_path_.c_str());
      return fail(fmt("Could not lock {}: {}", path_text(hold.lock_path_), os_error_text(err)));
    }
    return hold;
  }

  ImportHold() = default;
  ImportHold(ImportHold&&) = default;
  ImportHold& operator=(ImportHold&&) = delete;
  ~ImportHold() {
    if (fd_.valid()) ::unlink(lock_path_.c_str());
  }

  // The name of the import's next copy.
  fs::path next_copy(const fs::path& folder, const std::string& ext) {
    return folder / (kIncomingPrefix + token_ + "-" + std::to_string(++copies_) + "." + ext);
  }

 private:
  std::string token_;
  fs::path lock_path_;
  UniqueFd fd_;
  std::uint64_t copies_ = 0;
};

}  // namespace

std::optional<std::string> accepted_extension(std::string_view file_name) {
  auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string ext(file_name.substr(dot + 1));
  for (char& c : ext) c = ascii_lower(c);
  for (size_t start = 0; start <= kAcceptedExtensions.size();) {
    size_t comma = kAcceptedExtensions.find(',', start);
    if (comma == std::string_view::npos) comma = kAcceptedExtensions.size();
    if (ext == kAcceptedExtensions.substr(start, comma - start)) return ext;
    start = comma + 1;
  }
  return std::nullopt;
}

std::string sound_slug(std::string_view stem) {
  std::string slug;
  auto separate = [&slug] {
    if (!slug.empty() && slug.back() != '-') slug += '-';
  };
  auto letter = [&](char c) {
    if (ascii_alnum(c))
      slug += c;
    else
      separate();
  };
  for (size_t i = 0; i < stem.size();) {
    char32_t cp = next_code_point(stem, i);
    if (cp < 0x80) {
      letter(ascii_lower(static_cast<char>(cp)));
    } else if (cp == 0x130) {
      // Lower-cases to 'i' followed by a combining dot, which separates like any other mark.
      letter('i');
      separate();
    } else if (cp == 0x212A) {
      letter('k');  // the Kelvin sign lower-cases to 'k'
    } else {
      separate();
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  if (slug.size() > kMaxSlug) slug.resize(kMaxSlug);
  return slug.empty() ? "sound" : slug;
}

std::string sound_name(std::string_view stem) {
  // A file name need not be UTF-8, the list of sounds must be: other bytes become U+FFFD.
  std::string name = utf8_lossy(stem);
  for (char& c : name)
    if (c == '-' || c == '_') c = ' ';
  name = trim_unicode(name);
  return name.empty() ? "Sound" : name;
}

double probe_output_seconds(std::string_view output) {
  const std::string trimmed = trim_unicode(output);
  std::string_view text = trimmed;
  std::string_view unsigned_part = text;
  if (!unsigned_part.empty() && (unsigned_part.front() == '+' || unsigned_part.front() == '-'))
    unsigned_part.remove_prefix(1);
  // Digits with an optional point (at least one digit), then an optional exponent. The words
  // inf, infinity and nan read as numbers too, but are not finite and give 0 like the rest.
  size_t i = 0, digits = 0;
  while (i < unsigned_part.size() && std::isdigit(static_cast<unsigned char>(unsigned_part[i])))
    ++i, ++digits;
  if (i < unsigned_part.size() && unsigned_part[i] == '.') {
    ++i;
    while (i < unsigned_part.size() && std::isdigit(static_cast<unsigned char>(unsigned_part[i])))
      ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < unsigned_part.size() && (unsigned_part[i] == 'e' || unsigned_part[i] == 'E')) {
    size_t j = i + 1;
    if (j < unsigned_part.size() && (unsigned_part[j] == '+' || unsigned_part[j] == '-')) ++j;
    size_t exp_digits = 0;
    while (j < unsigned_part.size() && std::isdigit(static_cast<unsigned char>(unsigned_part[j])))
      ++j, ++exp_digits;
    if (exp_digits == 0) return 0;
    i = j;
  }
  if (i != unsigned_part.size()) return 0;
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return 0;
  double rounded = std::round(value * 100) / 100;
  return std::isfinite(rounded) ? rounded : 0;
}

double probe_seconds(const fs::path& file) {
  auto output = run_capture("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                        "csv=p=0", file.string()});
  return output ? probe_output_seconds(*output) : 0;
}

namespace {

// Copies and measures one source for an import when it is an accepted audio file, adding it
// to `incoming`; a path with another extension, or that names no regular file, is passed over.
// Only the source and the copy are open meanwhile, and neither stays open after.
Result<void> take_in(const fs::path& folder, ImportHold& hold, const std::string& source,
                     std::vector<Incoming>& incoming) {
  auto file_name = last_component(source);
  if (!file_name) return {};
  auto ext = accepted_extension(*file_name);
  if (!ext) return {};
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  const std::string stem = file_name->substr(0, file_name->rfind('.'));

  Incoming& in = incoming.emplace_back(
      Incoming{source, *ext, sound_slug(stem), sound_name(stem), hold.next_copy(folder, *ext)});
  UniqueFd out(::open(in.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) {
    const int err = errno;
    incoming.pop_back();
    return fail(fmt("Could not copy {}: {}", source, os_error_text(err)));
  }
  if (int err = copy_contents(source, std::move(out)); err != 0)
    return fail(fmt("Could not copy {}: {}", source, os_error_text(err)));
  std::error_code size_error;
  auto size = fs::file_size(in.temp, size_error);
  in.bytes = size_error ? 0 : size;
  in.seconds = probe_seconds(in.temp);
  return {};
}

// The ids of the pack's clips, from its stored list; none when it has none that reads.
std::set<std::string> pack_ids_of(const fs::path& data_dir) {
  std::set<std::string> ids;
  if (auto pack = load_manifest(pack_dir(data_dir)))
    for (const auto& clip : pack->files) ids.insert(clip.id);
  return ids;
}

// Gives each copy its free id and appends its clip to the list; answers the copies' file names.
// An id is taken when the list or the pack lists it, or a file of that name stands in the
// folder.
std::vector<std::string> list_copies(const fs::path& data_dir, const fs::path& folder,
                                     const std::vector<Incoming>& incoming, Manifest& manifest) {
  const std::set<std::string> pack_ids = pack_ids_of(data_dir);
  std::vector<std::string> files;
  for (const Incoming& in : incoming) {
    auto taken = [&](const std::string& id) {
      for (const auto& clip : manifest.files)
        if (clip.id == id) return true;
      return pack_ids.count(id) > 0 || file_exists(folder / (id + "." + in.ext));
    };
    std::string id = "my-" + in.slug;
    for (std::uint64_t n = 2; taken(id); ++n) id = "my-" + in.slug + "-" + std::to_string(n);
    files.push_back(id + "." + in.ext);
    manifest.files.push_back(Clip{id, in.name, files.back(), "Custom", in.seconds, in.bytes});
  }
  return files;
}

// Lists again the sounds an import once named ("my-….{ext}", a regular file directly in the
// folder, not a link) that the list does not name: a list that was lost and started anew, or
// an import of an earlier version that failed part-way, left them there unlisted. Each is named
// after its file ("my-boom-2.wav": "boom 2"), with its size and no length (nothing is measured
// here, so that the lock is never held while a child runs), under its file's stem as id, or
// that numbered when the stem is taken. Runs with the list's lock held exclusively: no import
// then has a named sound that its list does not name yet. Returns how many were added.
std::size_t relist_unlisted_sounds(const fs::path& data_dir, const fs::path& folder,
                                   Manifest& manifest) {
  std::set<std::string> listed_files, ids;
  for (const auto& clip : manifest.files) {
    listed_files.insert(clip.file);
    ids.insert(clip.id);
  }
  std::vector<std::string> unlisted;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("my-", 0) != 0 || !is_safe_file_name(name) || !accepted_extension(name) ||
        listed_files.count(name) > 0)
      continue;
    std::error_code status_error;
    if (it->symlink_status(status_error).type() == fs::file_type::regular) unlisted.push_back(name);
  }
  if (unlisted.empty()) return 0;
  std::sort(unlisted.begin(), unlisted.end());
  const std::set<std::string> pack_ids = pack_ids_of(data_dir);
  for (const auto& file : unlisted) {
    const std::string stem = file.substr(0, file.rfind('.'));
    auto taken = [&](const std::string& id) { return ids.count(id) > 0 || pack_ids.count(id) > 0; };
    std::string id = stem;
    for (std::uint64_t n = 2; taken(id); ++n) id = stem + "-" + std::to_string(n);
    ids.insert(id);
    std::error_code size_error;
    const auto size = fs::file_size(folder / file, size_error);
    manifest.files.push_back(Clip{id, sound_name(std::string_view(stem).substr(3)), file, "Custom",
                                  0, size_error ? 0 : size});
  }
  return unlisted.size();
}

}  // namespace

Result<std::uint64_t> sfx_add_custom(const fs::path& data_dir,
                                     const std::vector<std::string>& paths) {
  const fs::path folder = custom_dir(data_dir);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(fmt("Could not create {}: {}", path_text(folder), os_error_text(ec.value())));
  // A list that does not read refuses the import before anything is copied.
  GD_CHECK(changeable_list(folder));

  // One lock file holds every copy of this import against a start's clean-up, so the import
  // keeps a bounded number of descriptors open, whatever the number of files. Declared before
  // the copies, it goes after them: a copy is never left without its hold.
  GD_TRY(hold, ImportHold::take(data_dir, folder));

  // Whatever ends the import short of naming the copies removes those not named.
  std::vector<Incoming> incoming;
  ScopeGuard discard_copies([&incoming] {
    for (const Incoming& in : incoming)
      if (!in.placed) ::unlink(in.temp.c_str());
  });

  // Copy and measure each accepted file, one at a time, outside the exclusive lock.
  for (const auto& source : paths) GD_CHECK(take_in(folder, hold, source, incoming));

  // Give each copy its id and list it, as one step against other imports and removals, in this
  // process or another: the list is read under the lock, so it is never written from a copy
  // that another writer has changed since. Sounds of the folder the list does not name are
  // listed again in the same write, so that a new list never leaves the earlier ones out.
  const auto lock = lock_custom_list(data_dir, LOCK_EX);
  if (!lock) return fail(lock.error());
  GD_TRY(manifest, changeable_list(folder));
  relist_unlisted_sounds(data_dir, folder, manifest);
  const size_t listed_before = manifest.files.size();
  const std::vector<std::string> files = list_copies(data_dir, folder, incoming, manifest);

  // The list first, then the names: a start after a kill finds at most copies under their
  // temporary names (which it removes) and listed names not there yet (which the readers skip),
  // never a sound it would have to guess about.
  auto text = manifest_file_text(manifest);
  if (!text) return fail(fmt("Could not add the sounds: {}.", text.error()));
  GD_CHECK(write_manifest_text(folder, *text));
  for (size_t i = 0; i < incoming.size(); ++i) {
    if (int err = rename_without_replacing(incoming[i].temp, folder / files[i]); err != 0) {
      // The sounds from this one on are not in place: the list lets them go again. The lock
      // is still held, so the list read above is still the one on disk.
      manifest.files.resize(listed_before + i);
      (void)write_manifest(folder, manifest);
      return fail(fmt("Could not copy {}: {}", incoming[i].source, os_error_text(err)));
    }
    incoming[i].placed = true;
  }
  return static_cast<std::uint64_t>(incoming.size());
}

Result<void> sfx_remove_custom(const fs::path& data_dir, const std::string& id) {
  const fs::path folder = custom_dir(data_dir);
  if (no_list(folder)) return fail("There are no custom sound effects.");
  const auto lock = lock_custom_list(data_dir, LOCK_EX);
  if (!lock) return fail(lock.error());
  if (no_list(folder)) return fail("There are no custom sound effects.");
  GD_TRY(manifest, changeable_list(folder));
  auto it = std::find_if(manifest.files.begin(), manifest.files.end(),
                         [&](const Clip& c) { return c.id == id; });
  if (it == manifest.files.end()) return {};
  const Clip removed = *it;
  manifest.files.erase(it);
  // unlink, not remove: a folder of that name is left alone.
  if (is_safe_file_name(removed.file)) ::unlink((folder / removed.file).c_str());
  return write_manifest(folder, manifest);
}

bool custom_list_stands(const fs::path& custom_folder) { return !no_list(custom_folder); }

namespace {

// The token of an import's hidden name: ".incoming-{token}.lock" or ".incoming-{token}-{n}.{ext}"
// (and ".incoming-{token}.{ext}" of earlier versions, whose copies were locked one by one).
std::string incoming_token(std::string_view name) {
  name.remove_prefix(std::string_view(kIncomingPrefix).size());
  return std::string(name.substr(0, name.find_first_of("-.")));
}

// Whether an import holds the lock file at `path`: it cannot be opened (counted as held, so
// that nothing is removed on a doubt) or another holder has it locked. When nobody holds it,
// it is removed while this process holds it.
bool import_runs(const fs::path& path) {
  UniqueFd lock(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!lock.valid() || lock_open_file(lock.get(), LOCK_EX | LOCK_NB) != 0) return true;
  ::unlink(path.c_str());
  return false;
}

// Takes out of the list the entries whose file is not there at all (nothing stands at its
// name, not even a link): an import killed between writing its list and naming its copies
// leaves them, and their ids would stay taken for good. An entry whose name is not a safe one,
// or whose file cannot be looked up for another reason, stays. Returns how many went.
std::size_t drop_entries_without_file(const fs::path& folder, Manifest& manifest) {
  const auto before = manifest.files.size();
  std::erase_if(manifest.files, [&folder](const Clip& clip) {
    if (!is_safe_file_name(clip.file)) return false;
    struct stat st {};
    return ::lstat((folder / clip.file).c_str(), &st) != 0 && errno == ENOENT;
  });
  return before - manifest.files.size();
}

}  // namespace

void remove_interrupted_imports(const fs::path& data_dir) {
  const fs::path folder = custom_dir(data_dir);
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
  // Held exclusively, so no import is between creating its lock file and locking it, and no
  // list is being written nor any copy named: a copy whose import's lock file is gone or held
  // by nobody belongs to an import that no longer runs, and a listed sound whose file is not
  // there is not one an import is about to name. Taken only when it is free at once: this
  // runs before the window shows, so when another process holds it (an import writing its
  // list, or a process stopped meanwhile) the work is left for a later start.
  auto lock = take_lock_file(data_dir / kLockFile, LOCK_EX | LOCK_NB);
  if (!lock) return;
  std::vector<fs::path> copies, temps;
  std::set<std::string> tokens_running, lock_names;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code status_error;
    if (it->symlink_status(status_error).type() != fs::file_type::regular) continue;
    const std::string name = it->path().filename().string();
    if (name.rfind(kIncomingPrefix, 0) == 0 && name.ends_with(kIncomingLockSuffix))
      lock_names.insert(name);
    else if (name.rfind(kIncomingPrefix, 0) == 0)
      copies.push_back(it->path());
    else if (is_manifest_temp_name(name))
      temps.push_back(it->path());
  }
  // One lock file open at a time, however many there are.
  for (const auto& name : lock_names)
    if (import_runs(folder / name)) tokens_running.insert(incoming_token(name));
  for (const auto& copy : copies) {
    if (tokens_running.count(incoming_token(copy.filename().string()))) continue;
    // A copy of an earlier version's import was locked by itself while that import ran.
    UniqueFd held(::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (held.valid() && lock_open_file(held.get(), LOCK_EX | LOCK_NB) == 0) ::unlink(copy.c_str());
  }
  for (const auto& temp : temps) ::unlink(temp.c_str());

  // The list, when it reads or there is none: entries whose file is gone leave it, and sounds
  // it does not name join it. A list that stands there and does not read is left as it is.
  Manifest manifest{1, {}};
  if (!no_list(folder)) {
    auto read = load_manifest(folder);
    if (!read) return;
    manifest = std::move(*read);
  }
  const bool changed = drop_entries_without_file(folder, manifest) > 0;
  if (relist_unlisted_sounds(data_dir, folder, manifest) > 0 || changed)
    (void)write_manifest(folder, manifest);
}

}  // namespace gd
