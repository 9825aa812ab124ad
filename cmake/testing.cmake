# SPDX-License-Identifier: MIT
# Test programs. The *_test.cpp files of a folder (or of a group within it) make one program,
# whose test cases are CTest entries of their own, named as googletest names them, so that a
# failure names its test and ctest -j runs them side by side. Fewer, larger programs link
# fewer times, and all share one main and the test framework's headers compiled once, as a
# precompiled header, instead of once per file. New test files join their folder's program
# by themselves.
include_guard(GLOBAL)
find_package(GTest REQUIRED)
include(GoogleTest)

set(ZEV_TEST_PRECOMPILED <gmock/gmock.h> <gtest/gtest.h> <algorithm> <array> <atomic> <chrono>
                         <cstdint> <cstring> <functional> <memory> <mutex> <string> <thread>
                         <vector>)

# The test programs' own code is compiled without optimisation unless told otherwise: it
# builds several times quicker (under the sanitizers most of all), and what it tests is built
# as configured.
set(ZEV_TEST_CODE_OPTIONS -O0 CACHE STRING "Compile options of the test programs' own code")
set(ZEV_TEST_OPTIONS ${ZEV_TEST_CODE_OPTIONS})
# In a tree built for fuzzing, the test programs' own code is not instrumented for it: it is
# never fuzzed, and the instrumentation costs a third of its build.
if(ZEV_BUILD_FUZZ)
  list(APPEND ZEV_TEST_OPTIONS -fno-sanitize=fuzzer-no-link)
endif()

# The main that every test program links, and the owner of the precompiled header that they
# all reuse. It is compiled as the programs are (position-independent executable code, the
# same options), or the compilers would refuse the header. (g++ 12 with optimised test code
# reports some warnings from inside system headers through a precompiled header, a fault of
# that compiler; unoptimised, as here, it has nothing to say.)
add_library(zev_test_main OBJECT ${CMAKE_CURRENT_LIST_DIR}/test_main.cpp)
set_target_properties(zev_test_main PROPERTIES POSITION_INDEPENDENT_CODE OFF)
target_compile_options(zev_test_main PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE} ${ZEV_TEST_OPTIONS})
target_link_libraries(zev_test_main PUBLIC GTest::gmock)
target_precompile_headers(zev_test_main PRIVATE ${ZEV_TEST_PRECOMPILED})

# zev_test_program(NAME SOURCES files... [LABEL label] [PREFIX prefix] [LIBRARIES libs...]
#                  [DEFINITIONS defs...])
# A program of the given test files; nothing when the list is empty. Each test is labelled
# (unit, integration, thread, sim) for the test command's phases, and named with the prefix.
function(zev_test_program name)
  cmake_parse_arguments(ARG "" "LABEL;PREFIX" "SOURCES;LIBRARIES;DEFINITIONS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  list(SORT ARG_SOURCES)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} zev_test_main)
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  target_compile_options(${name} PRIVATE ${ZEV_TEST_OPTIONS})
  target_precompile_headers(${name} REUSE_FROM zev_test_main)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${ZEV_TEST_UNITY} UNITY_BUILD_BATCH_SIZE 6)
  gtest_discover_tests(${name} TEST_PREFIX "${ARG_PREFIX}" PROPERTIES LABELS ${ARG_LABEL}
                       DISCOVERY_TIMEOUT 60)
endfunction()

# zev_add_paper_checks(LIBRARIES_VAR DEFINITIONS_VAR)
# Appends what lets tests read back the virtual printer's paper: its drawing library where it
# is built (ZEV_HAVE_PAPER) and zxing-cpp where it is installed (ZEV_HAVE_ZXING), to decode
# the barcodes drawn; without them those checks are left out.
macro(zev_add_paper_checks libraries definitions)
  if(TARGET zev_paper)
    list(APPEND ${libraries} zev_paper)
    list(APPEND ${definitions} ZEV_HAVE_PAPER=1)
  endif()
  find_package(ZXing QUIET)
  if(ZXing_FOUND)
    list(APPEND ${libraries} ZXing::ZXing)
    list(APPEND ${definitions} ZEV_HAVE_ZXING=1)
  endif()
endmacro()
