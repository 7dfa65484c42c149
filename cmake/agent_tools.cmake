# The helper tools' JavaScript sources, embedded into the agents library. Included after that
# library exists.
include(${CMAKE_CURRENT_LIST_DIR}/embed_text.cmake)
gd_embed_text(gd_agents src/agents/tools/glimmerdeck-voice.mjs gd_voice_tool_source)
gd_embed_text(gd_agents src/agents/tools/glimmerdeck-sfx.mjs gd_sfx_tool_source)
