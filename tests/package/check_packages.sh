#!/bin/sh
# SPDX-FileCopyrightText: 2026 stayput maintainers
# SPDX-License-Identifier: MIT
# Checks on what build_packages.sh made in WORK_DIR:
#   reproducible  the two builds gave the same bytes: each .deb, the source
#                 tarball and the .dsc (diffoscope shows what differs);
#   root-owned    every file in every .deb belongs to root, also in those
#                 built by nobody: the build needs no root (Rules-Requires-Root);
#   no-leftovers  the build folders left in the first tree reached neither the
#                 source package nor the binary one;
#   build-deps    on a system without the build dependencies, the build
#                 stops first and names every one of them;
#   closed-folder root's build of the source package in a folder that nobody,
#                 who runs its tests, cannot enter stops before it compiles
#                 anything, and says why; with nocheck it configures (exit
#                 77, skipped, for another user).
# Usage: check_packages.sh CHECK WORK_DIR
set -eu
check=$1
work=$(cd "$2" && pwd)
a=$work/a
b=$work/b-second-build-in-a-folder-whose-path-is-longer-than-the-first
version=$(dpkg-parsechangelog -l "$a/stayput/debian/changelog" -S Version)
failed=0

case $check in
    reproducible)
        for f in "$a"/*_"$version"*.deb "$a"/stayput_"$version".tar.xz "$a"/stayput_"$version".dsc; do
            name=${f##*/}
            if cmp -- "$f" "$b/$name"; then
                echo "same bytes: $name ($(sha256sum <"$f" | cut -c1-16))"
            else
                echo "differ: $name"
                diffoscope -- "$f" "$b/$name" || :
                failed=1
            fi
        done
        ;;
    root-owned)
        for f in "$a"/*.deb "$b"/*.deb; do
            others=$( { dpkg-deb --fsys-tarfile "$f"; } | tar -tvf - | awk '$2 != "root/root"')
            others=$others$( { dpkg-deb --ctrl-tarfile "$f"; } | tar -tvf - | awk '$2 != "root/root"')
            if [ -n "$others" ]; then
                echo "not root's in $f:" && echo "$others"
                failed=1
            else
                echo "root's alone: ${f##*/}, built by $(stat -c %U -- "$f")"
            fi
        done
        ;;
    no-leftovers)
        found=$(tar -tJf "$a/stayput_$version.tar.xz" | grep -E '^[^/]+/(build|obj-[^/]*)/' || :)
        for f in "$a"/*.deb; do
            found=$found$(dpkg-deb -c "$f" | grep -E 'leftover|/build/|/obj-' || :)
        done
        if [ -n "$found" ]; then
            echo "left from an earlier build:" && echo "$found"
            failed=1
        else
            echo "no build folder in stayput_$version.tar.xz nor in the .deb files"
        fi
        ;;
    build-deps)
        empty=$work/no-packages
        mkdir -p "$empty"
        : >"$empty/status"
        control=$a/stayput/debian/control
        if out=$(cd "$a/stayput" && dpkg-checkbuilddeps --admindir="$empty" 2>&1); then
            echo "dpkg-checkbuilddeps found every build dependency on a system without packages"
            failed=1
        fi
        echo "$out"
        # shellcheck disable=SC2013 # one name a word
        for name in $(sed -n '/^Build-Depends:/,/^[A-Z]/{/^ /p}' "$control" | sed 's/^ *\([a-z0-9.+-]*\).*/\1/'); do
            case " $out " in
                *" $name "* | *" $name:"*) ;;
                *) echo "not named: $name" && failed=1 ;;
            esac
        done
        ;;
    closed-folder)
        [ "$(id -u)" -eq 0 ] || { echo "only root's build runs its tests as nobody" && exit 77; }
        closed=$work/closed
        rm -rf -- "$closed"
        mkdir -m 0700 -- "$closed"
        dpkg-source --no-check -x "$a/stayput_$version.dsc" "$closed/stayput" >/dev/null
        start=$(date +%s)
        if (cd "$closed/stayput" && dpkg-buildpackage -us -uc) >"$closed/build.log" 2>&1; then
            echo "the build in $closed succeeded" && failed=1
        fi
        echo "stopped after $(($(date +%s) - start)) s:"
        grep -F "debian/rules: nobody cannot enter $closed/stayput to run the tests" "$closed/build.log" ||
            { tail -n 20 -- "$closed/build.log" && failed=1; }
        compiled=$(find "$closed/stayput" -name '*.o' | head -n 5)
        [ -z "$compiled" ] || { echo "compiled first:" && echo "$compiled" && failed=1; }
        # Without the tests nobody needs to enter it: the configure goes on.
        if (cd "$closed/stayput" && DEB_BUILD_OPTIONS=nocheck debian/rules override_dh_auto_configure) \
            >"$closed/nocheck.log" 2>&1; then
            echo "with nocheck: configured"
        else
            echo "with nocheck, the configure stopped too:" && tail -n 20 -- "$closed/nocheck.log" && failed=1
        fi
        [ "$failed" -ne 0 ] || rm -rf -- "$closed"
        ;;
    *) echo "usage: $0 reproducible|root-owned|no-leftovers|build-deps|closed-folder WORK_DIR" >&2 && exit 2 ;;
esac
exit "$failed"
