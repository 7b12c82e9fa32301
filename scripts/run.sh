#!/usr/bin/env bash
# Builds stayput and starts it. Usage: scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DSTAYPUT_BENCHMARKS=OFF >/dev/null
cmake --build build/release --target stayput -j"$(nproc)"
exec build/release/app/stayput
