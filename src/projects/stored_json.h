// The project store's JSON files: read beneath the project folder with no link followed and
// read strictly in one pass (core/json_reader.h), or written through a temporary sibling, never
// larger than their reader takes back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/json_reader.h"
#include "core/result.h"
#include "core/text.h"

namespace gd {

// The temporary sibling a file is written to before it replaces the file: its extension
// becomes "json.tmp" (project.json is written as project.json.tmp).
std::filesystem::path temporary_sibling(const std::filesystem::path& path);

// Reads a stored file's bytes beneath the project folder, no link followed: "Could not read
// {path}: {reason}" (a link on the way, a FIFO or anything else that is not a regular file, a
// file larger than `limit`, an error of the system). When `missing` is given, a file that does
// not exist (or a folder on its way) is no error: it is set and the text is empty.
Result<std::string> read_stored_file(const std::filesystem::path& project,
                                     const std::filesystem::path& relative, std::uint64_t limit,
                                     bool* missing = nullptr);

// Reads a stored file as above and its record with `read` (a function of JsonReader& returning
// Result<T>) in one pass: "Could not read {path}: the file is not valid UTF-8" or "{path} is
// damaged: {fault}". The file's text is let go before the record is returned. With `missing`
// given, a file that does not exist gives T's empty value.
template <class T, class Read>
Result<T> read_stored_json(const std::filesystem::path& project,
                           const std::filesystem::path& relative, std::uint64_t limit, Read&& read,
                           bool* missing = nullptr) {
  GD_TRY(text, read_stored_file(project, relative, limit, missing));
  if (missing && *missing) return T{};
  auto record = read_json_text<T>(text, std::forward<Read>(read));
  const std::string path = utf8_lossy((project / relative).string());
  if (auto* fault = std::get_if<JsonTextFault>(&record)) {
    if (fault->not_utf8) return fail("Could not read " + path + ": the file is not valid UTF-8");
    return fail(path + " is damaged: " + fault->message);
  }
  return std::move(std::get<T>(record));
}

// Removes the temporary sibling of a stored file beneath the project folder when it is a
// regular file (what a save left that never finished); anything else under that name, and
// every other file, stays.
void remove_temporary_sibling(const std::filesystem::path& project,
                              const std::filesystem::path& relative);

// Replaces a stored file beneath the project folder through its temporary sibling, flushed,
// renamed and the folder flushed, no link followed: "Could not save {path}: {reason}", the
// temporary sibling removed again. A text
// larger than `limit` (the file's read limit) is refused before anything is written: "Could
// not save {path}: it would be larger than {limit}, more than the application reads back".
Result<void> write_stored_file(const std::filesystem::path& project,
                               const std::filesystem::path& relative, std::string_view text,
                               std::uint64_t limit);

}  // namespace gd
