#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 stayput maintainers
# SPDX-License-Identifier: MIT
# Builds stayput and starts it on the current display (DISPLAY must be set).
# Usage: scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake -S . -B build/app -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DSTAYPUT_BENCHMARKS=OFF >/dev/null
cmake --build build/app --target stayput -j"$(nproc)"
# This copy keeps its settings beside itself: build/app/app/Ini.ini.
echo "Settings: $PWD/build/app/app/Ini.ini" >&2
exec build/app/app/stayput
