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
#                 stops first and names every one of them.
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
    *) echo "usage: $0 reproducible|root-owned|no-leftovers|build-deps WORK_DIR" >&2 && exit 2 ;;
esac
exit "$failed"
