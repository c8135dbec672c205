#!/usr/bin/env python3
"""Writes the demo flight as NMEA logs, one file per phase of the flight.

The aircraft stands at the departure of Routes/lake-circuit.gpx, takes off,
flies the route's legs (cutting each turn a little, as a pilot does) and
lands beyond the destination. Each second carries RMC, GGA, GSA and two GSV,
CR LF, with valid checksums.

Usage: make_flight.py OUT_DIR
"""

import math
import os
import sys
import xml.etree.ElementTree as ET

R = 6371000.0
KNOTS_PER_MS = 3600.0 / 1852.0
# GGA carries the height above mean sea level and, as most receivers do, the
# geoid separation beside it: the geoid lies about 47 m above the ellipsoid here.
GEOID_M = 47.0
HERE = os.path.dirname(os.path.abspath(__file__))


def route_points():
    tree = ET.parse(os.path.join(HERE, "card", "Routes", "lake-circuit.gpx"))
    ns = {"g": "http://www.topografix.com/GPX/1/1"}
    pts = []
    for p in tree.getroot().find("g:rte", ns).findall("g:rtept", ns):
        ele = p.find("g:ele", ns)
        pts.append((float(p.get("lat")), float(p.get("lon")), float(ele.text) if ele is not None else 0.0))
    return pts


def bearing(a, b):
    la1, lo1, la2, lo2 = map(math.radians, (a[0], a[1], b[0], b[1]))
    y = math.sin(lo2 - lo1) * math.cos(la2)
    x = math.cos(la1) * math.sin(la2) - math.sin(la1) * math.cos(la2) * math.cos(lo2 - lo1)
    return math.degrees(math.atan2(y, x)) % 360.0


def distance(a, b):
    la1, lo1, la2, lo2 = map(math.radians, (a[0], a[1], b[0], b[1]))
    c = math.sin(la1) * math.sin(la2) + math.cos(la1) * math.cos(la2) * math.cos(lo1 - lo2)
    return R * math.acos(max(-1.0, min(1.0, c)))


def move(p, course_deg, metres):
    la1, lo1 = math.radians(p[0]), math.radians(p[1])
    d = metres / R
    c = math.radians(course_deg)
    la2 = math.asin(math.sin(la1) * math.cos(d) + math.cos(la1) * math.sin(d) * math.cos(c))
    lo2 = lo1 + math.atan2(math.sin(c) * math.sin(d) * math.cos(la1), math.cos(d) - math.sin(la1) * math.sin(la2))
    return (math.degrees(la2), math.degrees(lo2))


def sentence(body):
    c = 0
    for ch in body.encode("ascii"):
        c ^= ch
    return "$%s*%02X\r\n" % (body, c)


def lat_text(lat):
    a = abs(lat)
    d = int(a)
    m = (a - d) * 60.0
    return "%02d%07.4f" % (d, m), "N" if lat >= 0 else "S"


def lon_text(lon):
    a = abs(lon)
    d = int(a)
    m = (a - d) * 60.0
    return "%03d%07.4f" % (d, m), "E" if lon >= 0 else "W"


def epoch(t, pos, alt, speed_ms, course):
    hh, mm, ss = t // 3600 % 24, t // 60 % 60, t % 60
    utc = "%02d%02d%02d.00" % (hh, mm, ss)
    la, ns = lat_text(pos[0])
    lo, ew = lon_text(pos[1])
    # RMC opens the epoch, as many receivers send it: the satellites used of the
    # GSA count only after both GGA and RMC of the same time.
    out = [sentence("GPRMC,%s,A,%s,%s,%s,%s,%.1f,%.1f,200626,2.1,E" %
                    (utc, la, ns, lo, ew, speed_ms * KNOTS_PER_MS, course))]
    out.append(sentence("GPGGA,%s,%s,%s,%s,%s,1,08,0.9,%.1f,M,%.1f,M,," % (utc, la, ns, lo, ew, alt, GEOID_M)))
    out.append(sentence("GPGSA,A,3,02,05,07,12,15,18,21,24,,,,,1.6,0.9,1.3"))
    sats = [(2, 65, 40, 45), (5, 40, 120, 42), (7, 22, 200, 38), (12, 55, 300, 44),
            (15, 30, 80, 40), (18, 15, 160, 33), (21, 48, 250, 43), (24, 10, 330, 30)]
    for msg in range(2):
        group = ",".join("%02d,%02d,%03d,%02d" % s for s in sats[msg * 4:msg * 4 + 4])
        out.append(sentence("GPGSV,2,%d,08,%s" % (msg + 1, group)))
    return "".join(out)


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    pts = route_points()
    t = 10 * 3600
    pos = (pts[0][0], pts[0][1])
    alt = pts[0][2]
    phases = {}

    def emit(phase, speed, course):
        nonlocal t
        phases.setdefault(phase, []).append(epoch(t, pos, alt, speed, course))
        t += 1

    first_course = bearing(pts[0], pts[1])
    for _ in range(15):                       # parked at the departure
        emit("1-ground", 0.0, first_course)
    speed = 0.0
    for _ in range(40):                       # take-off roll and initial climb
        speed = min(speed + 2.0, 50.0)
        pos = move(pos, first_course, speed)
        if speed > 20.0:
            alt += 4.0
        emit("2-takeoff", speed, first_course)
    cruise = 50.0                             # m/s, 180 km/h
    for leg in range(1, len(pts)):
        target = pts[leg]
        phase = "3-leg" if leg == 1 else ("4-turn" if leg < len(pts) - 1 else "5-arrival")
        while True:
            remaining = distance(pos, target)
            course = bearing(pos, target)
            # cut the turn: steer for the next waypoint a little before this one
            if remaining < 600.0 and leg < len(pts) - 1:
                break
            if remaining < cruise and leg == len(pts) - 1:
                break
            step = min(cruise, remaining)
            pos = move(pos, course, step)
            alt += max(-4.0, min(4.0, (target[2] - alt) / max(remaining / cruise, 1.0)))
            emit(phase, cruise, course)
    last_course = bearing(pts[-2], pts[-1])
    for _ in range(30):                       # beyond the destination, descending
        pos = move(pos, last_course, cruise)
        alt -= 3.0
        emit("5-arrival", cruise, last_course)

    for phase, epochs in phases.items():
        with open(os.path.join(out_dir, phase + ".nmea"), "w", newline="") as f:
            f.write("".join(epochs))


if __name__ == "__main__":
    main()
