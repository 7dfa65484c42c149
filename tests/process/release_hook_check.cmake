# Looks into two objects of the tool search path's proc.cpp: the one compiled as a release build
# compiles it (without GD_TEST_HOOKS) must neither define the test hook that replaces the system
# folders nor hold its variable; the one of this test build must define it (the check's own
# control, so that it cannot pass by looking at the wrong thing).
#   cmake -DNM=nm -DRELEASE_OBJECTS=a.o|... -DTEST_BUILD_OBJECTS=b.o|... -P release_hook_check.cmake
set(hook "set_fixed_tool_folders_for_tests")
set(variable "fixed_folders_for_tests")

function(proc_object list out)
  string(REPLACE "|" ";" objects "${list}")
  list(FILTER objects INCLUDE REGEX "/proc\\.cpp\\.o$")
  list(LENGTH objects n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "expected one proc.cpp object in '${list}'")
  endif()
  set(${out} "${objects}" PARENT_SCOPE)
endfunction()

# Sets `found` to whether the object's symbols name `name`.
function(names object name found)
  execute_process(COMMAND ${NM} -C "${object}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}")
  endif()
  string(FIND "${symbols}" "${name}" at)
  if(at EQUAL -1)
    set(${found} FALSE PARENT_SCOPE)
  else()
    set(${found} TRUE PARENT_SCOPE)
  endif()
endfunction()

proc_object("${RELEASE_OBJECTS}" release)
proc_object("${TEST_BUILD_OBJECTS}" test_build)
names("${test_build}" "${hook}" test_hook)
names("${test_build}" "${variable}" test_variable)
if(NOT test_hook OR NOT test_variable)
  message(FATAL_ERROR "the test build's ${test_build} should define ${hook} and ${variable} "
                      "(hook: ${test_hook}, variable: ${test_variable})")
endif()
names("${release}" "${hook}" release_hook)
names("${release}" "${variable}" release_variable)
if(release_hook OR release_variable)
  message(FATAL_ERROR "the release build's ${release} carries the test hook "
                      "(${hook}: ${release_hook}, ${variable}: ${release_variable})")
endif()
message(STATUS "release object: no ${hook}, no ${variable}; test build object: both")
