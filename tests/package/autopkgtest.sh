#!/bin/sh
# SPDX-FileCopyrightText: 2026 stayput maintainers
# SPDX-License-Identifier: MIT
# Runs debian/tests on this machine as Debian's CI runs them: autopkgtest
# installs the built package with what the tests depend on (the null
# runner: no virtual machine or container), and runs them, twice: with
# nobody as the ordinary user (--user), and as root alone, as the chroot
# and schroot runners and a null runner without --user do. Each run's
# output goes to OUTPUT_DIR/<run>; the package is purged after each, also
# on failure.
# Usage: autopkgtest.sh CHANGES OUTPUT_DIR MADE_LIST
set -eu
changes=$1 out=$2 made=$3
if dpkg-query -W -f='${db:Status-Status}' stayput 2>/dev/null | grep -qx installed; then
    echo "stayput is already installed on this machine" >&2
    exit 1
fi
# The user that window-place adds for itself when the runner gives none.
if getent passwd stayput-autopkgtest >/dev/null; then
    echo "a user stayput-autopkgtest exists already on this machine" >&2
    exit 1
fi
echo "user stayput-autopkgtest" >>"$made"
rm -rf -- "$out"
mkdir -p -- "$out"
failed=0
for run in user root; do
    echo "package stayput" >>"$made"
    user=
    [ "$run" = root ] || user=--user=nobody
    start=$(date +%s)
    status=0
    # shellcheck disable=SC2086 # the option, or nothing
    autopkgtest $user --output-dir="$out/$run" "$changes" -- null >"$out/$run.log" 2>&1 || status=$?
    echo "autopkgtest ${user:-as root}: $(($(date +%s) - start)) s, exit $status"
    sed -n '/^@\+ summary$/,$p' "$out/$run.log"
    [ "$status" -eq 0 ] || { tail -n 80 -- "$out/$run.log" && failed=1; }
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q stayput >/dev/null
done
exit "$failed"
