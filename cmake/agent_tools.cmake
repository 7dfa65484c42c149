# The agent turn's build pieces: the helper tools' JavaScript sources embedded into the core,
# and the Unicode library used for project titles. Included after glimmerdeck_core exists.
include(${CMAKE_CURRENT_LIST_DIR}/embed_text.cmake)
gd_embed_text(glimmerdeck_core src/agents/tools/glimmerdeck-voice.mjs gd_voice_tool_source)
gd_embed_text(glimmerdeck_core src/agents/tools/glimmerdeck-sfx.mjs gd_sfx_tool_source)

find_package(ICU 72 REQUIRED COMPONENTS uc)
target_link_libraries(glimmerdeck_core PRIVATE ICU::uc)
