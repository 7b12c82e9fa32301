#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 stayput maintainers
# SPDX-License-Identifier: MIT
# Checks that the commands the READMEs and HACKING.md show still name what
# exists: every command in a ```sh block, and every inline `...` that starts
# with a command. Without building or running anything it checks that
#   - each file of the tree a command names exists, and each script in
#     scripts/ parses (bash -n) and knows the first argument it is given;
#   - each -DNAME is an option or cache variable of the project;
#   - each --target names a target, each `build/<folder>/<path>/<name>` is the
#     output of target <name> declared in <path>/CMakeLists.txt, and each
#     fuzz corpus folder is the one the fuzz targets are given;
#   - each `ctest -L <label>` names a label of cmake/Testing.cmake, and each
#     `cpack -G` a generator of app/Packaging.cmake.
# With a build folder in STAYPUT_DOCS_BUILD (test.sh passes build/release),
# each test program shown with --gtest_filter must also list at least one
# test for that filter. It cannot tell whether a command that needs root, the
# network or a display would succeed.
# Usage: scripts/check-docs.sh [file.md...]
set -euo pipefail
cd "$(dirname "$0")/.."
docs=("$@")
[ ${#docs[@]} -gt 0 ] || docs=(README.md HACKING.md tests/e2e/README.md platform/store/README.md)
failures=0
fail() {
  echo "$doc: \`$command\`: $*" >&2
  failures=$((failures + 1))
}

cmake_files() { git ls-files '*CMakeLists.txt' '*.cmake'; }
declared_target() {  # a target of that name is declared somewhere in the tree
  cmake_files | xargs grep -qE "(add_executable|add_library|add_custom_target|stayput_add_test|stayput_add_program|stayput_add_ui|stayput_fuzz_target)\(\s*$1(\s|\))"
}
declared_variable() {
  case "$1" in CMAKE_BUILD_TYPE | CMAKE_CXX_COMPILER | CMAKE_INSTALL_PREFIX) return 0 ;; esac
  cmake_files | xargs grep -qE "(option\(\s*$1\s|set\(\s*$1\s.*CACHE)"
}

# The commands of one document, one a line: the lines of ```sh blocks
# (continuations joined, comments dropped), then the inline spans outside
# them that start with a command word.
commands_of() {
  awk '
    /^ *```sh/ { fence = 1; next }
    /^ *```/ { fence = 0; next }
    fence { line = $0; sub(/^ +/, "", line); sub(/[ \t]+#.*$/, "", line)
            if (sub(/\\$/, "", line)) { held = held line; next }
            print held line; held = ""; next }
    { text = text " " $0 }
    END {
      while (match(text, /`[^`]+`/)) {
        span = substr(text, RSTART + 1, RLENGTH - 2); text = substr(text, RSTART + RLENGTH)
        gsub(/ +/, " ", span)
        if (span ~ /^(cmake|ctest|cpack|cd build) / || span ~ /^scripts\/[a-z-]+\.sh/ ||
            span ~ /^[A-Z0-9_]+=[^ ]+ build\// || span ~ /^build\/[^ ]+ [^ ]/) print span
      }
    }' "$1"
}

check_command() {
  local -a words
  read -r -a words <<<"$command"
  local exe="" i w rest folder name
  local -a env=()
  for ((i = 0; i < ${#words[@]}; i++)); do
    w=${words[i]}
    w=${w%[;,.)]} w=${w//\'/} w=${w//\"/}
    case "$w" in
      [A-Z]*=*) [ "$i" -eq 0 ] && env+=("$w") ;;
      scripts/*.sh)
        if [ ! -x "$w" ]; then fail "$w is not an executable script"; continue; fi
        bash -n "$w" || fail "$w does not parse"
        local arg=${words[i + 1]:-}
        if [[ "$arg" =~ ^[a-z]+$ ]] && grep -q 'case "${1' "$w" && ! grep -qE "^\s*$arg\)" "$w"; then
          fail "$w does not take '$arg'"
        fi
        ;;
      -D*=*)
        name=${w#-D} name=${name%%=*}
        declared_variable "$name" || fail "-D$name is no option or cache variable of the project" ;;
      --target)
        while [ $((i + 1)) -lt ${#words[@]} ] && [[ ${words[i + 1]} != -* ]] && [[ ${words[i + 1]} != "&&" ]]; do
          i=$((i + 1))
          declared_target "${words[i]}" || fail "no target ${words[i]}"
        done ;;
      -L)
        local label=${words[i + 1]:-}
        grep -qE "^set\(STAYPUT_TEST_LABELS .*\b$label\b" cmake/Testing.cmake || fail "no test label $label" ;;
      -G)
        [ "${words[0]}" = cpack ] || [ "${words[1]:-}" = build ] || continue
        grep -qE "^set\(CPACK_GENERATOR .*\b${words[i + 1]}\b" app/Packaging.cmake ||
          fail "cpack makes no ${words[i + 1]}" ;;
      build/*/*)
        rest=${w#build/*/}
        if [[ "$rest" == *_corpus ]]; then
          name=${rest##*/} name=${name%_corpus}
          { declared_target "$name" && grep -q '${name}_corpus' fuzz/CMakeLists.txt; } ||
            fail "$rest is no fuzz target's corpus folder"
          continue
        fi
        [ "$i" -eq 0 ] || [[ ${words[i - 1]} == *=* && $i -eq 1 ]] || continue  # a path, not a program
        folder=${rest%/*} name=${rest##*/}
        grep -qE "(add_executable|stayput_add_test|stayput_add_program|stayput_fuzz_target)\(\s*$name(\s|\))" \
          "$folder/CMakeLists.txt" 2>/dev/null || fail "no program $name is built in $folder/"
        exe=$rest ;;
      --gtest_filter=*)
        if [ -n "${STAYPUT_DOCS_BUILD:-}" ] && [ -n "$exe" ] && [ -x "$STAYPUT_DOCS_BUILD/$exe" ]; then
          # grep reads the whole list: with -q it would stop at the first
          # match, and the program's SIGPIPE then fail the pipeline.
          env "${env[@]}" "$STAYPUT_DOCS_BUILD/$exe" --gtest_list_tests "$w" | grep '^  ' >/dev/null ||
            fail "$w selects no test of $exe"
        fi ;;
      fuzz/* | app/* | tests/* | platform/* | bench/* | cmake/* | settings/* | ui/*)
        [ -e "$w" ] || fail "$w does not exist" ;;
    esac
  done
}

for doc in "${docs[@]}"; do
  [ -f "$doc" ] || { echo "$doc: missing" >&2; failures=$((failures + 1)); continue; }
  while IFS= read -r command; do
    [ -n "$command" ] && check_command
  done < <(commands_of "$doc")
done
[ "$failures" -eq 0 ] || { echo "check-docs: $failures command(s) name what does not exist" >&2; exit 1; }
