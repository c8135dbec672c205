#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The card on the emulated unit (build-unit/, from `make unit`), against the
simulator on the same card: screens, a power cut while recording, the touch
device going away, switching off, and the memory of a long plan.

Run with `make unit-test` (or python3 -m unittest -v in tests/unit). The
pictures of a failed comparison are left in build-unit/test-out/.
"""

import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import unit  # noqa: E402

TESTDATA = os.path.join(unit.TOP, "tests", "data")
DRIVE = os.path.join(TESTDATA, "nmea", "NmeaSampleData.head5604.crlf.nmea")
RELEASE_CARD = os.path.join(unit.TOP, "card", "Pelmarindove")
OUT = os.path.join(unit.UNIT_BUILD, "test-out")

# Where the menus' buttons are on a 480x272 screen; on_screen() moves a
# point to the same button of a smaller screen's compact grid.
LOAD_FLIGHT_PLAN = (110, 65)
START_NAVIGATION = (110, 105)
SHOW_HSI = (310, 65)
TRACK_RECORDER = (310, 105)
EXIT = (310, 225)
YES = (110, 225)
CHOOSER_LOAD = (310, 225)
BACK_TO_MENU = (110, 225)



def on_screen(point, width, height):
    """The middle of the button under point (a 480x272 place) on a screen
    of width x height: the compact grid of screens narrower than 480 or
    lower than 272 has two columns of 154 x 36 buttons, 4 pixels in and
    apart, and rows 38 pixels apart from row 19."""
    x, y = point
    if width >= 480 and height >= 272:
        return point
    column = 0 if x <= 200 else 1
    row = (y - 50) // 40
    button = (width - 12) // 2
    left = 4 + column * (button + 4)
    top = 19 + 38 * row
    return (left + button // 2, top + 17)


# Epochs of the drive fed a second: paced so that the program sees each one.
FEED_RATE = 10.0
# The drive's receiver gives an epoch every two seconds.
EPOCH_S = 2.0


def drive_epochs():
    return unit.nmea_epochs(DRIVE)


def position(epoch):
    """Latitude, longitude and altitude (m) of an epoch's GGA."""
    for line in epoch.split(b"\r\n"):
        f = line.split(b",")
        if f[0].endswith(b"GGA") and len(f) > 9 and f[2] and f[4]:
            lat = int(f[2][:2]) + float(f[2][2:]) / 60
            lon = int(f[4][:3]) + float(f[4][3:]) / 60
            return (lat if f[3] == b"N" else -lat, lon if f[5] == b"E" else -lon, float(f[9] or 0))
    return None


def plan_gpx(name, points):
    """A GPX route through POINTS (lat, lon, alt m)."""
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<gpx version="1.1" creator="unit test" xmlns="http://www.topografix.com/GPX/1/1">',
             "<rte><name>%s</name>" % name]
    for i, (lat, lon, alt) in enumerate(points):
        lines.append('<rtept lat="%.6f" lon="%.6f"><ele>%.0f</ele><name>P%d</name></rtept>' % (lat, lon, alt, i + 1))
    lines += ["</rte>", "</gpx>", ""]
    return "\n".join(lines).encode()


def drive_plan(epochs):
    fixes = [p for p in (position(e) for e in epochs) if p]
    picks = [fixes[i] for i in (0, len(fixes) // 4, len(fixes) // 2, 3 * len(fixes) // 4, len(fixes) - 1)]
    return plan_gpx("Reno drive", picks)


def config_with(**changes):
    """The release card's config.xml with attributes changed: key
    'element.attribute' (element as it is named in the file)."""
    with open(os.path.join(RELEASE_CARD, "config.xml")) as f:
        text = f.read()
    for key, value in changes.items():
        element, attribute = key.split(".")
        text, n = re.subn(r'(<%s\b[^>]*\b%s=")[^"]*(")' % (element, attribute), r"\g<1>%s\g<2>" % value, text)
        if n != 1:
            raise ValueError("config.xml has no %s" % key)
    return text.encode()


class Bench:
    """A test's folder: the card as a directory (for the simulator) and as an
    image (for the unit)."""

    def __init__(self, test, extra):
        self.dir = tempfile.mkdtemp(prefix="unit-", dir=os.environ.get("TMPDIR"))
        if not os.environ.get("PELMARINDOVE_UNIT_KEEP"):
            test.addCleanup(shutil.rmtree, self.dir, True)
        self.card_dir = os.path.join(self.dir, "card")
        shutil.copytree(RELEASE_CARD, self.card_dir)
        for rel, data in extra.items():
            with open(os.path.join(self.card_dir, rel), "wb") as f:
                f.write(data)
        self.image = os.path.join(self.dir, "card.img")
        unit.make_card_image(RELEASE_CARD, self.image, extra)

    def sub(self, name):
        path = os.path.join(self.dir, name)
        os.makedirs(path, exist_ok=True)
        return path


def save_pictures(name, width, height, **pictures):
    os.makedirs(OUT, exist_ok=True)
    for label, rgb in pictures.items():
        unit.write_png(os.path.join(OUT, "%s-%s.png" % (name, label)), width, height, rgb)


def have_unit():
    needed = [os.path.join(unit.UNIT_BUILD, n) for n in ("zImage", "unit-480x272.dtb", "unit-320x240.dtb", "initramfs.cpio.gz")]
    return all(os.path.exists(p) for p in needed) and os.path.exists(RELEASE_CARD) and os.path.exists(unit.SIM)


@unittest.skipUnless(have_unit(), "the emulated unit is not built: make unit (and make build for the simulator)")
class UnitTest(unittest.TestCase):
    maxDiff = None

    def boot(self, bench, size="480x272", gps="relay", name="unit"):
        machine = unit.Unit(bench.sub(name), bench.image, size=size, gps=gps)
        self.addCleanup(machine.stop)
        return machine

    def simulate(self, bench, size="480x272"):
        machine = unit.Sim(bench.sub("sim"), bench.card_dir, size=size)
        self.addCleanup(machine.stop)
        return machine

    def assertSameScreen(self, sim, board, what, timeout=10.0):
        """The unit comes to show what the simulator shows."""
        expected = sim.wait_still()
        shown = board.wait_picture(expected, timeout)
        if shown != expected:
            count, box = unit.picture_difference(shown, expected, sim.width)
            name = "%s-%dx%d" % (what.replace(" ", "-"), sim.width, sim.height)
            save_pictures(name, sim.width, sim.height, unit=shown, sim=expected)
            self.fail("%s at %dx%d: %d pixels differ within %s (pictures in %s)" % (
                what, sim.width, sim.height, count, box, OUT))

    def step(self, sim, board, point, what):
        """A tap on both, and the unit's screen the simulator's after it:
        what comes next comes to both on the same screen."""
        self.tap_both(sim, board, point)
        self.assertSameScreen(sim, board, what)

    def tap_both(self, sim, board, point):
        time.sleep(0.3)
        sim.tap(*on_screen(point, sim.width, sim.height))
        board.tap(*on_screen(point, board.width, board.height))

    def feed_both(self, machines, epochs, rate=FEED_RATE):
        start = time.monotonic()
        for i, epoch in enumerate(epochs):
            for m in machines:
                m.nmea(epoch)
            pause = start + (i + 1) / rate - time.monotonic()
            if pause > 0:
                time.sleep(pause)

    # ------------------------------------------------------------ screens

    def test_screens_as_the_simulator_draws_them(self):
        epochs = drive_epochs()
        plan = drive_plan(epochs)
        cases = [("480x272", "relay"), ("480x272", "direct"), ("320x240", "relay"), ("320x240", "direct")]
        for size, gps in cases:
            with self.subTest(size=size, gps=gps):
                self.screens_case(size, gps, epochs, plan)

    def screens_case(self, size, gps, epochs, plan):
        extra = {"Routes/reno.gpx": plan}
        if gps == "direct":
            extra["config.xml"] = config_with(**{"GPSreceiver.devName": "/dev/ttyAMA2"})
        bench = Bench(self, extra)
        if gps == "direct":
            # The simulator reads its pipe, whatever the card says.
            with open(os.path.join(bench.card_dir, "config.xml"), "wb") as f:
                f.write(config_with())
        sim = self.simulate(bench, size)
        board = self.boot(bench, size, gps)
        tag = "%s %s" % (gps, size)
        self.assertSameScreen(sim, board, "menu " + tag, timeout=40)
        wall = time.monotonic() - board.started
        print("\n%s: the menu within %.1f s of qemu's start; the program started at %.2f s of the guest's uptime" % (
            tag, wall, board.program_started()))
        self.step(sim, board, LOAD_FLIGHT_PLAN, "chooser " + tag)
        self.step(sim, board, CHOOSER_LOAD, "loaded " + tag)
        self.step(sim, board, BACK_TO_MENU, "menu with plan " + tag)
        # The first epoch on the menu: the navigation screen then counts its
        # arrival from the receiver's time, not from the two clocks.
        self.feed_both([sim, board], epochs[:1])
        self.assertSameScreen(sim, board, "menu with a fix " + tag)
        self.step(sim, board, SHOW_HSI, "navigation with a fix " + tag)
        self.feed_both([sim, board], epochs[1:120])
        self.assertSameScreen(sim, board, "navigation " + tag, timeout=4)
        self.step(sim, board, (240, 130), "menu after the drive " + tag)
        self.step(sim, board, START_NAVIGATION, "navigation started " + tag)
        self.feed_both([sim, board], epochs[120:200])
        self.assertSameScreen(sim, board, "navigating " + tag, timeout=4)
        self.step(sim, board, (240, 130), "menu navigating " + tag)
        self.step(sim, board, EXIT, "switch off " + tag)
        self.tap_both(sim, board, YES)

        # Switching off: the program ends, init unmounts the card, qemu ends.
        status = board.wait_exit(30)
        self.assertEqual(status, 0)
        console = board.console_output()
        self.assertIn("unit: the program ended with status 0", console)
        self.assertIn("unit: the card is unmounted", console)
        self.assertEqual(sim.process.wait(20), 0)
        card = unit.read_card(bench.image, bench.sub("card-after"))
        self.assertEqual(unit.check_card_fs(bench.image), [])
        self.assertSameLog(os.path.join(sim.card, "log.txt"), os.path.join(card, "log.txt"), gps)

    def assertSameLog(self, sim_log, unit_log, gps):
        """The unit's log.txt is whole: the simulator's, line for line, but
        for what names the build and the receiver's device."""
        def lines(path):
            with open(path, errors="replace") as f:
                text = f.read()
            self.assertTrue(text.endswith("\n"), "%s ends mid-line" % path)
            out = []
            for line in text.splitlines():
                line = re.sub(r"Compiled: .*", "Compiled: ...", line)
                line = line.replace("/dev/ttyAMA2", "/var/run/gpsfeed") if gps == "direct" else line
                out.append(line)
            return out
        self.assertEqual(lines(unit_log), lines(sim_log))

    # ------------------------------------------------------------ power cut

    def test_power_cut_while_recording_loses_at_most_one_point(self):
        epochs = drive_epochs()
        rng = random.Random(22)
        cuts = 12
        rate = 2.0  # epochs a second: four seconds of the drive in one
        rows = []
        for cut in range(cuts):
            moment = rng.uniform(1.5, 12.0)
            with self.subTest(cut=cut, moment=moment):
                rows.append(self.power_cut_case(cut, moment, epochs, rate))
        print("\npower cuts (seed 22): seconds of flight lost per cut")
        print("cut  after(s)  points  lost(s)  point interval(s)")
        for row in rows:
            if row:
                print("%3d  %8.1f  %6d  %7.1f  %5.1f" % row)

    def power_cut_case(self, cut, moment, epochs, rate):
        bench = Bench(self, {})
        board = self.boot(bench, name="cut%d" % cut)
        board.wait_console("unit: starting the card", timeout=30)
        time.sleep(1.5)
        board.tap(*on_screen(TRACK_RECORDER, board.width, board.height))
        time.sleep(0.5)
        start = time.monotonic()
        sent = None
        for i, epoch in enumerate(epochs):
            if time.monotonic() - start >= moment:
                break
            board.nmea(epoch)
            stamp = unit.epoch_time(epoch)
            sent = stamp if stamp is not None else sent
            pause = start + (i + 1) / rate - time.monotonic()
            if pause > 0:
                time.sleep(pause)
        board.power_cut()

        card = unit.read_card(bench.image, bench.sub("card-after"))
        self.assertEqual(unit.check_card_fs(bench.image), [], "fsck.fat after cut %d" % cut)
        with open(os.path.join(card, "log.txt"), errors="replace") as f:
            log = f.read()
        self.assertIn("Started Pelmarindove", log, "the log of the start-up is lost")
        self.assertTrue(log.endswith("\n"), "the log ends inside a line")
        tracks = os.path.join(card, "Tracks")
        names = sorted(os.listdir(tracks))
        gpx = [n for n in names if n.lower().endswith(".gpx")]
        igc = [n for n in names if n.lower().endswith(".igc")]
        self.assertEqual(len(gpx), 1, names)
        self.assertEqual(len(igc), 1, names)
        for name in gpx:
            path = os.path.join(tracks, name)
            lint = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True)
            self.assertEqual(lint.returncode, 0, "%s: %s" % (name, lint.stderr))
        for name, kind in [(n, "gpx") for n in gpx] + [(n, "igc") for n in igc]:
            babel = subprocess.run(["gpsbabel", "-i", kind, "-f", os.path.join(tracks, name), "-o", "unicsv", "-F", "-"],
                                   capture_output=True, text=True)
            self.assertEqual(babel.returncode, 0, "%s: %s" % (name, babel.stderr))
        times = gpx_point_times(os.path.join(tracks, gpx[0]))
        self.assertGreater(len(times), 0, "no point recorded before the cut at %.1f s" % moment)
        spacing = statistics.median(b - a for a, b in zip(times, times[1:])) if len(times) > 1 else 6.0
        lost = (sent - times[-1]) % 86400
        # One interval of points, and the epoch that was on its way.
        self.assertLessEqual(lost, spacing + EPOCH_S, "cut %d at %.1f s lost %.1f s" % (cut, moment, lost))
        return (cut, moment, len(times), lost, spacing)

    # ------------------------------------------------------------ touch device gone

    def test_touch_device_gone_and_back(self):
        bench = Bench(self, {})
        sim = self.simulate(bench)
        board = self.boot(bench)
        self.assertSameScreen(sim, board, "menu before the touch device goes", timeout=40)
        self.assertEqual(board.command("touch-stop"), "ok touch-stop")
        time.sleep(1.0)
        ticks0, up0, _ = board.program_stat()
        time.sleep(3.0)
        ticks1, up1, _ = board.program_stat()
        cpu = (ticks1 - ticks0) / 100.0 / (up1 - up0)
        print("\nwithout its touch writer the program used %.1f %% of the CPU over %.1f s" % (100 * cpu, up1 - up0))
        self.assertLess(cpu, 0.05)
        self.assertEqual(board.command("touch-start"), "ok touch-start")
        self.step(sim, board, SHOW_HSI, "navigation after the touch device came back")
        self.step(sim, board, (240, 130), "menu after the touch device came back")

    # ------------------------------------------------------------ memory

    def test_memory_of_a_recorded_flight_with_a_long_plan(self):
        epochs = drive_epochs()
        fixes = [p for p in (position(e) for e in epochs) if p]
        lat0, lon0, alt0 = fixes[0]
        points = [(lat0 + 0.001 * (i // 50), lon0 + 0.001 * (i % 50), alt0) for i in range(2000)]
        bench = Bench(self, {"Routes/long.gpx": plan_gpx("Two thousand points", points)})
        sim = self.simulate(bench)
        board = self.boot(bench)
        self.assertSameScreen(sim, board, "menu long plan", timeout=40)
        self.step(sim, board, LOAD_FLIGHT_PLAN, "chooser long plan")
        self.tap_both(sim, board, CHOOSER_LOAD)
        self.assertSameScreen(sim, board, "loaded long plan", timeout=30)
        self.step(sim, board, BACK_TO_MENU, "menu long plan loaded")
        self.step(sim, board, TRACK_RECORDER, "recording long plan")
        self.step(sim, board, SHOW_HSI, "navigation long plan")
        self.feed_both([sim, board], epochs[:150])
        _, _, hwm = board.program_stat()
        print("\nVmHWM of the program during a recorded flight with a 2,000-point plan: %d kB" % hwm)
        self.assertLess(hwm, 8 * 1024)


def gpx_point_times(path):
    """Seconds of the day of each track point's time."""
    out = []
    for element in ET.parse(path).iter():
        if element.tag.endswith("}trkpt") or element.tag == "trkpt":
            for child in element:
                if child.tag.endswith("time") and child.text:
                    hh, mm, ss = child.text.split("T")[1].rstrip("Z").split(":")
                    out.append(int(hh) * 3600 + int(mm) * 60 + float(ss))
    return out


if __name__ == "__main__":
    unittest.main(verbosity=2)
