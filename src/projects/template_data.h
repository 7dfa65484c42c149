// The bytes of the built-in templates' files, compiled into the program from templates/.
#pragma once

#include <string_view>
#include <vector>

namespace gd {

// One embedded file: its key "<template id>/<path>" and its bytes [begin, end).
struct EmbeddedTemplateFile {
  std::string_view key;
  const unsigned char* begin;
  const unsigned char* end;
};

// Every embedded file, sorted by key. Files with the same content share their bytes.
const std::vector<EmbeddedTemplateFile>& embedded_template_files();

}  // namespace gd
