// The sound-effects manifests: strict reader, exact writer, the atomic file replace and the
// file-name rule.
#include "sfx/sfx_manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <system_error>

#include "core/files.h"
#include "core/json.h"
#include "core/text.h"

namespace gd {
namespace {

// Far above the largest pack's manifest (about 150 bytes a clip).
constexpr std::uint64_t kMaxManifestBytes = 16'000'000;

constexpr const char* kManifestFile = "manifest.json";
// Starts with '.', so no clip file name (which may not) can ever be the same.
constexpr const char* kManifestTemp = ".manifest.json.tmp";

// A member of a record read strictly: each of `names` exactly once, others skipped.
bool has_exactly(const Json& object, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (!object.contains(name)) return false;
  return true;
}

std::optional<Clip> read_clip(const Json& value) {
  if (!value.is_object() ||
      !has_exactly(value, {"id", "name", "file", "category", "seconds", "bytes"}))
    return std::nullopt;
  Clip clip;
  for (auto [key, target] :
       {std::pair{"id", &clip.id}, std::pair{"name", &clip.name}, std::pair{"file", &clip.file},
        std::pair{"category", &clip.category}}) {
    const Json& text = value.at(key);
    if (!text.is_string()) return std::nullopt;
    *target = text.get<std::string>();
  }
  const Json& seconds = value.at("seconds");
  if (!seconds.is_number()) return std::nullopt;
  clip.seconds = seconds.get<double>();
  // Unsigned integers only: a fraction, an exponent (both read as floating point) or a sign
  // ("-0" reads as a signed integer) is refused; past 2^64-1 the reader gives floating point.
  const Json& bytes = value.at("bytes");
  if (!bytes.is_number_unsigned()) return std::nullopt;
  clip.bytes = bytes.get<std::uint64_t>();
  return clip;
}

}  // namespace

std::filesystem::path pack_dir(const std::filesystem::path& data_dir) { return data_dir / "sfx"; }
std::filesystem::path custom_dir(const std::filesystem::path& data_dir) {
  return data_dir / "sfx-custom";
}

std::optional<Manifest> parse_manifest(std::string_view text) {
  auto json = parse_json_strict(text);
  if (!json || !json->is_object() || !has_exactly(*json, {"version", "files"})) return std::nullopt;
  const Json& version = json->at("version");
  if (!version.is_number_unsigned() || version.get<std::uint64_t>() > 0xFFFFFFFFull)
    return std::nullopt;
  const Json& files = json->at("files");
  if (!files.is_array()) return std::nullopt;
  Manifest manifest;
  manifest.version = static_cast<std::uint32_t>(version.get<std::uint64_t>());
  for (const Json& entry : files) {
    auto clip = read_clip(entry);
    if (!clip) return std::nullopt;
    manifest.files.push_back(std::move(*clip));
  }
  return manifest;
}

std::optional<Manifest> load_manifest(const std::filesystem::path& folder) {
  // Read without blocking and only when it is a regular file (a FIFO would block for ever); a
  // manifest larger than any pack's is not read at all.
  std::string text;
  if (read_file(folder / kManifestFile, text, kMaxManifestBytes) != 0 || !is_valid_utf8(text))
    return std::nullopt;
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

Result<void> write_manifest(const std::filesystem::path& folder, const Manifest& manifest) {
  if (int err = write_file_durably(folder / kManifestFile, folder / kManifestTemp,
                                   serialize_manifest(manifest));
      err != 0) {
    std::error_code ignored;
    std::filesystem::remove(folder / kManifestTemp, ignored);
    return fail(os_error_text(err));
  }
  return {};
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
