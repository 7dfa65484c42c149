# Looks into two objects of the start-up file app_main.cpp: the one compiled as a release build
# must not name the built-in address seam's variable nor call the seam; the one of this test
# build must do both (the check's own control).
#   cmake -DNM=nm -DRELEASE_OBJECTS=a.o|... -DTEST_BUILD_OBJECTS=b.o|... -P release_seam_check.cmake
set(variable "GLIMMERDECK_TEST_BUILT_IN_ADDRESS")
set(function "set_built_in_address_for_tests")

function(app_main_object list out)
  string(REPLACE "|" ";" objects "${list}")
  list(FILTER objects INCLUDE REGEX "/app_main\\.cpp\\.o$")
  list(LENGTH objects n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "expected one app_main.cpp object in '${list}'")
  endif()
  set(${out} "${objects}" PARENT_SCOPE)
endfunction()

# Sets `names` and `calls` to whether the object holds the variable's name and calls the seam.
function(look object names calls)
  file(STRINGS "${object}" hits REGEX "${variable}")
  execute_process(COMMAND ${NM} -C "${object}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}")
  endif()
  string(FIND "${symbols}" "${function}" at)
  if(hits)
    set(${names} TRUE PARENT_SCOPE)
  else()
    set(${names} FALSE PARENT_SCOPE)
  endif()
  if(at EQUAL -1)
    set(${calls} FALSE PARENT_SCOPE)
  else()
    set(${calls} TRUE PARENT_SCOPE)
  endif()
endfunction()

app_main_object("${RELEASE_OBJECTS}" release)
app_main_object("${TEST_BUILD_OBJECTS}" test_build)
look("${test_build}" test_names test_calls)
if(NOT test_names OR NOT test_calls)
  message(FATAL_ERROR "the test build's ${test_build} should name ${variable} and call "
                      "${function} (names: ${test_names}, calls: ${test_calls})")
endif()
look("${release}" release_names release_calls)
if(release_names OR release_calls)
  message(FATAL_ERROR "the release build's ${release} reads the test seam "
                      "(names ${variable}: ${release_names}, calls ${function}: ${release_calls})")
endif()
message(STATUS "release object: no ${variable}, no ${function}; test build object: both")
