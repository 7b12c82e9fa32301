#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 stayput maintainers
# SPDX-License-Identifier: MIT
# Remakes docs/window.png, the picture of the window at the top of
# README.md: the window test e2e_screenshot_test takes it on an Xvfb of its
# own under openbox (no display of yours needed), in BUILD_DIR, which it
# configures as the window tests' build when it has not been, and builds.
# Needs the test packages (scripts/deps.sh test).
# Usage: scripts/screenshot.sh [BUILD_DIR]   (default build/gui)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/gui}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTAYPUT_WITH_GUI=ON -DBUILD_TESTING=ON >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target e2e_screenshot_test
STAYPUT_SCREENSHOT="$PWD/docs/window.png" "$build/tests/e2e/e2e_screenshot_test" --gtest_brief=1
