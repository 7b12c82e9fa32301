#!/bin/sh
# SPDX-FileCopyrightText: 2026 stayput maintainers
# SPDX-License-Identifier: MIT
# Starts stayput for the user who runs it.
#
# stayput keeps its settings (Ini.ini) beside its own executable, and finds
# that folder from the executable the kernel runs, so neither a symbolic link
# nor a working folder can redirect them. The installed executable lies in a
# folder only root may change; this launcher keeps a copy of it in a folder
# of the user's own, ${XDG_DATA_HOME:-$HOME/.local/share}/stayput, and runs
# that copy. The copy is replaced whenever it differs from the installed one,
# as after an upgrade; the settings beside it stay.
set -eu

# Says why stayput cannot start, on standard error, and ends with 1. Started
# from a desktop's menu nobody reads standard error: with no terminal on it
# and a display to show things on, $2 (or a general line) also goes on
# screen through the desktop's notifications. Only fixed text of this script
# goes on screen: nothing from the environment goes into a command there.
fail() {
    printf 'stayput: %s\n' "$1" >&2
    if [ ! -t 2 ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
        notify "${2:-stayput could not start. Start it from a terminal to see why.}"
    fi
    exit 1
}

# Shows "stayput cannot start" and $1 through the desktop's notification
# service (org.freedesktop.Notifications) with gdbus, where it is installed;
# best effort, and never a long wait. $1 holds no single quote and no
# backslash: it goes into GVariant text as it is.
notify() {
    command -v gdbus >/dev/null 2>&1 || return 0
    # A desktop session names its bus; without one gdbus would launch a bus
    # of its own for nothing.
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ] || return 0
    timeout 10 gdbus call --session --timeout 5 --dest org.freedesktop.Notifications \
        --object-path /org/freedesktop/Notifications --method org.freedesktop.Notifications.Notify -- \
        stayput 0 stayput "'stayput cannot start'" "'$1'" '[]' "{'urgency': <byte 2>}" -1 >/dev/null 2>&1 || :
}

# The canonical form of a path whose last parts need not exist yet; kept
# whole even when it ends in a newline.
canonical() {
    resolved=$(readlink -m -- "$1" && printf x) || fail "cannot resolve $1"
    resolved=${resolved%x}
    printf '%s' "${resolved%?}"
}

self=$(canonical "$0")
installed=$(canonical "${self%/*}/../lib/stayput/stayput")
{ [ -f "$installed" ] && [ -x "$installed" ]; } || fail "the program is missing: $installed"

# Where the user's data lives (XDG Base Directory): a relative
# XDG_DATA_HOME is invalid and ignored.
data_home=${XDG_DATA_HOME:-}
case $data_home in
    /*) ;;
    '') data_home= ;;
    *)
        printf 'stayput: XDG_DATA_HOME is not an absolute path; ignoring it\n' >&2
        data_home=
        ;;
esac
if [ -z "$data_home" ]; then
    case ${HOME:-} in
        /*) data_home=$HOME/.local/share ;;
        *) fail "HOME is not set to an absolute path" ;;
    esac
fi
folder=$data_home/stayput

# Never under /usr, and never the installed program's own folder, whoever
# runs it and whatever the environment says.
target=$(canonical "$folder")
case $target/ in
    /usr/* | "${installed%/*}"/*) fail "will not keep its copy in $folder" ;;
esac

mkdir -p -- "$data_home"
[ -d "$folder" ] || mkdir -m 700 -- "$folder" || [ -d "$folder" ] || fail "cannot create $folder"
# The copy runs from here: nobody else may be able to change what runs.
[ -O "$folder" ] || fail "$folder belongs to another user"
[ -z "$(find "$folder" -maxdepth 0 -perm /022)" ] || fail "$folder is writable by other users"

copy=$folder/stayput
if ! cmp -s -- "$installed" "$copy"; then
    # Made beside the copy (never in a shared temporary folder) and renamed
    # over it in one step: a running copy keeps its file, and a copy that
    # is seen is always whole.
    tmp=$(mktemp -- "$folder/.stayput.XXXXXX") || fail "cannot write in $folder"
    trap 'rm -f -- "$tmp"' EXIT
    trap 'exit 1' HUP INT TERM
    cat -- "$installed" >"$tmp" || fail "cannot copy the program to $folder"
    chmod 755 -- "$tmp"
    mv -f -- "$tmp" "$copy" || fail "cannot replace $copy"
    trap - EXIT HUP INT TERM
fi
# A data folder on a file system mounted noexec (hardened desktops, some
# home folders) takes the copy but does not let it run.
[ -x "$copy" ] || chmod 755 -- "$copy" || :
[ -x "$copy" ] || fail "cannot run $copy: the file system of $folder does not let programs run (mounted noexec). \
Start stayput with XDG_DATA_HOME set to a folder where programs may run, or use the portable folder; see stayput(1)." \
    "Your data folder is on a file system that does not let programs run (noexec), and stayput runs from there. See man stayput for what to do."
exec "$copy" "$@"
