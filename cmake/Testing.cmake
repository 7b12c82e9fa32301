# SPDX-FileCopyrightText: 2026 stayput maintainers
# SPDX-License-Identifier: MIT
# The tests' one way into the build: every GoogleTest executable is made by
# stayput_add_test(), so each gets gtest, our warnings, CTest registration and
# one of the labels below in the same way.

# What each label selects (scripts/test.sh and scripts/check.sh pick by them):
#   headless  standard library and POSIX only: any build, under sanitizers too
#   forms     needs Qt but no X server
#   gui       starts its own X server and window manager
#   package   builds, installs and purges the packages; root, run alone
#   piuparts  also package: piuparts in a fresh Debian chroot, which it
#             downloads; on demand (`ctest -L piuparts`), not in CI
#   fuzz      a short libFuzzer run (fuzz/, clang only)
set(STAYPUT_TEST_LABELS headless forms gui package piuparts fuzz)

# stayput_add_test(<target> LABEL <label> SOURCES <file>... [LIBRARIES <lib>...]
#                  [TIMEOUT <seconds>] [NO_PRETTY_VALUES] [AS <test name>])
# Builds <target> from SOURCES with gtest's main, LIBRARIES and the warnings,
# and registers each of its tests with CTest (found by running it after the
# build) under LABEL and TIMEOUT. NO_PRETTY_VALUES names parameterized cases
# by their index instead of their printed value. AS registers the executable
# as one CTest test of that name instead: its steps depend on each other.
function(stayput_add_test target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_PRETTY_VALUES" "LABEL;TIMEOUT;AS" "SOURCES;LIBRARIES")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES OR NOT arg_LABEL IN_LIST STAYPUT_TEST_LABELS)
    message(FATAL_ERROR "stayput_add_test(${target}): needs SOURCES and a LABEL out of "
                        "${STAYPUT_TEST_LABELS}; not understood: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} GTest::gtest_main stayput_warnings)

  set(properties LABELS ${arg_LABEL})
  if(arg_TIMEOUT)
    list(APPEND properties TIMEOUT ${arg_TIMEOUT})
  endif()
  if(arg_AS)
    add_test(NAME ${arg_AS} COMMAND ${target})
    set_tests_properties(${arg_AS} PROPERTIES ${properties})
    return()
  endif()
  set(naming)
  if(arg_NO_PRETTY_VALUES)
    set(naming NO_PRETTY_VALUES)
  endif()
  gtest_discover_tests(${target} ${naming} PROPERTIES ${properties})
endfunction()
