// The sound-effects status: the pack's clips with their state, then the user's own clips,
// written as the answer's JSON text clip by clip.
#include "sfx/sfx_status.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdint>

#include "core/text.h"
#include "core/unique_fd.h"
#include "service/vendor.h"
#include "sfx/sfx_custom.h"

namespace gd {
namespace {

std::string path_as_text(const std::filesystem::path& path) { return utf8_lossy(path.string()); }

// Whether the custom clip can be played: a safe file name that names a regular file.
bool playable(const std::filesystem::path& custom_folder, const Clip& clip) {
  if (!is_safe_file_name(clip.file)) return false;
  struct stat st {};
  return ::stat((custom_folder / clip.file).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void append_number(std::string& out, std::uint64_t n) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  out.append(buffer, end);
}

// The pack folder as the clips' states are read from it: opened once, so that each clip's file
// is looked up in it alone rather than along the whole path, or known to be absent, so that no
// clip is looked up at all. A clip whose file name is not a safe one (a stored list is used as
// read) is looked up by its whole path, as is every clip when the folder cannot be opened for
// another reason.
class PackFolder {
 public:
  explicit PackFolder(const std::filesystem::path& folder) : folder_(folder) {
    fd_.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Nothing stands there, or something that is no folder: no file can be found inside.
    absent_ = !fd_.valid() && (errno == ENOENT || errno == ENOTDIR);
  }

  // is_downloaded(folder, clip): the file is there, links followed, with exactly its size.
  bool downloaded(const Clip& clip) const {
    if (!is_safe_file_name(clip.file) || (!absent_ && !fd_.valid()))
      return is_downloaded(folder_, clip);
    if (absent_) return false;
    struct stat st {};
    if (::fstatat(fd_.get(), clip.file.c_str(), &st, 0) != 0) return false;
    return static_cast<std::uint64_t>(st.st_size) == clip.bytes;
  }

 private:
  const std::filesystem::path& folder_;
  UniqueFd fd_;
  bool absent_ = false;
};

// Writes the SfxStatus record's compact JSON text, one clip at a time, with the members in the
// record's order and every value written as the bridge writes a value it is given. A list of
// hundreds of thousands of clips thus costs its own text and the answer's, nothing more: no
// list of clips and no tree of values is built on the way, and each value is written straight
// into the answer.
class StatusWriter {
 public:
  StatusWriter(const std::filesystem::path& pack_folder, const std::filesystem::path& custom_folder,
               std::size_t expected)
      : pack_folder_(pack_folder),
        custom_folder_(custom_folder),
        pack_(pack_folder),
        base_url_(pack_base_url()) {
    out_.reserve(expected);
    out_ += "{\"clips\":[";
    // A clip's remote path is the base address, '/' and its file: the quoted address is
    // written once and each clip's file added to it.
    remote_prefix_ = json_quote(base_url_ + "/");
    remote_prefix_.pop_back();
    // A downloaded clip's path is the folder's path, '/' and its (safe, so ASCII) file name;
    // when the folder's path is UTF-8 as it stands, its quoted text is written once as well.
    const std::string folder = pack_folder_.string();
    if (is_valid_utf8(folder) && !folder.empty()) {
      local_prefix_ = json_quote(folder.back() == '/' ? folder : folder + "/");
      local_prefix_.pop_back();
    }
  }

  void pack_clip(const Clip& clip) {
    const bool downloaded = pack_.downloaded(clip);
    total_ += clip.bytes;
    if (downloaded) downloaded_ += clip.bytes;
    clip_fields(clip, downloaded, false);
    if (!downloaded) {
      append_with_prefix(remote_prefix_, clip.file);
    } else if (!local_prefix_.empty() && is_safe_file_name(clip.file)) {
      append_with_prefix(local_prefix_, clip.file);
    } else {
      append_json_quoted(out_, path_as_text(pack_folder_ / clip.file));
    }
    out_ += '}';
  }

  // The custom list's playable clips; none when there is no list. False when a list stands
  // there and does not read (the clips written before a fault are taken back).
  bool custom_clips() {
    std::string text;
    if (!read_manifest_file(custom_folder_, text)) return !custom_list_stands(custom_folder_);
    const std::size_t mark = out_.size();
    const std::size_t count = count_;
    const bool read = read_manifest_clips(text, [this](Clip&& clip) {
      if (!playable(custom_folder_, clip)) return;
      clip_fields(clip, true, true);
      append_json_quoted(out_, path_as_text(custom_folder_ / clip.file));
      out_ += '}';
    });
    if (!read) {
      out_.resize(mark);
      count_ = count;
    }
    custom_count_ += count_ - count;
    return read;
  }

  std::size_t custom_count() const { return custom_count_; }

  // The record's text; `custom_error`, when given, is said after the other members as
  // "customError", in place of the user's sounds.
  std::string finish(const char* custom_error = nullptr) && {
    out_ += "],\"folder\":";
    append_json_quoted(out_, path_as_text(pack_folder_));
    out_ += ",\"baseUrl\":";
    append_json_quoted(out_, base_url_);
    out_ += ",\"totalBytes\":";
    append_number(out_, total_);
    out_ += ",\"downloadedBytes\":";
    append_number(out_, downloaded_);
    if (custom_error) {
      out_ += ",\"customError\":";
      append_json_quoted(out_, custom_error);
    }
    out_ += '}';
    return std::move(out_);
  }

 private:
  // The clip's record up to its path's value, which the caller writes and closes.
  void clip_fields(const Clip& clip, bool downloaded, bool custom) {
    if (count_++ > 0) out_ += ',';
    out_ += "{\"id\":";
    append_json_quoted(out_, clip.id);
    out_ += ",\"name\":";
    append_json_quoted(out_, clip.name);
    out_ += ",\"file\":";
    append_json_quoted(out_, clip.file);
    out_ += ",\"category\":";
    append_json_quoted(out_, clip.category);
    out_ += ",\"seconds\":";
    append_json_double(out_, clip.seconds);
    out_ += ",\"bytes\":";
    append_number(out_, clip.bytes);
    out_ += downloaded ? ",\"downloaded\":true" : ",\"downloaded\":false";
    out_ += custom ? ",\"custom\":true" : ",\"custom\":false";
    out_ += ",\"path\":";
  }

  // A quoted text whose start (quoted, without its closing quote) is `prefix`: quoting goes
  // byte by byte, so the prefix's quoted text and the rest's make the whole's.
  void append_with_prefix(const std::string& prefix, std::string_view rest) {
    const std::size_t mark = out_.size();
    append_json_quoted(out_, rest);
    out_.replace(mark, 1, prefix);
  }

  const std::filesystem::path& pack_folder_;
  const std::filesystem::path& custom_folder_;
  const PackFolder pack_;
  const std::string base_url_;
  std::string remote_prefix_, local_prefix_;
  std::string out_;
  std::size_t count_ = 0, custom_count_ = 0;
  std::uint64_t total_ = 0, downloaded_ = 0;
};

// Room for the answer: each clip's record takes about as much as its text in the list, plus
// its state and path. Pages reserved and never written cost no memory.
std::size_t expected_size(std::size_t list_bytes) { return list_bytes * 2 + 4096; }

}  // namespace

std::string status_text(const std::filesystem::path& pack_folder, const Manifest& manifest,
                        const std::filesystem::path& custom_folder) {
  StatusWriter writer(pack_folder, custom_folder, expected_size(manifest.files.size() * 256));
  for (const Clip& clip : manifest.files) writer.pack_clip(clip);
  const bool custom_read = writer.custom_clips();
  return std::move(writer).finish(custom_read ? nullptr : kCustomListUnshown);
}

Result<std::string> sfx_status_text(const std::filesystem::path& data_dir,
                                    const SfxOptions& options) {
  const auto pack = pack_dir(data_dir);
  const auto custom = custom_dir(data_dir);
  // A list of the user's own sounds that stands there and does not read is said as such in
  // place of their sounds, beside the pack's part as it would be without it: their sounds are
  // never left out without a word, and the pack is not hidden for it.
  const auto finish = [](StatusWriter& writer, bool custom_read) -> Result<std::string> {
    return std::move(writer).finish(custom_read ? nullptr : kCustomListUnshown);
  };
  // Neither list is made into a list of clips: each clip is written as it is read, and a list
  // found damaged part-way is dropped with all that was written of it.
  Error fetch_error;
  {
    auto text = fetch_manifest_text(options);
    if (!text) {
      fetch_error = std::move(text).take_error();
    } else {
      StatusWriter writer(pack, custom, expected_size(text->size()));
      auto read = read_fetched_clips(*text, [&writer](Clip&& clip) { writer.pack_clip(clip); });
      if (read) {
        std::string().swap(*text);
        return finish(writer, writer.custom_clips());
      }
      fetch_error = std::move(read).take_error();
    }
  }
  {
    std::string text;
    if (read_manifest_file(pack, text)) {
      StatusWriter writer(pack, custom, expected_size(text.size()));
      if (read_manifest_clips(text, [&writer](Clip&& clip) { writer.pack_clip(clip); })) {
        std::string().swap(text);
        return finish(writer, writer.custom_clips());
      }
    }
  }
  // No pack list at all: the user's sounds alone, or the word that their list does not read,
  // rather than the fetch's failure, which says nothing about them.
  StatusWriter writer(pack, custom, 0);
  const bool custom_read = writer.custom_clips();
  if (!custom_read || writer.custom_count() > 0) return finish(writer, custom_read);
  return fetch_error;
}

Result<Json> sfx_status(const std::filesystem::path& data_dir, const SfxOptions& options) {
  GD_TRY(text, sfx_status_text(data_dir, options));
  auto value = parse_json(text);
  if (!value) return fail("The sound effects status could not be read back.");
  return std::move(*value);
}

}  // namespace gd
