// The sound-effects status: the pack's clips with their state, then the user's own clips.
#include "sfx/sfx_status.h"

#include <sys/stat.h>

#include "core/text.h"
#include "service/vendor.h"

namespace gd {
namespace {

Json clip_status(const Clip& clip, bool downloaded, bool custom, const std::string& path) {
  Json c = Json::object();
  c["id"] = clip.id;
  c["name"] = clip.name;
  c["file"] = clip.file;
  c["category"] = clip.category;
  c["seconds"] = clip.seconds;
  c["bytes"] = clip.bytes;
  c["downloaded"] = downloaded;
  c["custom"] = custom;
  c["path"] = path;
  return c;
}

std::string path_as_text(const std::filesystem::path& path) { return utf8_lossy(path.string()); }

}  // namespace

std::vector<Clip> load_custom_clips(const std::filesystem::path& custom_folder) {
  std::vector<Clip> clips;
  auto manifest = load_manifest(custom_folder);
  if (!manifest) return clips;
  for (auto& clip : manifest->files) {
    if (!is_safe_file_name(clip.file)) continue;
    struct stat st {};
    if (::stat((custom_folder / clip.file).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    clips.push_back(std::move(clip));
  }
  return clips;
}

Json build_status(const std::filesystem::path& pack_folder, const Manifest& manifest,
                  const std::filesystem::path& custom_folder) {
  const std::string base_url = pack_base_url();
  Json clips = Json::array();
  std::uint64_t total = 0, downloaded_bytes = 0;
  for (const Clip& clip : manifest.files) {
    const bool downloaded = is_downloaded(pack_folder, clip);
    total += clip.bytes;
    if (downloaded) downloaded_bytes += clip.bytes;
    clips.push_back(clip_status(
        clip, downloaded, false,
        downloaded ? path_as_text(pack_folder / clip.file) : base_url + "/" + clip.file));
  }
  for (const Clip& clip : load_custom_clips(custom_folder))
    clips.push_back(clip_status(clip, true, true, path_as_text(custom_folder / clip.file)));

  Json status = Json::object();
  status["clips"] = std::move(clips);
  status["folder"] = path_as_text(pack_folder);
  status["baseUrl"] = base_url;
  status["totalBytes"] = total;
  status["downloadedBytes"] = downloaded_bytes;
  return status;
}

Result<Json> sfx_status(const std::filesystem::path& data_dir, const SfxOptions& options) {
  const auto pack = pack_dir(data_dir);
  const auto custom = custom_dir(data_dir);
  auto fetched = fetch_manifest(options);
  if (fetched) return build_status(pack, *fetched, custom);
  if (auto stored = load_manifest(pack)) return build_status(pack, *stored, custom);
  if (!load_custom_clips(custom).empty()) return build_status(pack, Manifest{1, {}}, custom);
  return std::move(fetched).take_error();
}

}  // namespace gd
