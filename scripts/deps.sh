#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 stayput maintainers
# SPDX-License-Identifier: MIT
# Installs the Debian packages that a step needs, only those still missing.
# Usage: scripts/deps.sh build|test
set -euo pipefail

build_packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libsm-dev libice-dev libx11-dev libx11-xcb-dev libxcb1-dev fonts-dejavu-core
  librsvg2-bin dpkg-dev file
)
test_packages=(
  "${build_packages[@]}"
  clang clang-format clang-tidy libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev acl
  xvfb xauth openbox xfwm4 icewm fluxbox tint2 lxpanel xfce4-panel
  # The desktops' own managers (GNOME, KDE Plasma, MATE, Cinnamon, i3) and
  # XWayland for the Wayland sessions; marco and muffin abort without their
  # desktops' settings schemas, KWin draws no frame without its style.
  mutter kwin-x11 kwin-wayland kwin-style-breeze marco mate-settings-daemon-common
  muffin cinnamon-settings-daemon i3-wm xwayland
  xdotool wmctrl x11-utils x11-xserver-utils
  # xsm, a real session manager that starts headless, for the log-out test;
  # xfce4-session for the restored session's window states, with xterm
  # beside the program as a client that any restore brings back.
  x11-session-utils xfce4-session xterm
  libxfixes-dev dbus-daemon xserver-xorg-core xserver-xorg-video-dummy
  libatspi2.0-dev at-spi2-core
  lintian appstream desktop-file-utils shellcheck
  # The Debian packages: built by dpkg-buildpackage over debhelper (and the
  # build dependencies in debian/control, all above), their build log checked
  # by blhc, two builds compared by diffoscope, debian/tests run by autopkgtest.
  build-essential debhelper pkgconf blhc diffoscope-minimal autopkgtest
  # Every file's licence and copyright lines (`reuse lint`); the list of
  # test programs that scripts/run-whole.sh reads from ctest's JSON.
  reuse jq
  # USB-stick file systems over FUSE for the store's tests (loop images), and
  # bindfs, which mounts one folder twice as two machines share one.
  exfat-fuse exfatprogs dosfstools fusefat ntfs-3g bindfs
  # The launcher test: gdbus, as a desktop has it, and GDBus for its notification service.
  libglib2.0-bin libglib2.0-dev
)

case "${1:-}" in
  build) wanted=("${build_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  *) echo "usage: $0 build|test" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "Installing: ${missing[*]}" >&2
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
