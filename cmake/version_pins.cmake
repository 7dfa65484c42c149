# The versions pinned in several places that must move together, read where each is pinned and
# checked when the build is configured:
#
# - GSAP: the preview runtime's (web/runtime/package.json), the copy every built-in template
#   carries (the banner of templates/*/gsap.min.js) and the release the agent's guide names
#   (src/projects/agent_guide.md). The preview plays a composition with the runtime's GSAP, a
#   render with the composition's own: they must be one release.
# - HyperFrames: the engine the application installs (ENGINE_VERSION in src/engine/engine.h) and
#   the release the preview runtime is built from (web/runtime/package.json). They are two
#   releases, since the runtime needs the player of the newer one; the pair below is the one
#   known to preview as the engine renders. Moving either means checking the other and this pair.

set(GD_HYPERFRAMES_ENGINE_PAIRED "0.8.170")
set(GD_HYPERFRAMES_RUNTIME_PAIRED "0.9.84")

set(engine_header ${PROJECT_SOURCE_DIR}/src/engine/engine.h)
set(runtime_package ${PROJECT_SOURCE_DIR}/web/runtime/package.json)
set(guide ${PROJECT_SOURCE_DIR}/src/projects/agent_guide.md)
file(GLOB template_gsap ${PROJECT_SOURCE_DIR}/templates/*/gsap.min.js)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${engine_header} ${runtime_package} ${guide} ${template_gsap})

file(READ ${runtime_package} runtime_json)
string(JSON runtime_gsap GET "${runtime_json}" devDependencies gsap)
string(JSON runtime_hyperframes GET "${runtime_json}" devDependencies hyperframes)

file(STRINGS ${engine_header} engine_line REGEX "ENGINE_VERSION = \"[^\"]+\"")
string(REGEX MATCH "\"([^\"]+)\"" _ "${engine_line}")
set(engine_version "${CMAKE_MATCH_1}")

if(NOT engine_version STREQUAL GD_HYPERFRAMES_ENGINE_PAIRED OR
   NOT runtime_hyperframes STREQUAL GD_HYPERFRAMES_RUNTIME_PAIRED)
  message(FATAL_ERROR "The engine (${engine_version}, src/engine/engine.h) and the preview "
    "runtime's HyperFrames (${runtime_hyperframes}, web/runtime/package.json) are not the pair "
    "checked together (${GD_HYPERFRAMES_ENGINE_PAIRED} and ${GD_HYPERFRAMES_RUNTIME_PAIRED}, "
    "cmake/version_pins.cmake)")
endif()

if(NOT template_gsap)
  message(FATAL_ERROR "No built-in template carries gsap.min.js")
endif()
foreach(file ${template_gsap})
  file(STRINGS ${file} banner LIMIT_COUNT 3 REGEX "GSAP [0-9]")
  string(REGEX MATCH "GSAP ([0-9][^ ]*)" _ "${banner}")
  if(NOT CMAKE_MATCH_1 STREQUAL runtime_gsap)
    message(FATAL_ERROR "${file} carries GSAP '${CMAKE_MATCH_1}', the preview runtime "
      "${runtime_gsap} (web/runtime/package.json)")
  endif()
endforeach()

# The guide names the release of the project's own copy ("GSAP 3.14.2") and loads no other.
file(STRINGS ${guide} guide_lines REGEX "GSAP [0-9]+\\.[0-9]+\\.[0-9]+|gsap@[0-9]")
if(NOT guide_lines)
  message(FATAL_ERROR "src/projects/agent_guide.md names no GSAP release")
endif()
foreach(line ${guide_lines})
  string(REGEX MATCHALL "GSAP [0-9]+\\.[0-9]+\\.[0-9]+|gsap@[0-9][^/\"]*" names "${line}")
  foreach(name ${names})
    string(REGEX REPLACE "^(GSAP |gsap@)" "" release "${name}")
    if(NOT release STREQUAL runtime_gsap)
      message(FATAL_ERROR "src/projects/agent_guide.md names ${name}, the preview runtime "
        "gsap@${runtime_gsap} (web/runtime/package.json)")
    endif()
  endforeach()
endforeach()
