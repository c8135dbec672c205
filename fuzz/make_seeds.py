#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Seed corpora of the fuzz targets, written into the build folder.

make_seeds.py TESTDATA_DIR DEMO_CARD_DIR OUT_DIR

OUT_DIR/nmea: the receiver logs cut at line ends into pieces of at most
4 KiB (the targets run with inputs of that size, and a whole log would be
cut to its first 4 KiB); OUT_DIR/flightplan: the GPX files and the demo
card's routes; OUT_DIR/config: the demo card's config.xml; OUT_DIR/airspace:
every tenth 8 KiB piece of the OpenAir files, cut at line ends; OUT_DIR/waypoints:
our own small CUP file beside this script. Missing source
folders give empty corpora.
"""
import pathlib
import shutil
import sys

NMEA_PIECE = 4096
AIRSPACE_PIECE = 8192


def pieces(data: bytes, limit: int):
    piece = b""
    for line in data.splitlines(keepends=True):
        if piece and len(piece) + len(line) > limit:
            yield piece
            piece = b""
        piece += line[:limit]
    if piece:
        yield piece


def main() -> int:
    testdata, card, out = (pathlib.Path(a) for a in sys.argv[1:4])
    for kind in ("nmea", "flightplan", "config", "airspace", "waypoints"):
        shutil.rmtree(out / kind, ignore_errors=True)
        (out / kind).mkdir(parents=True)
    nmea_dir = testdata / "nmea"
    if nmea_dir.is_dir():
        for log in sorted(nmea_dir.iterdir()):
            if log.suffix in (".chk", ".csv"):
                continue
            for i, piece in enumerate(pieces(log.read_bytes(), NMEA_PIECE)):
                (out / "nmea" / f"{log.name}.{i:03d}").write_bytes(piece)
    plans = [f for d in (testdata / "gpx", card / "Routes") if d.is_dir() for f in sorted(d.iterdir())
             if f.suffix.lower() == ".gpx"]
    for plan in plans:
        shutil.copyfile(plan, out / "flightplan" / f"{plan.parent.name}-{plan.name}")
    airspace_dir = testdata / "airspace"
    if airspace_dir.is_dir():
        for f in sorted(airspace_dir.iterdir()):
            for i, piece in enumerate(pieces(f.read_bytes(), AIRSPACE_PIECE)):
                if i % 10 == 0:
                    (out / "airspace" / f"{f.name}.{i:03d}").write_bytes(piece)
    seed = pathlib.Path(__file__).parent / "waypoints_seed.cup"
    if seed.is_file():
        shutil.copyfile(seed, out / "waypoints" / seed.name)
    if (card / "config.xml").is_file():
        shutil.copyfile(card / "config.xml", out / "config" / "config.xml")
    return 0


if __name__ == "__main__":
    sys.exit(main())
