#!/bin/sh
# SPDX-FileCopyrightText: 2026 stayput maintainers
# SPDX-License-Identifier: MIT
# Builds the packages as Debian builds them and people get them:
#   a/        `dpkg-buildpackage -us -uc` (source and binary) in a clean copy
#             of the tracked files, with a build folder of an earlier build
#             left in it, which must reach neither package; run by whoever
#             runs this (root in CI), with the headless tests;
#   b.../     the same again in a folder whose path is longer, later, as
#             nobody when root runs this (Rules-Requires-Root: no), with
#             another umask, time zone and locale and without the tests:
#             its packages must be byte for byte those of a/;
#             then, in the same tree, a build of a higher version
#             (UPGRADE_VERSION) for the upgrade test;
#   portable/ the portable folder, `cpack -G TGZ` of the build BUILD_DIR.
# Each build's output goes to build.log beside it; on failure its end is shown.
# Usage: build_packages.sh SOURCE_DIR BUILD_DIR WORK_DIR UPGRADE_VERSION
set -eu
src=$1 build=$2 work=$3 upgrade=$4
a=$work/a
b=$work/b-second-build-in-a-folder-whose-path-is-longer-than-the-first
rm -rf -- "$a" "$b" "$work/portable"
mkdir -p -- "$a/stayput" "$b/stayput" "$work/portable"
jobs=$(nproc)

# The tracked files as they stand: what a fresh clone holds, with any edit
# not yet committed, and nothing that git does not track.
copy_source() {
    # shellcheck disable=SC2016 # the inner shell expands it
    git -C "$src" ls-files -z | (cd "$src" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
        tar -C "$src" --null -T - -cf - | tar -C "$1" -xf -
}

# Runs a build, its output into build.log in the folder above the tree.
logged() {
    log=$1
    shift
    if ! "$@" >"$log" 2>&1; then
        tail -n 60 -- "$log"
        echo "failed: $* (whole log: $log)" >&2
        exit 1
    fi
}

start=$(date +%s)
copy_source "$a/stayput"
# Left from an earlier build: a developer's build folder and dh's own.
mkdir -p "$a/stayput/build/release" "$a/stayput/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)"
echo "left from an earlier build" >"$a/stayput/build/release/leftover"
echo "left from an earlier build" >"$a/stayput/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)/leftover"
(
    cd "$a/stayput"
    umask 022
    logged ../build.log env TZ=UTC0 LC_ALL=C.UTF-8 LANG=C.UTF-8 DEB_BUILD_OPTIONS="parallel=$jobs" \
        dpkg-buildpackage -us -uc
)
echo "first build: $(($(date +%s) - start)) s"

start=$(date +%s)
copy_source "$b/stayput"
as_user=
if [ "$(id -u)" -eq 0 ]; then
    chown -R nobody:nogroup "$b"
    as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
fi
(
    cd "$b/stayput"
    umask 002
    # shellcheck disable=SC2086 # the command, or nothing
    logged ../build.log $as_user env HOME="$b" TZ=KIT-14 LC_ALL=C LANG=C LANGUAGE=de DEB_BUILD_OPTIONS="nocheck parallel=$jobs" \
        dpkg-buildpackage -us -uc
)
echo "second build: $(($(date +%s) - start)) s"

# The upgrade: a higher version in the second tree, built on what that
# build left (-nc), so that only the version's own source compiles again.
start=$(date +%s)
(
    cd "$b/stayput"
    {
        printf 'stayput (%s) unstable; urgency=medium\n\n' "$upgrade"
        printf '  * A rebuild with a higher version, for the upgrade test.\n\n'
        printf ' -- %s  %s\n\n' "$(dpkg-parsechangelog -S Maintainer)" "$(dpkg-parsechangelog -S Date)"
        cat debian/changelog
    } >debian/changelog.new
    mv debian/changelog.new debian/changelog
    [ -z "$as_user" ] || chown nobody:nogroup debian/changelog
    rm -f debian/debhelper-build-stamp
    # shellcheck disable=SC2086
    logged ../build-upgrade.log $as_user env HOME="$b" DEB_BUILD_OPTIONS="nocheck parallel=$jobs" \
        dpkg-buildpackage -us -uc -b -nc
)
echo "upgrade build: $(($(date +%s) - start)) s"

cpack -G TGZ --config "$build/CPackConfig.cmake" -B "$work/portable" >/dev/null
