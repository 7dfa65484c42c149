// The title a project takes from its first message.
#include "agents/project_title.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <vector>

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
  const auto* bytes = reinterpret_cast<const uint8_t*>(prompt.data());
  const int32_t length = static_cast<int32_t>(prompt.size());
  int32_t i = 0, start = -1;
  while (i < length) {
    int32_t at = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    const bool space = c >= 0 && u_isUWhiteSpace(c);
    if (space && start >= 0) {
      words.push_back(prompt.substr(start, at - start));
      start = -1;
    } else if (!space && start < 0) {
      start = at;
    }
  }
  if (start >= 0) words.push_back(prompt.substr(start));
  if (words.empty()) return "New video";

  std::string title;
  for (size_t w = 0; w < words.size() && w < 6; ++w) {
    if (w > 0) title += ' ';
    title += words[w];
  }
  if (words.size() > 6) title += "\u2026";

  const auto* t = reinterpret_cast<const uint8_t*>(title.data());
  int32_t first_end = 0;
  UChar32 first;
  U8_NEXT(t, first_end, static_cast<int32_t>(title.size()), first);
  if (first < 0) return clean_title(title);
  std::string upper = upper_case(first);
  if (upper.empty()) return clean_title(title);
  // Cut as a created or renamed title is: one long word (a pasted address) stays a title.
  return clean_title(upper + title.substr(static_cast<size_t>(first_end)));
}

Result<ProjectMeta> set_project_title(const ProjectHandle& project, const std::string& title) {
  return update_project_meta(project, [&](ProjectMeta& meta) { meta.title = title; });
}

}  // namespace gd
