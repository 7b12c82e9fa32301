# `cpack -G DEB` in the build folder: a .deb of what `cmake --install` puts
# in place. Qt itself comes from Debian's own packages.
set(CPACK_PACKAGE_NAME stayput)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "stayput developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A window that opens where it was left")
set(CPACK_PACKAGE_DESCRIPTION
    "stayput shows one window with one check box and remembers, from one run to the next, where the window stood and whether the box was ticked, in Ini.ini beside its executable.")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "stayput developers <stayput@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6widgets6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6core6 (>= 6.4), qt6-qpa-plugins (>= 6.4), libxcb1, libsm6, libice6")
set(CPACK_STRIP_FILES ON)
include(CPack)
