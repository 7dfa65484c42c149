# Embeds the agent helper tools' JavaScript sources into the core as a generated .cpp file, and
# links the Unicode library the agent turn uses for titles.
#
# Included from the top CMakeLists.txt after glimmerdeck_core exists. Run as a script
# (cmake -DOUT=... -DINPUTS=a.mjs|b.mjs -P agent_tools.cmake) it writes the generated file.

if(CMAKE_SCRIPT_MODE_FILE)
  set(body "// Generated from src/services/tools/*.mjs: the helper tools' sources.\n")
  string(APPEND body "#include <string_view>\n\nnamespace gd {\n\n")
  string(APPEND body "std::string_view embedded_helper_tool_source(std::string_view name) {\n")
  string(REPLACE "|" ";" INPUTS "${INPUTS}")
  foreach(input ${INPUTS})
    get_filename_component(name ${input} NAME_WE)
    file(READ ${input} hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    string(APPEND body "  if (name == \"${name}\") {\n")
    string(APPEND body "    static const char data[] = {${bytes} 0};\n")
    string(APPEND body "    return std::string_view(data, ${size});\n  }\n")
  endforeach()
  string(APPEND body "  return {};\n}\n\n}  // namespace gd\n")
  file(WRITE ${OUT}.tmp "${body}")
  file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
  file(REMOVE ${OUT}.tmp)
  return()
endif()

set(GD_AGENT_TOOL_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/src/services/tools/glimmerdeck-voice.mjs
  ${CMAKE_CURRENT_SOURCE_DIR}/src/services/tools/glimmerdeck-sfx.mjs)
string(REPLACE ";" "|" GD_AGENT_TOOL_INPUTS "${GD_AGENT_TOOL_SOURCES}")
set(GD_AGENT_TOOLS_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/agent_tool_sources.cpp)
add_custom_command(
  OUTPUT ${GD_AGENT_TOOLS_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND ${CMAKE_COMMAND} -DOUT=${GD_AGENT_TOOLS_CPP} -DINPUTS=${GD_AGENT_TOOL_INPUTS}
          -P ${CMAKE_CURRENT_LIST_DIR}/agent_tools.cmake
  DEPENDS ${GD_AGENT_TOOL_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/agent_tools.cmake
  COMMENT "Embedding the agent helper tools"
  VERBATIM)
target_sources(glimmerdeck_core PRIVATE ${GD_AGENT_TOOLS_CPP})

find_package(ICU 72 REQUIRED COMPONENTS uc)
target_link_libraries(glimmerdeck_core PRIVATE ICU::uc)
