# SPDX-FileCopyrightText: 2026 stayput maintainers
# SPDX-License-Identifier: MIT
# `cpack -G TGZ` in the build folder makes the portable folder: the
# executable alone (the install component "portable"), to unpack and run
# anywhere. The Debian package is made by dpkg-buildpackage (debian/).
set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME stayput)
set(CPACK_PACKAGE_VERSION ${STAYPUT_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "stayput maintainers")
set(CPACK_PACKAGE_CONTACT "stayput maintainers <maintainers@users.noreply.c-seed-8b932587.example>")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};stayput;portable;/")
set(CPACK_PACKAGE_FILE_NAME "stayput-${CPACK_PACKAGE_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
include(CPack)
