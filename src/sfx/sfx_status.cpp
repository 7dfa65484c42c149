// The sound-effects status: the pack's clips with their state, then the user's own clips,
// written as the answer's JSON text clip by clip.
#include "sfx/sfx_status.h"

#include <sys/stat.h>

#include "core/text.h"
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

// Writes the SfxStatus record's compact JSON text, one clip at a time, with the members in the
// record's order and every value written as the bridge writes a value it is given. A list of
// hundreds of thousands of clips thus costs its own text and the answer's, nothing more: no
// list of clips and no tree of values is built on the way.
class StatusWriter {
 public:
  StatusWriter(const std::filesystem::path& pack_folder, const std::filesystem::path& custom_folder,
               std::size_t expected)
      : pack_folder_(pack_folder), custom_folder_(custom_folder), base_url_(pack_base_url()) {
    out_.reserve(expected);
    out_ += "{\"clips\":[";
  }

  void pack_clip(const Clip& clip) {
    const bool downloaded = is_downloaded(pack_folder_, clip);
    total_ += clip.bytes;
    if (downloaded) downloaded_ += clip.bytes;
    clip_status(clip, downloaded, false,
                downloaded ? path_as_text(pack_folder_ / clip.file) : base_url_ + "/" + clip.file);
  }

  // The custom list's playable clips; none when there is no list. False when a list stands
  // there and does not read (the clips written before a fault are taken back).
  bool custom_clips() {
    std::string text;
    if (!read_manifest_file(custom_folder_, text)) return !custom_list_stands(custom_folder_);
    const std::size_t mark = out_.size();
    const std::size_t count = count_;
    const bool read = read_manifest_clips(text, [this](Clip&& clip) {
      if (playable(custom_folder_, clip))
        clip_status(clip, true, true, path_as_text(custom_folder_ / clip.file));
    });
    if (!read) {
      out_.resize(mark);
      count_ = count;
    }
    custom_count_ += count_ - count;
    return read;
  }

  std::size_t custom_count() const { return custom_count_; }

  std::string finish() && {
    out_ += "],\"folder\":";
    append_quoted(path_as_text(pack_folder_));
    out_ += ",\"baseUrl\":";
    append_quoted(base_url_);
    out_ += ",\"totalBytes\":";
    out_ += std::to_string(total_);
    out_ += ",\"downloadedBytes\":";
    out_ += std::to_string(downloaded_);
    out_ += '}';
    return std::move(out_);
  }

 private:
  void append_quoted(std::string_view text) { out_ += json_quote(text); }

  void clip_status(const Clip& clip, bool downloaded, bool custom, const std::string& path) {
    if (count_++ > 0) out_ += ',';
    out_ += "{\"id\":";
    append_quoted(clip.id);
    out_ += ",\"name\":";
    append_quoted(clip.name);
    out_ += ",\"file\":";
    append_quoted(clip.file);
    out_ += ",\"category\":";
    append_quoted(clip.category);
    out_ += ",\"seconds\":";
    out_ += dump_compact(Json(clip.seconds));
    out_ += ",\"bytes\":";
    out_ += std::to_string(clip.bytes);
    out_ += downloaded ? ",\"downloaded\":true" : ",\"downloaded\":false";
    out_ += custom ? ",\"custom\":true" : ",\"custom\":false";
    out_ += ",\"path\":";
    append_quoted(path);
    out_ += '}';
  }

  const std::filesystem::path& pack_folder_;
  const std::filesystem::path& custom_folder_;
  const std::string base_url_;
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
  writer.custom_clips();
  return std::move(writer).finish();
}

Result<std::string> sfx_status_text(const std::filesystem::path& data_dir,
                                    const SfxOptions& options) {
  const auto pack = pack_dir(data_dir);
  const auto custom = custom_dir(data_dir);
  // A list of the user's own sounds that stands there and does not read is said as such,
  // whatever else the answer would hold: their sounds are never left out without a word.
  const auto finish = [](StatusWriter& writer, bool custom_read) -> Result<std::string> {
    if (!custom_read) return fail(kCustomListUnshown);
    return std::move(writer).finish();
  };
  auto fetched = fetch_manifest(options);
  if (fetched) {
    StatusWriter writer(pack, custom, expected_size(fetched->files.size() * 256));
    for (const Clip& clip : fetched->files) writer.pack_clip(clip);
    return finish(writer, writer.custom_clips());
  }
  {
    // The stored list is not made into a list of clips: each is written as it is read.
    std::string text;
    if (read_manifest_file(pack, text)) {
      StatusWriter writer(pack, custom, expected_size(text.size()));
      if (read_manifest_clips(text, [&writer](Clip&& clip) { writer.pack_clip(clip); })) {
        std::string().swap(text);
        return finish(writer, writer.custom_clips());
      }
    }
  }
  StatusWriter writer(pack, custom, 0);
  const bool custom_read = writer.custom_clips();
  if (!custom_read || writer.custom_count() > 0) return finish(writer, custom_read);
  return std::move(fetched).take_error();
}

Result<Json> sfx_status(const std::filesystem::path& data_dir, const SfxOptions& options) {
  GD_TRY(text, sfx_status_text(data_dir, options));
  auto value = parse_json(text);
  if (!value) return fail("The sound effects status could not be read back.");
  return std::move(*value);
}

}  // namespace gd
