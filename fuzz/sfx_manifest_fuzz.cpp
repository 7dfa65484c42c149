// Fuzzes the reader of the sound-effects manifests, which come from the vendor's pack download
// and from manifest.json files anyone can edit. One input is read as a manifest text and as the
// file of a folder; whatever the reader accepts must come back unchanged through the writer,
// and the writer's text must be stable from the second round on.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/files.h"
#include "sfx/sfx_manifest.h"

namespace fs = std::filesystem;

namespace {

struct Folder {
  fs::path path;
  Folder() {
    // In memory where the machine has it: the file is rewritten on every run.
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "gdfuzz-sfx-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
};

Folder* folder = nullptr;

// Reads back what the writer made of an accepted manifest: the same clips, and the same text
// when written again.
void check_round_trip(const gd::Manifest& manifest) {
  const std::string text = gd::serialize_manifest(manifest);
  const auto again = gd::parse_manifest(text);
  if (!again || !(*again == manifest)) std::abort();
  if (gd::serialize_manifest(*again) != text) std::abort();
  for (const gd::Clip& clip : manifest.files) {
    // A name the guard lets through can be joined to a folder without leaving it.
    if (gd::is_safe_file_name(clip.file) &&
        (clip.file.find('/') != std::string::npos || clip.file.front() == '.'))
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!folder) {
    folder = new Folder();
    std::atexit([] { fs::remove_all(folder->path); });
  }
  const std::string text(reinterpret_cast<const char*>(data), size);

  const auto parsed = gd::parse_manifest(text);
  if (parsed) check_round_trip(*parsed);

  // The same text as a folder's manifest.json: the file reader adds a UTF-8 check, which a text
  // the strict reader accepts always passes, so both readers give the same answer.
  if (gd::write_file_in_place(folder->path / "manifest.json", text) != 0) std::abort();
  const auto loaded = gd::load_manifest(folder->path);
  if (loaded.has_value() != parsed.has_value() || (loaded && !(*loaded == *parsed))) std::abort();
  return 0;
}
