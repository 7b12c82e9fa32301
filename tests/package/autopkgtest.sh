#!/bin/sh
# SPDX-FileCopyrightText: 2026 stayput maintainers
# SPDX-License-Identifier: MIT
# Runs debian/tests on this machine as Debian's CI runs them: autopkgtest
# installs the built package with what the tests depend on (the null
# runner: no virtual machine or container), and runs them as nobody, an
# ordinary user. The package is purged afterwards, also on failure.
# Usage: autopkgtest.sh CHANGES OUTPUT_DIR MADE_LIST
set -eu
changes=$1 out=$2 made=$3
if dpkg-query -W -f='${db:Status-Status}' stayput 2>/dev/null | grep -qx installed; then
    echo "stayput is already installed on this machine" >&2
    exit 1
fi
echo "package stayput" >>"$made"
rm -rf -- "$out"
status=0
autopkgtest --user=nobody --output-dir="$out" "$changes" -- null >"$out.log" 2>&1 || status=$?
sed -n '/^@@@@@@* summary/,$p' "$out.log"
[ "$status" -eq 0 ] || tail -n 80 -- "$out.log"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q stayput >/dev/null
exit "$status"
