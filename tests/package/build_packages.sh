#!/bin/sh
# SPDX-FileCopyrightText: 2026 stayput maintainers
# SPDX-License-Identifier: MIT
# Builds the program as a distributor would (tests off) and packs it twice:
# as the release it is (the .deb and the portable archive), and again as a
# higher version, for the upgrade test.
# Usage: build_packages.sh SOURCE_DIR WORK_DIR VERSION UPGRADE_VERSION
set -eu
src=$1 work=$2 version=$3 upgrade=$4
tree=$work/tree
rm -rf -- "$work/old" "$work/new"
mkdir -p -- "$work/old" "$work/new"
# -O2 without debug information: the package is stripped anyway.
cmake -S "$src" -B "$tree" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DSTAYPUT_WITH_GUI=ON -DSTAYPUT_SANITIZE=OFF \
  -DSTAYPUT_FUZZ=OFF -DSTAYPUT_BENCHMARKS=OFF -DBUILD_TESTING=OFF -DSTAYPUT_WERROR=ON \
  "-DSTAYPUT_PACKAGE_VERSION=$version" >/dev/null
cmake --build "$tree" -j"$(nproc)"
cpack --config "$tree/CPackConfig.cmake" -B "$work/old" >/dev/null
# Only the version's own source file is built again.
cmake "$tree" "-DSTAYPUT_PACKAGE_VERSION=$upgrade" >/dev/null
cmake --build "$tree" -j"$(nproc)"
cpack --config "$tree/CPackConfig.cmake" -G DEB -B "$work/new" >/dev/null
