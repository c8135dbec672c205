#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Starts Pelmarindove from the memory card. Cards are often mounted noexec
# (or on a file system without execute bits): then the program is copied to
# a writable place that may run programs, started from there and removed
# again afterwards. The exit status is the program's own.
here=$(cd "$(dirname "$0")" && pwd)
program="$here/pelmarindove"

if [ ! -f "$program" ]; then
    echo "start.sh: $program is missing" >&2
    exit 127
fi

# Whether the mount holding $1 is mounted noexec (the longest mount point
# that is a prefix of the path decides).
mounted_noexec() {
    best=""
    verdict=1
    while read -r _dev mnt _type opts _rest; do
        case "$1/" in
            "$mnt"/*|"$mnt"/)
                if [ ${#mnt} -ge ${#best} ]; then
                    best=$mnt
                    case ",$opts," in
                        *,noexec,*) verdict=0 ;;
                        *) verdict=1 ;;
                    esac
                fi
                ;;
        esac
    done < /proc/mounts
    return $verdict
}

copy=""
if [ ! -x "$program" ] || mounted_noexec "$here"; then
    for dir in "${TMPDIR:-/tmp}" /var/tmp /dev/shm; do
        [ -d "$dir" ] && [ -w "$dir" ] || continue
        mounted_noexec "$dir" && continue
        if cp "$program" "$dir/pelmarindove.$$" 2>/dev/null && chmod 755 "$dir/pelmarindove.$$"; then
            copy="$dir/pelmarindove.$$"
            break
        fi
        rm -f "$dir/pelmarindove.$$"
    done
    if [ -z "$copy" ]; then
        echo "start.sh: the card cannot run programs and no writable place can" >&2
        exit 126
    fi
    program=$copy
fi

"$program"
status=$?
[ -n "$copy" ] && rm -f "$copy"
exit $status
