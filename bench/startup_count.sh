#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Instructions from exec until the first menu is on the screen file. The
# simulator starts on a fresh unit with the demo card (as `make demo` sets it
# up: device identity, the geoid grid when the shared test data is there),
# shows the menu and is switched off with EXIT and "Yes" at once.
#
#   bench/startup_count.sh [SIMULATOR]         x86: callgrind
#   bench/startup_count.sh --arm [SIMULATOR]   arm926: qemu-arm, insn plugin
#
# callgrind dumps its counts after every FbFlush; the dumps up to the last
# flush before the EXIT question's are the start-up, listed flush by flush.
# FLUSH_COPY=loop counts glibc's vector copy loop instead of `rep movsb`
# (one instruction per byte under callgrind; see bench_fix's flush note).
#
# The qemu plugin counts the whole process, so --arm gives exec to exit: the
# start-up, the menu, two touches, the question, the EXIT message and the
# shutdown; RUNS
# (default 3) runs, each count printed, the median last.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
arm=0
if [ "${1:-}" = --arm ]; then
  arm=1
  shift
fi
if [ $arm = 1 ]; then
  sim="$(realpath "${1:-$top/build-arm/pelmarindove-sim}")"
else
  sim="$(realpath "${1:-$top/build/pelmarindove-sim}")"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fresh_unit() {
  rm -rf "$work/root"
  mkdir -p "$work/root/mnt/sdcard" "$work/root/proc/barcelona" "$work/root/mnt/flash/sysfile"
  cp -r "$top/demo/card" "$work/root/mnt/sdcard/Pelmarindove"
  cp "$top/demo/device/modelname" "$work/root/proc/barcelona/modelname"
  cp "$top/demo/device/id" "$work/root/mnt/flash/sysfile/id"
  cp "$top/tests/data/egm96s.dem" "$work/root/mnt/sdcard/Pelmarindove/egm96s.dem"
}
# EXIT: right column, row 5; then "Yes" to its question, left column, row 5.
printf 'tap 300 225\ntap 110 225\n' > "$work/exit.script"

if [ $arm = 1 ]; then
  plugin=$("$top/../shared/tools/qemu-insn/build.sh" "$top/build-arm/qemu-insn" | tail -n 1)
  counts=()
  for (( i = 0; i < ${RUNS:-3}; ++i )); do
    fresh_unit
    qemu-arm -cpu arm926 -plugin "$plugin" -d plugin -D "$work/count.txt" \
      "$sim" --root "$work/root" --script "$work/exit.script" >/dev/null 2>&1
    counts+=("$(awk '/^insns/ {print $2}' "$work/count.txt")")
    echo "run $(( i + 1 )): ${counts[-1]} instructions, exec to exit"
  done
  printf 'median: %d\n' "$(printf '%s\n' "${counts[@]}" | sort -n | sed -n "$(( (${#counts[@]} + 1) / 2 ))p")"
  exit 0
fi

fresh_unit
env=()
if [ "${FLUSH_COPY:-}" = loop ]; then
  env=(GLIBC_TUNABLES=glibc.cpu.x86_rep_movsb_threshold=4294967295)
fi
(cd "$work" && env "${env[@]}" valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
  '--dump-after=FbFlush()' "$sim" --root "$work/root" --script "$work/exit.script" >/dev/null 2>"$work/valgrind.txt") \
  || { cat "$work/valgrind.txt" >&2; exit 1; }

# The inclusive count of a function in one dump.
inclusive() { # dump function
  callgrind_annotate --inclusive=yes "$1" 2>/dev/null \
    | awk -v f=":$2 " '$1 ~ /^[0-9,]+$/ && index($0, f) && !found {gsub(",", "", $1); print $1; found = 1}'
}

# cg.out.N are the dumps in order, cg.out what ran after the last one.
mapfile -t dumps < <(ls -v "$work"/cg.out.*)
total=0
run=0
n=0
last=$(( ${#dumps[@]} - 2 )) # the question's flush; the EXIT message's follows it
for (( i = 0; i < last; ++i )); do
  insns=$(awk '/^(summary|totals):/ && !found {print $2; found = 1}' "${dumps[$i]}")
  flush=$(inclusive "${dumps[$i]}" 'FbFlush()')
  inrun=$(inclusive "${dumps[$i]}" 'pelmarindoveRun()')
  n=$(( n + 1 ))
  total=$(( total + insns ))
  run=$(( run + ${inrun:-0} ))
  printf 'flush %d: %d instructions since the one before (%d in pelmarindoveRun), the flush itself %d\n' \
    "$n" "$insns" "${inrun:-0}" "${flush:-0}"
done
printf 'exec to the menu on the screen file: %d instructions, %d of them in pelmarindoveRun, %d flushes\n' \
  "$total" "$run" "$n"
