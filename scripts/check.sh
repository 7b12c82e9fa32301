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

# Runs the tests of CTest label $2 in build folder $1: each test executable
# whole, cut into `parts` shards by GoogleTest itself (GTEST_TOTAL_SHARDS),
# `parts` processes at a time. The tests mostly wait (for locks, children,
# bounds), so more processes than cores shorten the run; the executable that
# has the most tests starts first. CTest's one entry per case, which CI runs,
# would start an AddressSanitizer process for each of some 540 cases: about
# 150 s here against some 30. A failing shard prints its output and what to
# run again.
parts=$((4 * jobs))
# One shard: executable $1 in folder $2, shard $3 of GTEST_TOTAL_SHARDS.
run_shard() {
  local log
  log="$SHARD_LOGS/$(basename "$1").$3"
  cd "$2" || return 1
  if ! GTEST_SHARD_INDEX=$3 timeout 600 "$1" --gtest_brief=1 >"$log" 2>&1; then
    cat "$log" >&2
    echo "FAILED: (cd $2 && GTEST_TOTAL_SHARDS=$GTEST_TOTAL_SHARDS GTEST_SHARD_INDEX=$3 $1)" >&2
    return 1
  fi
}
export -f run_shard
run_tests() {
  local dir=$1 label=$2 exe folder i logs status=0
  logs=$(mktemp -d)
  ctest --test-dir "$dir" --show-only=json-v1 -L "$label" |
    jq -r '.tests[] | [.command[0], (.properties[] | select(.name == "WORKING_DIRECTORY").value)] | @tsv' |
    sort | uniq -c | sort -rn | sed -E 's/^ *[0-9]+ //' >"$logs/list"
  if [ ! -s "$logs/list" ]; then
    echo "no tests labelled $label in $dir" >&2
    return 1
  fi
  # Three lines a shard: the executable, its folder, the shard's index.
  while IFS=$'\t' read -r exe folder; do
    for ((i = 0; i < parts; i++)); do printf '%s\n%s\n%s\n' "$exe" "$folder" "$i"; done
  done <"$logs/list" |
    SHARD_LOGS=$logs GTEST_TOTAL_SHARDS=$parts xargs -d '\n' -n 3 -P "$parts" bash -c 'run_shard "$@"' shard ||
    status=1
  rm -rf "$logs"
  return "$status"
}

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
run_tests build/check-asan headless

echo "== forms layer, no display" >&2
cmake -S . -B build/check-forms -DCMAKE_BUILD_TYPE=Debug -DSTAYPUT_WITH_GUI=ON -DSTAYPUT_SANITIZE=OFF \
  -DSTAYPUT_FUZZ=OFF -DSTAYPUT_BENCHMARKS=OFF -DBUILD_TESTING=ON -DSTAYPUT_WERROR=ON >/dev/null
cmake --build build/check-forms -j"$jobs" --target forms_test
run_tests build/check-forms forms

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
