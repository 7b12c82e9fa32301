# SPDX-FileCopyrightText: 2026 stayput maintainers
# SPDX-License-Identifier: MIT
# Warnings on for every target of ours, errors in CI builds.
option(STAYPUT_WERROR "Treat warnings as errors" OFF)

add_library(stayput_warnings INTERFACE)
target_compile_options(stayput_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
  $<$<BOOL:${STAYPUT_WERROR}>:-Werror>)
