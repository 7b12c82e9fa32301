#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 stayput maintainers
# SPDX-License-Identifier: MIT
# The fast check before a commit: no root, no display, no network. It needs
# the packages of `scripts/deps.sh test` installed and nothing else; about a
# minute once its build folders are warm. It checks the format, that the
# commands the documents show still name what exists, the headless layers
# under AddressSanitizer and UndefinedBehaviorSanitizer with all their tests
# (each test executable run whole, in shards side by side),
# the forms layer's tests, which need Qt but no X server, and clang-tidy on
# the program's changed sources. scripts/test.sh is the whole run.
# Usage: scripts/check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

echo "== format" >&2
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

echo "== licence lines" >&2
reuse lint >/dev/null || reuse lint

echo "== documented commands" >&2
scripts/check-docs.sh

# Its own build folders, apart from those of scripts/test.sh, which runs as
# root and owns them.
echo "== headless layers under ASan and UBSan" >&2
cmake -S . -B build/check-asan -DCMAKE_BUILD_TYPE=Debug -DSTAYPUT_WITH_GUI=OFF -DSTAYPUT_SANITIZE=ON \
  -DSTAYPUT_FUZZ=OFF -DSTAYPUT_BENCHMARKS=OFF -DBUILD_TESTING=ON -DSTAYPUT_WERROR=ON >/dev/null
cmake --build build/check-asan -j"$jobs"
scripts/run-whole.sh build/check-asan headless

echo "== forms layer, no display" >&2
cmake -S . -B build/check-forms -DCMAKE_BUILD_TYPE=Debug -DSTAYPUT_WITH_GUI=ON -DSTAYPUT_SANITIZE=OFF \
  -DSTAYPUT_FUZZ=OFF -DSTAYPUT_BENCHMARKS=OFF -DBUILD_TESTING=ON -DSTAYPUT_WERROR=ON >/dev/null
cmake --build build/check-forms -j"$jobs" --target forms_test session_unit_test
scripts/run-whole.sh build/check-forms forms

# clang-tidy takes some 10 to 20 seconds a file: on the program's sources
# changed since main (or all of them with STAYPUT_TIDY_ALL=1).
echo "== clang-tidy" >&2
sources=(app/*.cpp ui/*.cpp settings/*.cpp platform/*/*.cpp)
if [ -z "${STAYPUT_TIDY_ALL:-}" ]; then
  base=$(git merge-base HEAD main 2>/dev/null || git merge-base HEAD origin/main 2>/dev/null || true)
  mapfile -t sources < <(git diff --name-only ${base:+"$base"} -- "${sources[@]}" | while read -r f; do
    [ -f "$f" ] && echo "$f"; done)
fi
if [ ${#sources[@]} -gt 0 ]; then
  run-clang-tidy -p build/check-forms -j "$jobs" -quiet "${sources[@]}"
fi
echo "check: all passed" >&2
