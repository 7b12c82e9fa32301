# SPDX-FileCopyrightText: 2026 stayput maintainers
# SPDX-License-Identifier: MIT
# The program's own code is hardened as Debian builds its packages
# (dpkg-buildflags): every library and executable that ships links
# stayput_hardening. A fortified libc needs the optimiser, so debug builds go
# without it. Test code does without: fortify makes every ignored result of
# chown() and the like a warning.
add_library(stayput_hardening INTERFACE)
target_compile_options(stayput_hardening INTERFACE
  -fstack-protector-strong $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
target_link_options(stayput_hardening INTERFACE LINKER:-z,relro LINKER:-z,now)
