#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 stayput maintainers
# SPDX-License-Identifier: MIT
# Runs the tests of one CTest label in one build folder, each test
# executable whole, cut into shards by GoogleTest itself
# (GTEST_TOTAL_SHARDS), 4 x nproc processes at a time. The tests mostly wait
# (for locks, children, bounds), so more processes than cores shorten the
# run; the executable that has the most tests starts first. CTest's one
# entry per case starts an AddressSanitizer process for each of some 580
# cases, and that start-up, not the tests, is most of the time: about 70 s
# on 2 cores, however many run at once, against some 30 this way. A failing
# shard prints its output and the command that runs it again.
# Usage: scripts/run-whole.sh BUILD_DIR LABEL
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR LABEL" >&2; exit 2; }
dir=$1 label=$2
parts=$((4 * $(nproc)))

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

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
ctest --test-dir "$dir" --show-only=json-v1 -L "$label" |
  jq -r '.tests[] | [.command[0], (.properties[] | select(.name == "WORKING_DIRECTORY").value)] | @tsv' |
  sort | uniq -c | sort -rn | sed -E 's/^ *[0-9]+ //' >"$logs/list"
if [ ! -s "$logs/list" ]; then
  echo "no tests labelled $label in $dir" >&2
  exit 1
fi
# Three lines a shard: the executable, its folder, the shard's index.
while IFS=$'\t' read -r exe folder; do
  for ((i = 0; i < parts; i++)); do printf '%s\n%s\n%s\n' "$exe" "$folder" "$i"; done
done <"$logs/list" |
  SHARD_LOGS=$logs GTEST_TOTAL_SHARDS=$parts xargs -d '\n' -n 3 -P "$parts" bash -c 'run_shard "$@"' shard
echo "$label tests passed in $dir: $(wc -l <"$logs/list") executable(s), each whole in $parts shards"
