# Compiles the built-in templates (templates/<id>/...) into the core as constant data.
#
# Every file is stored once per distinct content (several templates carry the same library or
# font) through the assembler's .incbin, which keeps megabytes of media out of the C++ compiler.
# The generated template_data.cpp holds one sorted table of "<id>/<path>" keys with the start
# and end of their bytes. Any change under templates/ reconfigures, so sharing stays exact.
enable_language(ASM)

set(GD_TEMPLATES_DIR ${CMAKE_CURRENT_SOURCE_DIR}/templates)
file(GLOB_RECURSE GD_TEMPLATE_FILES LIST_DIRECTORIES false CONFIGURE_DEPENDS RELATIVE ${GD_TEMPLATES_DIR}
     ${GD_TEMPLATES_DIR}/*/*)
list(FILTER GD_TEMPLATE_FILES EXCLUDE REGEX "^licenses/")
list(SORT GD_TEMPLATE_FILES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${GD_TEMPLATES_DIR})

set(gen ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(asm "/* Generated from templates/; do not edit. */\n.section .rodata\n")
set(cpp "// Generated from templates/; do not edit.\n#include \"projects/template_data.h\"\n\n")
string(APPEND cpp "extern \"C\" {\n")
set(entries "")
set(blob_count 0)
set(absolute_files "")
foreach(rel ${GD_TEMPLATE_FILES})
  set(abs ${GD_TEMPLATES_DIR}/${rel})
  list(APPEND absolute_files ${abs})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${abs})
  file(SHA256 ${abs} digest)
  if(NOT DEFINED GD_BLOB_${digest})
    set(GD_BLOB_${digest} gd_template_blob_${blob_count})
    math(EXPR blob_count "${blob_count} + 1")
    set(sym ${GD_BLOB_${digest}})
    string(APPEND asm ".balign 16\n.global ${sym}\n${sym}:\n.incbin \"${abs}\"\n"
                      ".global ${sym}_end\n${sym}_end:\n")
    string(APPEND cpp "extern const unsigned char ${sym}[];\nextern const unsigned char ${sym}_end[];\n")
  endif()
  set(sym ${GD_BLOB_${digest}})
  string(APPEND entries "    {\"${rel}\", ${sym}, ${sym}_end},\n")
endforeach()
string(APPEND asm ".section .note.GNU-stack,\"\",@progbits\n")
string(APPEND cpp "}\n\nnamespace gd {\n\nconst std::vector<EmbeddedTemplateFile>& embedded_template_files() {\n"
                  "  static const std::vector<EmbeddedTemplateFile> files = {\n${entries}  };\n"
                  "  return files;\n}\n\n}  // namespace gd\n")
file(CONFIGURE OUTPUT ${gen}/template_data.S CONTENT "${asm}" @ONLY)
file(CONFIGURE OUTPUT ${gen}/template_data.cpp CONTENT "${cpp}" @ONLY)
set_source_files_properties(${gen}/template_data.S PROPERTIES OBJECT_DEPENDS "${absolute_files}")
target_sources(gd_projects PRIVATE ${gen}/template_data.S ${gen}/template_data.cpp)
