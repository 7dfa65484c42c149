// The title a project takes from its first message.
#include "agents/project_title.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <vector>

#include "core/text.h"

namespace gd {
namespace {

// The UTF-8 text of one code point in full upper case (which may be several characters).
std::string upper_case(UChar32 c) {
  UChar source[2];
  int32_t length = 0;
  UBool error = false;
  U16_APPEND(source, length, 2, c, error);
  UChar upper[16];
  UErrorCode status = U_ZERO_ERROR;
  int32_t upper_length = u_strToUpper(upper, 16, source, length, "", &status);
  if (U_FAILURE(status) || error) return {};
  char out[64];
  int32_t out_length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out, sizeof out, &out_length, upper, upper_length, &status);
  if (U_FAILURE(status)) return {};
  return std::string(out, static_cast<size_t>(out_length));
}

}  // namespace

std::string title_from_prompt(std::string_view prompt) {
  std::vector<std::string_view> words;
  size_t start = std::string_view::npos;
  for_each_utf8_char(prompt, [&](const Utf8Char& c) {
    const bool space = c.code >= 0 && u_isUWhiteSpace(c.code);
    if (space && start != std::string_view::npos) {
      words.push_back(prompt.substr(start, c.start - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = c.start;
    }
  });
  if (start != std::string_view::npos) words.push_back(prompt.substr(start));
  if (words.empty()) return "New video";

  std::string title;
  for (size_t w = 0; w < words.size() && w < 6; ++w) {
    if (w > 0) title += ' ';
    title += words[w];
  }
  if (words.size() > 6) title += "\u2026";

  const Utf8Char first = utf8_char_at(title, 0);
  if (first.code < 0) return clean_title(title);
  std::string upper = upper_case(first.code);
  if (upper.empty()) return clean_title(title);
  // Cut as a created or renamed title is: one long word (a pasted address) stays a title.
  return clean_title(upper + title.substr(first.end));
}

Result<ProjectMeta> set_project_title(const ProjectHandle& project, const std::string& title) {
  return update_project_meta(project, [&](ProjectMeta& meta) { meta.title = title; });
}

}  // namespace gd
