// Fuzzes the readers of the files the application stores: one input is written in turn as a
// project's project.json, its chat.json and the settings file, and read back by the real
// readers; the strict reader's own typed field readers run over every value it yields, and its
// tree of the text must agree with the walk.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/files.h"
#include "core/json.h"
#include "core/json_reader.h"
#include "projects/chat.h"
#include "projects/projects.h"
#include "settings/settings.h"

namespace fs = std::filesystem;

namespace {

// Each reader's answer is a value or a message; a message names where the fault is.
void check_message(const std::string& message) {
  if (message.empty()) std::abort();
}

// Walks the text value by value, running the typed readers over every scalar as the record
// readers would.
void read_all(gd::JsonReader& reader) {
  const auto kind = reader.next_kind();
  if (kind == gd::JsonItem::Kind::array) {
    reader.enter();
    while (reader.next_item()) read_all(reader);
    return;
  }
  if (kind == gd::JsonItem::Kind::object) {
    reader.enter();
    std::string key;
    while (reader.next_member(key)) read_all(reader);
    check_message(gd::json_missing_field("id", reader.place()).message);
    return;
  }
  const gd::JsonItem value = reader.take();
  (void)gd::describe_json_item(value);
  if (auto r = gd::json_string(value); !r) check_message(r.error());
  if (auto r = gd::json_optional_string(value); !r) check_message(r.error());
  if (auto r = gd::json_i64(value); !r) check_message(r.error());
}

// Every fault is placed: "... at line L column C", or a NUL by its byte.
void check_fault(const std::string& fault) {
  if (fault.find(" at line ") == std::string::npos &&
      fault.find("invalid character NUL at byte ") != 0)
    std::abort();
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

  // The walk and the tree accept the same texts, and fail with the same fault.
  gd::JsonReader reader(text);
  read_all(reader);
  const bool walked = reader.finish();
  if (!walked) check_fault(reader.fault());
  std::string why;
  const auto tree = gd::parse_json_strict(text, &why);
  // Only a number beyond a double's range is refused by the tree alone, where the walk may
  // accept the text or find a later fault.
  const bool out_of_range = why.find("number out of range at line ") == 0;
  if (tree.has_value() != walked) {
    if (tree || !out_of_range) std::abort();
  } else if (!walked && why != reader.fault() && why != "the text is not valid UTF-8" &&
             !out_of_range) {
    std::abort();
  }

  // The same text as a project's files and as the settings file, read by the real readers.
  const fs::path meta_dir = files->folder / ".glimmerdeck";
  fs::create_directories(meta_dir);
  if (gd::write_file_in_place(meta_dir / "project.json", text) != 0) std::abort();
  if (gd::write_file_in_place(meta_dir / "chat.json", text) != 0) std::abort();
  if (auto meta = gd::read_project_meta(files->folder); !meta) check_message(meta.error());
  if (auto chat = gd::read_chat(files->folder); !chat) check_message(chat.error());
  const fs::path settings = files->folder / "settings.json";
  if (gd::write_file_in_place(settings, text) != 0) std::abort();
  (void)gd::load_settings_file(settings);
  return 0;
}
