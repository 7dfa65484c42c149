// The texts every project carries, compiled in from agent_guide.md and hyperframes.json.
#include "projects/instruction_files.h"

#include <cstddef>

namespace gd {

// Defined by the sources the build generates from the text files beside this one.
extern const unsigned char gd_agent_guide[];
extern const std::size_t gd_agent_guide_size;
extern const unsigned char gd_hyperframes_json[];
extern const std::size_t gd_hyperframes_json_size;

std::string_view authoring_guide() {
  return {reinterpret_cast<const char*>(gd_agent_guide), gd_agent_guide_size};
}

std::string_view hyperframes_project_file() {
  return {reinterpret_cast<const char*>(gd_hyperframes_json), gd_hyperframes_json_size};
}

}  // namespace gd
