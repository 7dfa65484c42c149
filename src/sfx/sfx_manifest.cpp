// The sound-effects manifests: strict reader, exact writer, the atomic file replace and the
// file-name rule.
#include "sfx/sfx_manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <system_error>

#include "core/files.h"
#include "core/json_reader.h"
#include "core/text.h"

namespace gd {
namespace {

// Far above the largest pack's manifest (about 150 bytes a clip: over 400,000 clips), and
// still read in well under a second. No manifest larger than this is read or written.
constexpr std::uint64_t kMaxManifestBytes = 64'000'000;

constexpr const char* kManifestFile = "manifest.json";

// Any refusal: a manifest that breaks a rule reads as none, whatever the rule.
Error refused() { return fail({}); }

Result<std::string> text_field(JsonReader& reader) {
  JsonItem item = reader.take();
  if (item.kind != JsonItem::Kind::string) return refused();
  return std::move(item.text);
}

// An integer written without sign, fraction or exponent, at most `max`.
Result<std::uint64_t> unsigned_field(JsonReader& reader, std::uint64_t max) {
  const JsonItem item = reader.take();
  if (item.kind != JsonItem::Kind::number || !item.integral || item.text.front() == '-')
    return refused();
  std::uint64_t n = 0;
  const char* end = item.text.data() + item.text.size();
  auto [stop, ec] = std::from_chars(item.text.data(), end, n);
  if (ec != std::errc() || stop != end || n > max) return refused();
  return n;
}

// Any number within the range of a double, integer or not.
Result<double> seconds_field(JsonReader& reader) {
  const JsonItem item = reader.take();
  if (item.kind != JsonItem::Kind::number) return refused();
  double seconds = 0;
  const char* end = item.text.data() + item.text.size();
  auto [stop, ec] = std::from_chars(item.text.data(), end, seconds);
  if (ec == std::errc::result_out_of_range) {
    // Too small rounds towards zero; too large is refused.
    seconds = std::strtod(item.text.c_str(), nullptr);
    if (std::isinf(seconds)) return refused();
  } else if (ec != std::errc() || stop != end) {
    return refused();
  }
  return seconds;
}

// One clip object: each of its six members exactly once, others skipped.
Result<Clip> read_clip(JsonReader& reader) {
  if (reader.next_kind() != JsonItem::Kind::object) return refused();
  Clip clip;
  unsigned seen = 0;
  std::string key;
  reader.enter();
  while (reader.next_member(key)) {
    std::string* text = key == "id"         ? &clip.id
                        : key == "name"     ? &clip.name
                        : key == "file"     ? &clip.file
                        : key == "category" ? &clip.category
                                            : nullptr;
    if (text) {
      GD_TRY(value, text_field(reader));
      *text = std::move(value);
      seen |= key == "id" ? 1u : key == "name" ? 2u : key == "file" ? 4u : 8u;
    } else if (key == "seconds") {
      GD_TRY(value, seconds_field(reader));
      clip.seconds = value;
      seen |= 16u;
    } else if (key == "bytes") {
      GD_TRY(value, unsigned_field(reader, UINT64_MAX));
      clip.bytes = value;
      seen |= 32u;
    } else {
      reader.take();
    }
  }
  if (seen != 63u) return refused();
  return clip;
}

// The manifest's members: the version into `version`, each clip handed to `take` as it is read.
Result<void> read_manifest(JsonReader& reader, std::uint32_t& version,
                           const std::function<void(Clip&&)>& take) {
  if (reader.next_kind() != JsonItem::Kind::object) return refused();
  bool has_version = false, has_files = false;
  std::string key;
  reader.enter();
  while (reader.next_member(key)) {
    if (key == "version") {
      GD_TRY(value, unsigned_field(reader, 0xFFFFFFFFull));
      version = static_cast<std::uint32_t>(value);
      has_version = true;
    } else if (key == "files") {
      if (reader.next_kind() != JsonItem::Kind::array) return refused();
      reader.enter();
      while (reader.next_item()) {
        GD_TRY(clip, read_clip(reader));
        take(std::move(clip));
      }
      has_files = true;
    } else {
      reader.take();
    }
  }
  if (!has_version || !has_files) return refused();
  return {};
}

Result<Manifest> read_whole_manifest(JsonReader& reader) {
  Manifest manifest;
  GD_CHECK(read_manifest(reader, manifest.version,
                         [&manifest](Clip&& clip) { manifest.files.push_back(std::move(clip)); }));
  return manifest;
}

}  // namespace

std::filesystem::path pack_dir(const std::filesystem::path& data_dir) { return data_dir / "sfx"; }
std::filesystem::path custom_dir(const std::filesystem::path& data_dir) {
  return data_dir / "sfx-custom";
}

std::optional<Manifest> parse_manifest(std::string_view text) {
  auto read = read_json_text<Manifest>(text, read_whole_manifest);
  if (auto* manifest = std::get_if<Manifest>(&read)) return std::move(*manifest);
  return std::nullopt;
}

bool read_manifest_clips(std::string_view text, const std::function<void(Clip&&)>& take,
                         std::uint32_t* version) {
  std::uint32_t read_version = 0;
  auto read = read_json_text<bool>(text, [&](JsonReader& reader) -> Result<bool> {
    GD_CHECK(read_manifest(reader, read_version, take));
    return true;
  });
  if (!std::holds_alternative<bool>(read)) return false;
  if (version) *version = read_version;
  return true;
}

bool read_manifest_file(const std::filesystem::path& folder, std::string& text) {
  // Read without blocking and only when it is a regular file (a FIFO would block for ever); a
  // manifest larger than any the application writes is not read at all.
  return read_file(folder / kManifestFile, text, kMaxManifestBytes) == 0;
}

std::optional<Manifest> load_manifest(const std::filesystem::path& folder) {
  // The strict reader checks UTF-8 as it goes, and the text is let go once the clips are read.
  std::string text;
  if (!read_manifest_file(folder, text)) return std::nullopt;
  return parse_manifest(text);
}

std::string format_seconds(double seconds) {
  if (!std::isfinite(seconds)) return "null";
  if (seconds == 0) return std::signbit(seconds) ? "-0.0" : "0.0";
  // The shortest round-trip digits, as d.ddde±x.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  const double magnitude = std::fabs(seconds);
  if (magnitude >= 1e-5 && magnitude < 1e16) {
    if (exponent >= 0) {
      const size_t whole = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= whole) {
        out += digits + std::string(whole - digits.size(), '0') + ".0";
      } else {
        out += digits.substr(0, whole) + "." + digits.substr(whole);
      }
    } else {
      out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  out += "e" + std::to_string(exponent);
  return out;
}

std::string serialize_manifest(const Manifest& manifest) {
  std::string out = "{\n  \"version\": " + std::to_string(manifest.version) + ",\n  \"files\": ";
  if (manifest.files.empty()) {
    out += "[]\n}";
    return out;
  }
  out += "[\n";
  for (size_t i = 0; i < manifest.files.size(); ++i) {
    const Clip& c = manifest.files[i];
    out += "    {\n";
    for (auto [key, value] : {std::pair{"id", &c.id}, std::pair{"name", &c.name},
                              std::pair{"file", &c.file}, std::pair{"category", &c.category}}) {
      out += "      \"";
      out += key;
      out += "\": ";
      out += json_quote(*value);
      out += ",\n";
    }
    out += "      \"seconds\": " + format_seconds(c.seconds) + ",\n";
    out += "      \"bytes\": " + std::to_string(c.bytes) + "\n";
    out += i + 1 < manifest.files.size() ? "    },\n" : "    }\n";
  }
  out += "  ]\n}";
  return out;
}

Result<std::string> manifest_file_text(const Manifest& manifest) {
  // The reader takes only UTF-8 texts and numbers that are finite: a clip it would refuse
  // would make the whole list unreadable.
  for (const Clip& c : manifest.files) {
    for (const std::string* text : {&c.id, &c.name, &c.file, &c.category})
      if (!is_valid_utf8(*text))
        return fail(
            fmt("the sound {} has a text that is not UTF-8, which the list of sounds "
                "cannot hold",
                json_quote(utf8_lossy(c.id))));
    if (!std::isfinite(c.seconds))
      return fail(fmt("the length of the sound {} is not a number the list of sounds can hold",
                      json_quote(utf8_lossy(c.id))));
  }
  std::string text = serialize_manifest(manifest);
  if (text.size() > kMaxManifestBytes)
    return fail("the list of sounds would be larger than " + byte_size_text(kMaxManifestBytes) +
                ", more than the application reads back");
  return text;
}

Result<void> write_manifest(const std::filesystem::path& folder, const Manifest& manifest) {
  GD_TRY(text, manifest_file_text(manifest));
  return write_manifest_text(folder, text);
}

Result<void> write_manifest_text(const std::filesystem::path& folder, std::string_view text) {
  const auto temp = folder / manifest_temp_name();
  if (int err = write_file_durably(folder / kManifestFile, temp, text); err != 0) {
    ::unlink(temp.c_str());
    return fail(os_error_text(err));
  }
  return {};
}

bool is_manifest_temp_name(std::string_view name) { return name.starts_with(kManifestTempName); }

std::string manifest_temp_name() {
  // Starts with '.', so no clip file name (which may not) can ever be the same.
  return std::string(kManifestTempName) + "-" + std::to_string(::getpid()) + "-" +
         std::to_string(::gettid());
}

bool is_safe_file_name(std::string_view name) {
  if (name.empty() || name.size() > 119 || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace gd
