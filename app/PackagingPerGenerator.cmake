# SPDX-FileCopyrightText: 2026 stayput maintainers
# SPDX-License-Identifier: MIT
# Read by cpack once per generator: the portable archive is the executable
# alone (the install component "portable"); the .deb is everything else.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_STAYPUT_BUILD_DIR};stayput;portable;/")
  set(CPACK_PACKAGE_FILE_NAME "stayput-${CPACK_PACKAGE_VERSION}-linux-${CPACK_STAYPUT_PROCESSOR}")
endif()
