// The one table of content types by file extension.
#pragma once

#include <string>
#include <string_view>

namespace gd {

// Which types a door hands out.
enum class MimeSet {
  // Every type in the table: the page's own files and the data folder's.
  all,
  // Images, video, audio and fonts only: a project's agent-written files are never handed out
  // as a page, a script or a style sheet, whatever their name.
  media,
};

// The content type of a file name by its extension, compared without regard to ASCII case;
// "application/octet-stream" when the extension is unknown or outside the set. A name that only
// begins with '.' has no extension.
std::string mime_type(std::string_view name, MimeSet set = MimeSet::all);

}  // namespace gd
