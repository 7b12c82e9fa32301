#!/bin/sh
# SPDX-FileCopyrightText: 2026 stayput maintainers
# SPDX-License-Identifier: MIT
# Takes away what the package test put on the machine and could not take
# away itself (it was killed): the users and the package it wrote down.
# Usage: cleanup.sh MADE_LIST
set -eu
list=$1
[ -f "$list" ] || exit 0
while IFS=' ' read -r kind name; do
    case $kind in
        user) if getent passwd "$name" >/dev/null; then userdel --remove "$name"; fi ;;
        package)
            if dpkg-query -W -f='${db:Status-Status}' "$name" 2>/dev/null | grep -qx installed; then
                DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "$name" >/dev/null
            fi
            ;;
    esac
done <"$list"
rm -f -- "$list"
