#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The emulated unit: its images, and a driver for it and for the simulator.

As a program:
    unit.py initramfs BUSYBOX INIT OUT.cpio.gz   the init ramdisk
    unit.py card CARD_DIR OUT.img                 a FAT32 card image of CARD_DIR
    unit.py run [--size WxH] [--gps relay|direct] [--window]
                                                  boots build-unit/ for a person

As a module: `Unit` boots the image under qemu-system-arm with every serial
port and QMP on sockets; `Sim` runs pelmarindove-sim on a root of the same
card. Both take taps and NMEA and give the screen as RGB888 rows, so that
a test can do the same thing to both and compare the pictures.
"""

import gzip
import json
import os
import select
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
UNIT_BUILD = os.environ.get("PELMARINDOVE_UNIT_BUILD", os.path.join(TOP, "build-unit"))
SIM = os.environ.get("PELMARINDOVE_SIM", os.path.join(TOP, "build", "pelmarindove-sim"))

CARD_BYTES = 64 << 20  # qemu's SD card wants a power of two
PARTITION_START = 1 << 20
SECTOR = 512


# ---------------------------------------------------------------- images

def _cpio_entry(name, mode, data=b"", rdev=(0, 0), ino=1):
    fields = [ino, mode, 0, 0, 1, 0, len(data), 0, 0, rdev[0], rdev[1], len(name) + 1, 0]
    header = b"070701" + b"".join(b"%08X" % f for f in fields)
    out = header + name.encode() + b"\0"
    out += b"\0" * (-len(out) % 4)
    out += data + b"\0" * (-len(data) % 4)
    return out


def make_initramfs(busybox, init, out):
    """A gzip newc cpio with busybox, our init and the console node: made
    without root and the same bytes on every run."""
    with open(busybox, "rb") as f:
        busybox_data = f.read()
    with open(init, "rb") as f:
        init_data = f.read()
    entries = []
    for d in ("bin", "dev", "proc", "sys", "tmp", "mnt", "var"):
        entries.append((d, stat.S_IFDIR | 0o755, b"", (0, 0)))
    entries.append(("dev/console", stat.S_IFCHR | 0o600, b"", (5, 1)))
    entries.append(("bin/busybox", stat.S_IFREG | 0o755, busybox_data, (0, 0)))
    entries.append(("init", stat.S_IFREG | 0o755, init_data, (0, 0)))
    archive = b"".join(_cpio_entry(n, m, d, r, i + 1) for i, (n, m, d, r) in enumerate(entries))
    archive += _cpio_entry("TRAILER!!!", 0, ino=0)
    with open(out + ".tmp", "wb") as f:
        f.write(gzip.compress(archive, mtime=0))
    os.replace(out + ".tmp", out)


def _mtools_env():
    env = dict(os.environ)
    env["MTOOLS_SKIP_CHECK"] = "1"
    return env


def make_card_image(card_dir, out, extra=None):
    """A sparse card image: an MBR, one FAT32 partition from 1 MiB, and
    CARD_DIR copied in as /Pelmarindove. `extra` maps paths below the card's
    Pelmarindove/ to bytes that are put in (or replace) after the copy."""
    tmp = out + ".tmp"
    with open(tmp, "wb") as f:
        f.truncate(CARD_BYTES)
        sectors = (CARD_BYTES - PARTITION_START) // SECTOR
        entry = struct.pack("<B3sB3sII", 0, b"\0\0\0", 0x0C, b"\0\0\0", PARTITION_START // SECTOR, sectors)
        f.seek(446)
        f.write(entry)
        f.seek(510)
        f.write(b"\x55\xaa")
    subprocess.run(["mkfs.fat", "-F", "32", "-s", "1", "-n", "PELCARD", "-i", "50454C31",
                    "--offset", str(PARTITION_START // SECTOR), tmp, str(sectors // 2)],
                   check=True, stdout=subprocess.DEVNULL)
    image = "%s@@%d" % (tmp, PARTITION_START)
    env = _mtools_env()
    subprocess.run(["mcopy", "-s", "-Q", "-i", image, card_dir, "::/Pelmarindove"], check=True, env=env)
    with tempfile.TemporaryDirectory() as staging:
        for rel, data in sorted((extra or {}).items()):
            local = os.path.join(staging, os.path.basename(rel))
            with open(local, "wb") as f:
                f.write(data)
            subprocess.run(["mcopy", "-o", "-Q", "-i", image, local, "::/Pelmarindove/" + rel],
                           check=True, env=env)
    os.replace(tmp, out)


def read_card(image, dest):
    """Copies the card's Pelmarindove/ out of IMAGE into DEST."""
    subprocess.run(["mcopy", "-s", "-n", "-Q", "-i", "%s@@%d" % (image, PARTITION_START),
                    "::/Pelmarindove", dest], check=True, env=_mtools_env())
    return os.path.join(dest, "Pelmarindove")


def check_card_fs(image):
    """fsck.fat -n of the partition; returns what it reports beyond the two
    marks of a card that was not unmounted: the dirty bit (byte 65 of the
    boot sector, which then differs from its backup) and the free-cluster
    count of FSInfo, a hint the kernel brings up to date only at unmount."""
    with tempfile.NamedTemporaryFile(suffix=".fat") as part:
        with open(image, "rb") as src:
            src.seek(PARTITION_START)
            while True:
                block = src.read(1 << 20)
                if not block:
                    break
                if block.count(0) == len(block):
                    part.seek(len(block), os.SEEK_CUR)
                else:
                    part.write(block)
            part.truncate()
            part.flush()
        run = subprocess.run(["fsck.fat", "-n", part.name], capture_output=True, text=True)
    lines = [l.rstrip() for l in (run.stdout + run.stderr).splitlines() if l.strip()]
    report = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("There are differences between boot sector and its backup."):
            # Its list of offsets follows, up to "Not automatically fixing this."
            j = i + 1
            offsets = []
            while j < len(lines) and not lines[j].strip().startswith("Not automatically fixing"):
                if ":" in lines[j] and not lines[j].startswith("This is mostly harmless"):
                    offsets.append(lines[j].strip().split(":")[0])
                j += 1
            if offsets != ["65"]:
                report += lines[i:j + 1]
            i = j + 1
            continue
        if line.startswith("Free cluster summary wrong") and i + 1 < len(lines) and "Auto-correcting" in lines[i + 1]:
            i += 2
            continue
        if not line.startswith(("fsck.fat ", "Dirty bit is set", " Automatically removing dirty bit",
                                "Leaving filesystem unchanged", "Checking ", "Starting check", part.name)):
            report.append(line)
        i += 1
    if run.returncode not in (0, 1):
        report.append("fsck.fat ended with status %d" % run.returncode)
    return report


# ---------------------------------------------------------------- pictures

def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = []
    pos = 0
    while len(parts) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        parts.append(data[pos:end])
        pos = end
    if parts[0] != b"P6" or parts[3] != b"255":
        raise ValueError("%s is not an 8-bit P6 picture" % path)
    width, height = int(parts[1]), int(parts[2])
    pixels = data[pos + 1:pos + 1 + width * height * 3]
    return width, height, pixels


def rgb565_to_rgb888(raw, width, height):
    """As the controller shows a 5-6-5 pixel: each part shifted up, the low
    bits zero."""
    out = bytearray(width * height * 3)
    for i, (p,) in enumerate(struct.iter_unpack("<H", raw[:width * height * 2])):
        out[3 * i] = (p >> 8) & 0xF8
        out[3 * i + 1] = (p >> 3) & 0xFC
        out[3 * i + 2] = (p << 3) & 0xF8
    return bytes(out)


def write_png(path, width, height, rgb):
    rows = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 6)))
        f.write(chunk(b"IEND", b""))


def picture_difference(a, b, width):
    """How many pixels differ, and the box around them (x0, y0, x1, y1)."""
    count = 0
    box = None
    for i in range(0, min(len(a), len(b)), 3):
        if a[i:i + 3] != b[i:i + 3]:
            count += 1
            x, y = (i // 3) % width, (i // 3) // width
            box = (x, y, x, y) if box is None else (min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y))
    return count, box


# ---------------------------------------------------------------- NMEA

def nmea_epochs(path):
    """The log's sentences grouped by epoch (a new one begins where the UTC
    time of a GGA, RMC or GLL changes), each as the bytes a receiver sends."""
    epochs = []
    current = []
    current_time = None
    with open(path, "rb") as f:
        for line in f:
            text = line.strip()
            if not text.startswith(b"$"):
                continue
            fields = text.split(b",")
            kind = fields[0][3:]
            stamp = None
            if kind in (b"GGA", b"RMC") and len(fields) > 1:
                stamp = fields[1]
            elif kind == b"GLL" and len(fields) > 5:
                stamp = fields[5]
            if stamp and current_time is not None and stamp != current_time and current:
                epochs.append(b"".join(current))
                current = []
            if stamp:
                current_time = stamp
            current.append(text + b"\r\n")
    if current:
        epochs.append(b"".join(current))
    return epochs


def epoch_time(epoch):
    """Seconds of the day of an epoch's first RMC or GGA, or None."""
    for line in epoch.split(b"\r\n"):
        fields = line.split(b",")
        if len(fields) > 1 and fields[0][3:] in (b"RMC", b"GGA") and len(fields[1]) >= 6:
            t = fields[1]
            return int(t[0:2]) * 3600 + int(t[2:4]) * 60 + float(t[4:])
    return None


# ---------------------------------------------------------------- the two machines

def port_sockets(workdir, names):
    return {name: os.path.join(workdir, name + ".sock") for name in names}


def qemu_command(build, size, gps, card_image, display, serials, qmp_socket, append=""):
    """The board of the units: an ARM926 with 32 MB, the panel of SIZE, the
    card image on the MMC slot, the four serial ports as SERIALS (qemu's
    chardev words, ttyAMA0 first) and QMP on a socket."""
    command = [
        "qemu-system-arm", "-M", "versatilepb", "-cpu", "arm926", "-m", "32",
        "-kernel", os.path.join(build, "zImage"),
        "-dtb", os.path.join(build, "unit-%s.dtb" % size),
        "-initrd", os.path.join(build, "initramfs.cpio.gz"),
        "-append", ("console=ttyAMA0 pel.gps=%s %s" % (gps, append)).strip(),
        "-drive", "if=sd,format=raw,file=%s" % card_image,
        "-no-reboot", "-nodefaults", "-display", display,
    ]
    for serial in serials:
        command += ["-serial", serial]
    return command + ["-qmp", "unix:%s,server=on,wait=off" % qmp_socket]


def qemu_env():
    """The board's sound chip has nothing to play; without this qemu looks
    for the host's sound card."""
    env = dict(os.environ)
    env["QEMU_AUDIO_DRV"] = "none"
    return env


def touch_records(x, y):
    return struct.pack("<HHHH", 1, x, y, 0), struct.pack("<HHHH", 0, x, y, 0)


class Machine:
    """What a test does to either machine."""
    width = 480
    height = 272

    def tap(self, x, y):
        press, release = touch_records(x, y)
        self.write_touch(press)
        time.sleep(0.05)
        self.write_touch(release)

    def wait_picture(self, expected, timeout=10.0):
        """Waits until the screen shows EXPECTED; returns the last picture."""
        deadline = time.monotonic() + timeout
        while True:
            shown = self.screen()
            if shown == expected or time.monotonic() > deadline:
                return shown
            time.sleep(0.1)

    def wait_still(self, settle=0.5, timeout=20.0):
        """Waits until the screen has not changed for SETTLE seconds."""
        deadline = time.monotonic() + timeout
        last = self.screen()
        since = time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.1)
            now = self.screen()
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= settle:
                break
        return last


class Sim(Machine):
    """pelmarindove-sim on a root whose card is a copy of CARD_DIR."""

    def __init__(self, workdir, card_dir, size="480x272", serial="PEL-EMU-0001"):
        self.width, self.height = (int(v) for v in size.split("x"))
        self.root = os.path.join(workdir, "sim-root")
        card = os.path.join(self.root, "mnt", "sdcard", "Pelmarindove")
        shutil.copytree(card_dir, card)
        os.makedirs(os.path.join(self.root, "mnt", "flash", "sysfile"))
        with open(os.path.join(self.root, "mnt", "flash", "sysfile", "id"), "w") as f:
            f.write(serial + "\n")
        self.card = card
        self.out = open(os.path.join(workdir, "sim.out"), "wb")
        self.process = subprocess.Popen([SIM, "--root", self.root, "--size", size],
                                        stdout=self.out, stderr=subprocess.STDOUT)
        self.touch = self._open_pipe(os.path.join(self.root, "dev", "ts"))
        self.gps = self._open_pipe(os.path.join(self.root, "var", "run", "gpsfeed"))
        self.fb = os.path.join(self.root, "dev", "fb")

    def _open_pipe(self, path):
        deadline = time.monotonic() + 20
        while True:
            try:
                if stat.S_ISFIFO(os.stat(path).st_mode):
                    return os.open(path, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                pass
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the simulator did not start: see sim.out")
            time.sleep(0.05)

    def write_touch(self, record):
        os.write(self.touch, record)

    def nmea(self, data):
        view = memoryview(data)
        while view:
            try:
                view = view[os.write(self.gps, view):]
            except BlockingIOError:
                select.select([], [self.gps], [], 1.0)

    def screen(self):
        with open(self.fb, "rb") as f:
            raw = f.read()
        return rgb565_to_rgb888(raw, self.width, self.height)

    def stop(self):
        for fd in (self.touch, self.gps):
            os.close(fd)
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.out.close()


class Unit(Machine):
    """qemu-system-arm booting build-unit/ with CARD_IMAGE as its card.

    ttyAMA0 (console), ttyAMA1 (touch), ttyAMA2 (NMEA), ttyAMA3 (control)
    and QMP are sockets in WORKDIR; the console is also kept in console.log.
    """

    def __init__(self, workdir, card_image, size="480x272", gps="relay", display=None,
                 serial="PEL-EMU-0001", build=UNIT_BUILD):
        self.width, self.height = (int(v) for v in size.split("x"))
        self.workdir = workdir
        self.card_image = card_image
        self.console_text = bytearray()
        self.console_lock = threading.Lock()
        self.control_lines = []
        self.control_cond = threading.Condition()
        sockets = port_sockets(workdir, ("console", "touch", "gps", "control", "qmp"))
        command = qemu_command(build, size, gps, card_image, display or "none",
                               ["unix:%s,server=on,wait=off" % sockets[n] for n in ("console", "touch", "gps", "control")],
                               sockets["qmp"], "quiet pel.serial=%s" % serial)
        self.qemu_log = open(os.path.join(workdir, "qemu.out"), "wb")
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, stdout=self.qemu_log, stderr=subprocess.STDOUT, env=qemu_env())
        self.qmp = self._connect(sockets["qmp"])
        self.qmp_file = self.qmp.makefile("rwb")
        self._qmp_read()  # greeting
        self.qmp_command("qmp_capabilities")
        self.console = self._connect(sockets["console"])
        self.touch_port = self._connect(sockets["touch"])
        self.gps_port = self._connect(sockets["gps"])
        self.control = self._connect(sockets["control"])
        self.console_log = open(os.path.join(workdir, "console.log"), "wb")
        threading.Thread(target=self._read_console, daemon=True).start()
        threading.Thread(target=self._read_control, daemon=True).start()
        # Nothing the guest sends on the touch or NMEA port may pile up in qemu.
        threading.Thread(target=self._drain, args=(self.touch_port,), daemon=True).start()
        threading.Thread(target=self._drain, args=(self.gps_port,), daemon=True).start()

    def _connect(self, path):
        deadline = time.monotonic() + 20
        while True:
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(path)
                return s
            except OSError:
                s.close()
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("qemu did not start: see %s" % os.path.join(self.workdir, "qemu.out"))
                time.sleep(0.05)

    def _qmp_read(self):
        while True:
            line = self.qmp_file.readline()
            if not line:
                raise RuntimeError("QMP closed")
            message = json.loads(line)
            if "event" not in message:
                return message

    def qmp_command(self, name, **arguments):
        request = {"execute": name}
        if arguments:
            request["arguments"] = arguments
        self.qmp_file.write(json.dumps(request).encode() + b"\n")
        self.qmp_file.flush()
        reply = self._qmp_read()
        if "error" in reply:
            raise RuntimeError("QMP %s: %s" % (name, reply["error"]))
        return reply.get("return")

    def _read_console(self):
        while True:
            try:
                data = self.console.recv(4096)
            except OSError:
                return
            if not data:
                return
            with self.console_lock:
                self.console_text += data
                if not self.console_log.closed:
                    self.console_log.write(data)
                    self.console_log.flush()

    def _read_control(self):
        pending = b""
        while True:
            try:
                data = self.control.recv(4096)
            except OSError:
                return
            if not data:
                return
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                line = line.strip(b"\r").decode(errors="replace")
                if line:
                    with self.control_cond:
                        self.control_lines.append(line)
                        self.control_cond.notify_all()

    @staticmethod
    def _drain(sock):
        while True:
            try:
                if not sock.recv(4096):
                    return
            except OSError:
                return

    def console_output(self):
        with self.console_lock:
            return self.console_text.decode(errors="replace")

    def wait_console(self, text, timeout=30.0):
        deadline = time.monotonic() + timeout
        while text not in self.console_output():
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("the unit's console never said %r; it said:\n%s" % (text, self.console_output()))
            time.sleep(0.05)

    def command(self, line, timeout=10.0):
        """Sends a control command and returns its one-line answer."""
        with self.control_cond:
            self.control_lines.clear()
        self.control.sendall(line.encode() + b"\n")
        with self.control_cond:
            if not self.control_cond.wait_for(lambda: self.control_lines, timeout):
                raise AssertionError("no answer to %r on the control port" % line)
            return self.control_lines.pop(0)

    def program_stat(self):
        """The program's CPU ticks, the guest's uptime (s) and the program's
        VmHWM in kB."""
        fields = self._stat()
        return int(fields["ticks"]), float(fields["uptime"]), int(fields["hwm_kb"])

    def program_started(self):
        """When the program started, in seconds of the guest's uptime."""
        return int(self._stat()["started"]) / 100.0

    def _stat(self):
        answer = self.command("stat")
        fields = dict(part.split("=", 1) for part in answer.split()[1:] if "=" in part)
        if not fields:
            raise AssertionError("the program is not running: %s" % answer)
        return fields

    def write_touch(self, record):
        self.touch_port.sendall(record)

    def nmea(self, data):
        self.gps_port.sendall(data)

    def screen(self):
        # Until the guest has set the panel's mode, qemu's display keeps a
        # size of its own: the dump is taken again for a while.
        path = os.path.join(self.workdir, "screendump.ppm")
        deadline = time.monotonic() + 20
        while True:
            self.qmp_command("screendump", filename=path)
            width, height, pixels = read_ppm(path)
            if (width, height) == (self.width, self.height):
                return pixels
            if time.monotonic() > deadline:
                raise AssertionError("the unit's screen is %dx%d, not %dx%d" % (width, height, self.width, self.height))
            time.sleep(0.1)

    def power_cut(self):
        """As pulling the battery: qemu is killed at once."""
        self.process.kill()
        self.process.wait()
        self._close()

    def wait_exit(self, timeout=30.0):
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the unit did not switch off; console:\n%s" % self.console_output())
        time.sleep(0.1)
        self._close()
        return status

    def _close(self):
        for s in (self.qmp_file, self.qmp, self.console, self.touch_port, self.gps_port, self.control):
            try:
                s.close()
            except OSError:
                pass
        with self.console_lock:
            self.console_log.close()
        self.qemu_log.close()

    def stop(self):
        if self.process.poll() is None:
            self.power_cut()


# ---------------------------------------------------------------- for a person

def run_for_a_person(args):
    size = "480x272"
    gps = "relay"
    window = bool(os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))
    while args:
        option = args.pop(0)
        if option == "--size" and args:
            size = args.pop(0)
        elif option == "--gps" and args:
            gps = args.pop(0)
        elif option == "--headless":
            window = False
        else:
            print("usage: unit.py run [--size 480x272|320x240] [--gps relay|direct] [--headless]", file=sys.stderr)
            return 2
    if size not in ("480x272", "320x240") or gps not in ("relay", "direct"):
        print("unit.py run: --size is 480x272 or 320x240, --gps relay or direct", file=sys.stderr)
        return 2
    workdir = os.path.join(UNIT_BUILD, "run")
    os.makedirs(workdir, exist_ok=True)
    card = os.path.join(workdir, "card.img")
    if not os.path.exists(card):
        shutil.copyfile(os.path.join(UNIT_BUILD, "card.img"), card)
    sockets = port_sockets(workdir, ("touch", "gps", "control", "qmp"))
    command = qemu_command(UNIT_BUILD, size, gps, card, "sdl" if window else "none",
                           ["mon:stdio"] + ["unix:%s,server=on,wait=off" % sockets[n] for n in ("touch", "gps", "control")],
                           sockets["qmp"])
    print("""unit: booting %s (card %s)
  tap (x, y):  python3 -c 'import struct,sys; sys.stdout.buffer.write(struct.pack("<4H",1,X,Y,0)+struct.pack("<4H",0,X,Y,0))' | socat - UNIX-CONNECT:%s
  NMEA:        socat -u FILE:log.nmea UNIX-CONNECT:%s   (CR LF lines; pace them for a real flight)
  commands:    socat - UNIX-CONNECT:%s   then stat, touch-stop, touch-start
  the screen:  %s; QMP on %s (screendump)
  the card:    mdir -i %s@@1M ::/Pelmarindove   after the unit is off
The console follows; EXIT and Yes on the screen switch the unit off (Ctrl-A X leaves qemu).""" % (
        size, card, sockets["touch"], sockets["gps"], sockets["control"],
        "in the window" if window else "no window (no display): screendump through QMP",
        sockets["qmp"], card))
    return subprocess.call(command, env=qemu_env())


def main(argv):
    if len(argv) >= 2 and argv[1] == "initramfs" and len(argv) == 5:
        make_initramfs(argv[2], argv[3], argv[4])
        return 0
    if len(argv) >= 2 and argv[1] == "card" and len(argv) == 4:
        make_card_image(argv[2], argv[3])
        return 0
    if len(argv) >= 2 and argv[1] == "run":
        return run_for_a_person(argv[2:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
