#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 stayput maintainers
# SPDX-License-Identifier: MIT
# Builds everything and runs every test: the headless parts under ASan+UBSan,
# the program itself in a normal build under Xvfb, then the packages. Runs as
# root (it installs packages and adds test users). Usage: scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=$(nproc)

# One style for the whole tree (.clang-format); a file out of style fails the run.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
# Every file names its licence and copyright holders.
reuse lint >/dev/null || reuse lint

# Every option each build relies on is set here, so that a build folder
# configured earlier by hand cannot quietly drop tests from this run; and a
# ctest that finds no test fails.

# Headless layers with sanitizers (no Qt: its own leaks would drown ours).
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DSTAYPUT_WITH_GUI=OFF -DSTAYPUT_SANITIZE=ON \
  -DSTAYPUT_FUZZ=OFF -DSTAYPUT_BENCHMARKS=OFF -DBUILD_TESTING=ON -DSTAYPUT_WERROR=ON >/dev/null
cmake --build build/asan -j"$jobs"
scripts/run-whole.sh build/asan headless

# The fuzz targets need clang's libFuzzer: a short run here, a longer one in
# platform/store/README.md. The compiler is a cache setting, so that a build
# folder first configured with another one is made over for clang.
cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DSTAYPUT_WITH_GUI=OFF \
  -DSTAYPUT_SANITIZE=OFF -DSTAYPUT_FUZZ=ON -DSTAYPUT_BENCHMARKS=OFF -DBUILD_TESTING=ON -DSTAYPUT_WERROR=ON >/dev/null
cmake --build build/fuzz -j"$jobs" --target store_parser_fuzz store_edit_fuzz
ctest --test-dir build/fuzz --output-on-failure --no-tests=error -L fuzz

# The real program in a real X server, plus every benchmark program built.
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTAYPUT_WITH_GUI=ON -DSTAYPUT_SANITIZE=OFF \
  -DSTAYPUT_FUZZ=OFF -DSTAYPUT_BENCHMARKS=ON -DBUILD_TESTING=ON -DSTAYPUT_WERROR=ON >/dev/null
cmake --build build/release -j"$jobs"
# The commands the READMEs show, their test filters tried on these programs.
STAYPUT_DOCS_BUILD=build/release scripts/check-docs.sh
ctest --test-dir build/release --output-on-failure --no-tests=error -LE 'fuzz|headless|package'

# The packages: the source and binary packages built twice by
# dpkg-buildpackage from a clean copy of the tracked files (the second as
# nobody, elsewhere, later, with another umask, time zone and locale) and
# compared byte for byte; checked by lintian, blhc and appstreamcli;
# installed, used by test users, upgraded and purged; debian/tests run by
# autopkgtest, with --user and as root alone; a root build in a folder
# that nobody cannot enter stopped before it compiles. Alone, since it
# installs a package and adds users (root only, as apt-get is). piuparts,
# which downloads a Debian system, is left to be run on demand.
start=$(date +%s)
ctest --test-dir build/release --output-on-failure --no-tests=error -L package -LE piuparts
echo "package step: $(($(date +%s) - start)) s"
