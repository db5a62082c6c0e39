# One ctest entry per GoogleTest suite, run in one process, instead of one process per case:
# under AddressSanitizer every process start costs about half a second. Large suites are cut
# into entries of at most VEK_TEST_CASES_PER_ENTRY cases, so that one entry stays well within
# the per-test time-out also on two cores shared with other work (eight service cases took up
# to 53 s there). The cases of the suites named ISOLATED keep a process each: they test
# what a process does once (what is loaded at start, process-wide singletons, death tests).
#
# The cases are listed when ctest starts (as gtest_discover_tests' PRE_TEST mode does), so a
# case added to a suite needs no new configure. A failing case is named by GoogleTest's own
# "[  FAILED  ]" line in the entry's output.
set(VEK_TEST_CASES_PER_ENTRY 4 CACHE STRING "Most GoogleTest cases that one ctest entry runs")
set(VEK_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/VekTestSuitesAddTests.cmake)

# vek_add_test_suites(target [ISOLATED suite...] [ENVIRONMENT var=value...])
function(vek_add_test_suites target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ISOLATED;ENVIRONMENT")
    set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
    set(tests_file ${base}_suites.cmake)
    string(CONCAT content
        "if(EXISTS \"$<TARGET_FILE:${target}>\")\n"
        "  if(NOT EXISTS \"${tests_file}\" OR\n"
        "     NOT \"${tests_file}\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\" OR\n"
        "     NOT \"${tests_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
        "    set(VEK_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])\n"
        "    set(VEK_TESTS_FILE [==[${tests_file}]==])\n"
        "    set(VEK_ISOLATED [==[${arg_ISOLATED}]==])\n"
        "    set(VEK_ENVIRONMENT [==[${arg_ENVIRONMENT}]==])\n"
        "    set(VEK_CASES_PER_ENTRY ${VEK_TEST_CASES_PER_ENTRY})\n"
        "    include([==[${VEK_TEST_SUITES_SCRIPT}]==])\n"
        "  endif()\n"
        "  include(\"${tests_file}\")\n"
        "else()\n"
        "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
        "endif()\n")
    file(GENERATE OUTPUT ${base}_include.cmake CONTENT "${content}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()
