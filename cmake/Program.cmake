# SPDX-FileCopyrightText: 2026 stayput maintainers
# SPDX-License-Identifier: MIT
# The program as the build makes it, from any folder: the shipped one
# (ui/, app/) and the test builds of it (tests/e2e/) alike, so that neither
# depends on the order in which the folders are added.

# The version the executable reports and the packages carry; a rebuilt
# package that must upgrade an installed one gets a higher one.
set(STAYPUT_PACKAGE_VERSION ${PROJECT_VERSION} CACHE STRING "Version of the package and the executable")

# stayput_add_ui(<target> [NO_LAYOUT]): TForm1 (ui/Unit1.cpp) and its layout
# built in as the Qt resource ":/forms/TForm1.ui"; NO_LAYOUT leaves the
# layout out.
function(stayput_add_ui target)
  cmake_parse_arguments(arg "NO_LAYOUT" "" "" ${ARGN})
  set(dir ${PROJECT_SOURCE_DIR}/ui)
  add_library(${target} STATIC ${dir}/Unit1.cpp)
  target_include_directories(${target} PUBLIC ${dir})
  target_link_libraries(${target} PUBLIC stayput_forms PRIVATE stayput_settings stayput_warnings stayput_hardening)
  if(NOT arg_NO_LAYOUT)
    set_source_files_properties(${dir}/Unit1.ui TARGET_DIRECTORY ${target} PROPERTIES QT_RESOURCE_ALIAS TForm1.ui)
    qt_add_resources(${target} ${target}_layout PREFIX /forms FILES ${dir}/Unit1.ui)
  endif()
endfunction()

# stayput_add_program(<target> <ui library>): the executable, its main
# block (app/main.cpp) over <ui library>, with the application icon built in
# as the resource ":/MAINICON.xpm". Our own libraries link statically, so the
# file runs wherever it is copied to and keeps its settings beside itself.
function(stayput_add_program target ui_library)
  set(dir ${PROJECT_SOURCE_DIR}/app)
  add_executable(${target} ${dir}/main.cpp ${dir}/Version.cpp)
  set_source_files_properties(${dir}/Version.cpp TARGET_DIRECTORY ${target}
    PROPERTIES COMPILE_DEFINITIONS STAYPUT_VERSION="${STAYPUT_PACKAGE_VERSION}")
  set_source_files_properties(${dir}/stayput.xpm TARGET_DIRECTORY ${target}
    PROPERTIES QT_RESOURCE_ALIAS MAINICON.xpm)
  target_link_libraries(${target} PRIVATE ${ui_library} stayput_forms stayput_warnings stayput_hardening)
  qt_add_resources(${target} ${target}_icon PREFIX / FILES ${dir}/stayput.xpm)
endfunction()
