// Fuzzes the readers of the files the application stores: one input is written in turn as a
// project's project.json, its chat.json and the settings file, and read back by the real
// readers; the strict reader's own typed field readers run over every value it yields.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/files.h"
#include "projects/chat.h"
#include "projects/projects.h"
#include "projects/stored_json.h"
#include "settings/settings.h"

namespace fs = std::filesystem;

namespace {

// Each reader's answer is a value or a message; a message names where the fault is.
void check_message(const std::string& message) {
  if (message.empty()) std::abort();
}

// Runs every typed reader over the value and its children, as the record readers would.
void read_all(const gd::StoredValue& value, int depth) {
  (void)gd::describe_stored_value(value);
  if (auto r = gd::stored_string(value); !r) check_message(r.error());
  if (auto r = gd::stored_optional_string(value); !r) check_message(r.error());
  if (auto r = gd::stored_i64(value); !r) check_message(r.error());
  if (auto r = gd::stored_string_list(value); !r) check_message(r.error());
  if (depth > 8) return;
  for (const auto& item : value.items) read_all(item, depth + 1);
  for (const auto& [name, member] : value.members) {
    if (value.find(name) == nullptr) std::abort();
    check_message(gd::missing_field(name, value).message);
    read_all(member, depth + 1);
  }
}

struct Files {
  fs::path folder;
  Files() {
    // In memory where the machine has it: a disk file truncated and rewritten on every run
    // costs a flush each time.
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "gdfuzz-stored-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    folder = pattern;
  }
};

Files* files = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!files) {
    files = new Files();
    std::atexit([] { fs::remove_all(files->folder); });
  }
  const std::string text(reinterpret_cast<const char*>(data), size);

  if (auto parsed = gd::parse_stored_json(text)) {
    read_all(*parsed, 0);
  } else {
    // Every fault is placed: "... at line L column C".
    if (parsed.error().find(" at line ") == std::string::npos) std::abort();
  }

  const fs::path path = files->folder / "stored.json";
  if (gd::write_file_in_place(path, text) != 0) std::abort();
  if (auto meta = gd::read_project_meta(path); !meta) check_message(meta.error());
  if (auto chat = gd::read_chat(path); !chat) check_message(chat.error());
  (void)gd::load_settings_file(path);
  return 0;
}
