// The user's settings: the record, its reading and cleaning rules, the store and its file.
#include "settings/settings.h"

#include <array>
#include <cstdio>
#include <system_error>

#include "core/files.h"
#include "core/text.h"

namespace gd {
namespace {

constexpr std::array<const char*, 4> kKeys = {"agent", "claudeModel", "codexModel",
                                              "renderQuality"};

std::string* field(Settings& s, size_t i) {
  switch (i) {
    case 0:
      return &s.agent;
    case 1:
      return &s.claudeModel;
    case 2:
      return &s.codexModel;
    default:
      return &s.renderQuality;
  }
}

Error wrong_type(const Json& value, const char* expected) {
  return fail("invalid type: " + describe_json_value(value) + ", expected " + expected);
}

}  // namespace

Settings default_settings() { return Settings{}; }

bool is_valid_model_name(const std::string& name) {
  if (name.size() > 80) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.' || c == '_' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

Result<void> check_no_nul(const Settings& s) {
  for (const std::string* value : {&s.agent, &s.claudeModel, &s.codexModel, &s.renderQuality})
    if (value->find('\0') != std::string::npos) return fail(kSettingNulText);
  return {};
}

Settings sanitize_settings(Settings s) {
  if (s.agent != "claude" && s.agent != "codex") s.agent = "claude";
  if (s.renderQuality != "draft" && s.renderQuality != "looks" && s.renderQuality != "delivery")
    s.renderQuality = "looks";
  if (!is_valid_model_name(s.claudeModel)) s.claudeModel.clear();
  if (!is_valid_model_name(s.codexModel)) s.codexModel.clear();
  return s;
}

Result<Settings> settings_from_json(const Json& value) {
  Settings s;
  if (value.is_object()) {
    for (size_t i = 0; i < kKeys.size(); ++i) {
      auto it = value.find(kKeys[i]);
      if (it == value.end()) continue;
      if (!it->is_string()) return wrong_type(*it, "a string");
      *field(s, i) = it->get<std::string>();
    }
    return s;
  }
  if (value.is_array()) {
    if (value.size() > kKeys.size())
      return fail("invalid length " + std::to_string(value.size()) +
                  ", expected struct Settings with 4 elements");
    for (size_t i = 0; i < value.size(); ++i) {
      if (!value[i].is_string()) return wrong_type(value[i], "a string");
      *field(s, i) = value[i].get<std::string>();
    }
    return s;
  }
  return wrong_type(value, "struct Settings");
}

Json settings_to_json(const Settings& s) {
  Json j = Json::object();
  j["agent"] = s.agent;
  j["claudeModel"] = s.claudeModel;
  j["codexModel"] = s.codexModel;
  j["renderQuality"] = s.renderQuality;
  return j;
}

std::string settings_file_text(const Settings& s) { return dump_pretty(settings_to_json(s)); }

Settings load_settings_file(const std::filesystem::path& path) {
  std::string text;
  Settings s = default_settings();
  const int e = read_file(path, text, kMaxSettingsBytes);
  if (e == 0) {
    if (auto json = parse_json_strict(text)) {
      if (auto read = settings_from_json(*json)) s = *read;
    }
  } else if (e == kNotRegularFile || e == kFileTooLarge) {
    // Nothing on the page can show this yet; the start must not wait on such a file or read
    // it whole, and whoever runs the application from a terminal learns why.
    std::fprintf(stderr, "Glimmerdeck: %s was not read: %s. The default settings are used.\n",
                 path_text(path).c_str(), file_error_text(e, kMaxSettingsBytes).c_str());
  }
  return sanitize_settings(std::move(s));
}

Settings SettingsStore::snapshot() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

Result<Settings> SettingsStore::save(const Settings& requested) {
  Settings clean = sanitize_settings(requested);
  // One save at a time: two writers of the one temporary file would mix their bytes.
  std::lock_guard saving(save_mutex_);
  std::error_code ignored;
  std::filesystem::create_directories(path_.parent_path(), ignored);
  std::filesystem::path temp = path_;
  temp += ".tmp";
  // A sanitized record is a few hundred bytes; the check keeps the writer within what the
  // start reads back should a field ever grow.
  const std::string text = settings_file_text(clean);
  if (text.size() > kMaxSettingsBytes)
    return fail("Could not save settings: " + file_error_text(kFileTooLarge, kMaxSettingsBytes));
  if (int e = write_file_durably(path_, temp, text); e != 0)
    return fail("Could not save settings: " + file_error_text(e));
  std::lock_guard lock(mutex_);
  settings_ = clean;
  return clean;
}

}  // namespace gd
