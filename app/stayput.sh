#!/bin/sh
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

fail() {
    printf 'stayput: %s\n' "$*" >&2
    exit 1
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
exec "$copy" "$@"
