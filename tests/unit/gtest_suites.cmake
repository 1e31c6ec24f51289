# One ctest test for each GoogleTest suite of a test program:
# PREFIX.SUITE runs SUITE's cases (--gtest_filter=SUITE.*), and its output
# names the case that failed.  A test a suite keeps the names short enough
# for ctest's lines to fit an 80-column terminal, where a test a case
# (gtest_discover_tests) printed names of up to 79 characters.
#
#   batkit_gtest_suites(TARGET PREFIX)
#
# After each build of TARGET this file, run as a script, lists its suites
# (TARGET --gtest_list_tests) into a file that ctest reads; a program
# that lists no suite, or fails to list them, fails the build.
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND ${BINARY} --gtest_list_tests
    OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 30)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${BINARY} --gtest_list_tests: ${status}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(tests "")
  set(count 0)
  foreach(line IN LISTS lines)
    # A suite's line is its name and a dot, the cases' lines are indented.
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.")
      set(suite ${CMAKE_MATCH_1})
      string(APPEND tests "add_test([=[${PREFIX}${suite}]=] [=[${BINARY}]=] "
        "[=[--gtest_filter=${suite}.*]=])\n"
        "set_tests_properties([=[${PREFIX}${suite}]=] PROPERTIES "
        "WORKING_DIRECTORY [=[${WORKING_DIRECTORY}]=])\n")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "${BINARY} lists no test suite")
  endif()
  file(WRITE ${OUTPUT}.new "${tests}")
  file(RENAME ${OUTPUT}.new ${OUTPUT})
  return()
endif()

function(batkit_gtest_suites target prefix)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:${target}> -DPREFIX=${prefix}
      -DOUTPUT=${output} -DWORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}
      -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    VERBATIM)
  # Before the first build there is no list: a test that says so.
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(WRITE ${include} "if(EXISTS [=[${output}]=])\n"
    "  include([=[${output}]=])\n"
    "else()\n"
    "  add_test([=[${prefix}${target}_not_built]=] [=[${target}_not_built]=])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
