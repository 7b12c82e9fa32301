#!/usr/bin/env bash
# Builds everything and runs every test: the headless parts under ASan+UBSan,
# the program itself in a normal build under Xvfb. Usage: scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=$(nproc)

# Headless layers with sanitizers (no Qt: its own leaks would drown ours).
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DSTAYPUT_SANITIZE=ON -DSTAYPUT_WITH_GUI=OFF \
  -DSTAYPUT_BENCHMARKS=OFF -DSTAYPUT_WERROR=ON >/dev/null
cmake --build build/asan -j"$jobs"
ctest --test-dir build/asan --output-on-failure -j"$jobs"

# The fuzz target needs clang's libFuzzer: a short run here, a longer one in the README.
CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Debug -DSTAYPUT_FUZZ=ON -DSTAYPUT_WITH_GUI=OFF \
  -DSTAYPUT_BENCHMARKS=OFF -DBUILD_TESTING=ON -DSTAYPUT_WERROR=ON >/dev/null
cmake --build build/fuzz -j"$jobs" --target store_parser_fuzz
ctest --test-dir build/fuzz --output-on-failure -L fuzz

# The real program in a real X server, plus every benchmark program built.
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DSTAYPUT_BENCHMARKS=ON -DSTAYPUT_WERROR=ON >/dev/null
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure -LE 'fuzz|headless'
