# Compiles text files carried in the repository into a target as byte arrays.
#
#   gd_embed_text(<target> <input file> <symbol>)
#
# generates ${CMAKE_CURRENT_BINARY_DIR}/generated/<symbol>.cpp at build time, defining in
# namespace gd `const unsigned char <symbol>[]` (the file's bytes and one trailing NUL) and
# `const std::size_t <symbol>_size` (the file's length). The source is regenerated whenever the
# input changes. Run with -P, this file is the generator itself.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # 32 bytes per line keeps the generated file readable and diff-friendly.
  string(REGEX REPLACE "(................................................................)"
         "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(WRITE "${OUTPUT}.tmp"
       "// Generated from ${INPUT}; do not edit.\n"
       "#include <cstddef>\n"
       "namespace gd {\n"
       "extern const unsigned char ${SYMBOL}[];\n"
       "extern const std::size_t ${SYMBOL}_size;\n"
       "const unsigned char ${SYMBOL}[] = {\n${bytes}0x00};\n"
       "const std::size_t ${SYMBOL}_size = ${size};\n"
       "}  // namespace gd\n")
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
  return()
endif()

set(GD_EMBED_TEXT_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(gd_embed_text target input symbol)
  get_filename_component(input ${input} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/generated/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -P ${GD_EMBED_TEXT_SCRIPT}
    DEPENDS ${input} ${GD_EMBED_TEXT_SCRIPT}
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
