# Looks into two objects of one source file for the test build's hooks: the one compiled as a
# release build compiles it must hold none of them; the one of this test build must hold each
# (the check's own control, so that it cannot pass by looking at the wrong thing). A symbol is
# looked for among the object's symbols, a text among its bytes.
#   cmake -DNM=nm -DSOURCE=file.cpp -DSYMBOLS=a|b -DTEXTS=c -DRELEASE_OBJECTS=a.o|...
#         -DTEST_BUILD_OBJECTS=b.o|... -P release_object_check.cmake
string(REPLACE "|" ";" symbols "${SYMBOLS}")
string(REPLACE "|" ";" texts "${TEXTS}")
set(hooks ${symbols} ${texts})

# Sets `out` to the one object of SOURCE in the list.
function(source_object list out)
  string(REPLACE "|" ";" objects "${list}")
  string(REPLACE "." "\\." name "${SOURCE}")
  list(FILTER objects INCLUDE REGEX "/${name}\\.o$")
  list(LENGTH objects n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "expected one ${SOURCE} object in '${list}'")
  endif()
  set(${out} "${objects}" PARENT_SCOPE)
endfunction()

# Sets `out` to the hooks the object holds.
function(hooks_in object out)
  execute_process(COMMAND ${NM} -C "${object}" OUTPUT_VARIABLE names RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}")
  endif()
  set(found "")
  foreach(symbol IN LISTS symbols)
    string(FIND "${names}" "${symbol}" at)
    if(NOT at EQUAL -1)
      list(APPEND found "${symbol}")
    endif()
  endforeach()
  foreach(text IN LISTS texts)
    file(STRINGS "${object}" hits REGEX "${text}")
    if(hits)
      list(APPEND found "${text}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

source_object("${RELEASE_OBJECTS}" release)
source_object("${TEST_BUILD_OBJECTS}" test_build)
hooks_in("${test_build}" test_hooks)
if(NOT test_hooks STREQUAL hooks)
  message(FATAL_ERROR "the test build's ${test_build} should hold ${hooks}; it holds "
                      "'${test_hooks}'")
endif()
hooks_in("${release}" release_hooks)
if(release_hooks)
  message(FATAL_ERROR "the release build's ${release} carries the test hooks ${release_hooks}")
endif()
message(STATUS "release object: none of ${hooks}; test build object: each")
