#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Instructions per fix of bench_fix under callgrind, and where they go.

Runs one benchmark of bench_fix under callgrind, collecting only inside
feedFix (one whole fix each call), and prints the inclusive instruction
counts per fix of its pieces: parse, batch step, navigator, rose, course,
tape, fields and flush.

Usage:
    bench/fix_split.py BUILD/bench/bench_fix BM_FixNewDegree [--keep OUT] [--fixes N]

The environment is passed on, so GLIBC_TUNABLES can choose the copy loop of
the C library's memcpy (see bench/README.md about the flush).
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

BLOCK_LINE = re.compile(r"^\s*([\d,]+)\s+\([\s\d.]+%\)\s+([<*>])\s+(.*?)(?:\s+\(([\d,]+)x\))?(?:\s+\[.*\])?\s*$")


def function_part(name):
    """The function of a "file:function" entry."""
    head = name.split("(")[0]
    return name[head.rfind(":") + 1:] if ":" in head and not head.endswith("::") else name


def annotate(out_file):
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--tree=caller", "--threshold=100", out_file],
                          check=True, capture_output=True, text=True).stdout
    functions = {}  # function -> inclusive Ir
    callers = {}    # function -> list of ("file:function" caller, Ir, calls)
    pending = []
    for line in text.splitlines():
        if not line.strip():
            pending = []
            continue
        m = BLOCK_LINE.match(line)
        if not m:
            continue
        ir = int(m.group(1).replace(",", ""))
        kind, name, calls = m.group(2), m.group(3), int((m.group(4) or "0").replace(",", ""))
        if kind == "<":
            pending.append((name, ir, calls))
        elif kind == "*":
            # A function may be listed twice, under its absolute and its
            # relative source path, once with its callers.
            key = function_part(name)
            functions[key] = max(functions.get(key, 0), ir)
            if pending:
                callers[key] = pending
            pending = []
    return functions, callers


def total(functions, pattern):
    return sum(ir for name, ir in functions.items() if re.search(pattern, name))


def from_callers(callers, pattern, caller_pattern):
    s = 0
    for name, lst in callers.items():
        if re.search(pattern, name):
            s += sum(ir for caller, ir, _ in lst if re.search(caller_pattern, caller))
    return s


def calls_of(callers, pattern):
    for name, lst in callers.items():
        if re.search(pattern, name):
            return sum(c for _, _, c in lst)
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bench")
    ap.add_argument("benchmark")
    ap.add_argument("--keep", help="keep the callgrind output here")
    ap.add_argument("--min-time", default="0.5")
    ap.add_argument("--fixes", type=int, help="run exactly this many fixes instead of --min-time")
    args = ap.parse_args()
    length = ["--fixes=%d" % args.fixes] if args.fixes else ["--benchmark_min_time=" + args.min_time]

    out = args.keep or os.path.join(tempfile.mkdtemp(prefix="fix-split-"), "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--toggle-collect=*feedFix*", "--callgrind-out-file=" + out,
                    args.bench, "--benchmark_filter=^" + args.benchmark + "(/|$)"] + length,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    functions, callers = annotate(out)

    fixes = calls_of(callers, r"feedFix\(")
    if fixes == 0:
        sys.exit("no fixes collected")
    fix = total(functions, r"feedFix\(")
    batch = total(functions, r"^applyFixBatch\(")
    parse = total(functions, r"^parseNmeaBuffer\(") - batch
    # ShowLatLonMinutes only splits the minutes for ShowLatLon, counted here already.
    fields = total(functions, r"^Show(?!LatLonMinutes\()\w+\(")
    rose = total(functions, r"^HsiUpdateTrack\(")
    course = total(functions, r"^HsiUpdateNav\(")
    flush = total(functions, r"^FbFlush\(")
    tape = total(functions, r"^HsiDrawAltitude\(") + from_callers(callers, r"^HsiDrawTargetAlt\(", r"^src/nav/")
    nav_drawing = (course + from_callers(callers, r"^HsiDrawTargetAlt\(", r"^src/nav/")
                   + from_callers(callers, r"^Show\w+\(", r"^src/nav/"))
    navigator = total(functions, r"^NavUpdatePosition\(") - nav_drawing
    rest = fix - (parse + navigator + rose + course + tape + fields + flush)

    print(f"{args.benchmark}: {fixes} fixes, instructions per fix")
    rows = [("whole fix", fix), ("parse", parse), ("navigator", navigator), ("rose (HsiUpdateTrack)", rose),
            ("course (HsiUpdateNav)", course), ("fields (Show*)", fields), ("tape + target", tape),
            ("flush", flush), ("rest of the batch step", rest)]
    for label, ir in rows:
        print(f"  {label:<24}{ir / fixes:>12,.0f}")
    print(f"  whole fix without flush {(fix - flush) / fixes:>11,.0f}")


if __name__ == "__main__":
    main()
