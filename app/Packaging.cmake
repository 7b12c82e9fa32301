# SPDX-FileCopyrightText: 2026 stayput maintainers
# SPDX-License-Identifier: MIT
# `cpack` in the build folder makes two packages of what the install rules
# put in place:
# - DEB: the program for the whole system, Qt and the rest from Debian's own
#   packages (dpkg-shlibdeps finds them), checked by lintian;
# - TGZ: the portable folder, to unpack and run anywhere.
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_NAME stayput)
set(CPACK_PACKAGE_VERSION ${STAYPUT_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "stayput maintainers")
set(CPACK_PACKAGE_CONTACT "stayput maintainers <maintainers@users.noreply.c-seed-8b932587.example>")
set(CPACK_STRIP_FILES ON)
# Where the per-generator choices below find this build.
set(CPACK_STAYPUT_BUILD_DIR ${PROJECT_BINARY_DIR})
set(CPACK_STAYPUT_PROCESSOR ${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/PackagingPerGenerator.cmake)

set(STAYPUT_MAINTAINER "${CPACK_PACKAGE_CONTACT}" CACHE STRING "The Maintainer field of the .deb")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${STAYPUT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded by Qt at run time, so no linked library names it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# gdbus: the launcher shows on screen why it cannot start when started from a menu.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libglib2.0-bin")
# A synopsis, then the extended description (lines under 80 columns).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "window that opens where it was left
stayput shows one window with one check box and remembers, from one run to
the next, where the window stood on the screen and whether the box was
ticked. It keeps the values in Ini.ini beside the executable that runs;
installed for the whole system, it runs a copy of its own for each user, so
that every user keeps settings of their own.")
include(CPack)
