#!/usr/bin/env python3
"""Draws the interface's four pictures as 24-bit uncompressed BMP files.

Simple designs of our own at the sizes the interface expects: the logo
(128x128), the banner (320x64), the controller picture (900x506) and a
sample game picture (320x224, a test pattern).
"""
import math
import os
import struct
import sys

CYAN = (0x45, 0xCF, 0xE0)
BLUE = (0x2A, 0x7F, 0xD6)
NAVY = (0x0A, 0x0E, 0x12)
PANEL = (0x11, 0x18, 0x1F)
TEXT = (0xE6, 0xED, 0xF3)


def write_bmp(path, width, height, pixel):
    row_bytes = (width * 3 + 3) & ~3
    image = bytearray()
    for y in range(height - 1, -1, -1):  # bottom row first
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_bytes - width * 3)
        image += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(image), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(header + info + image)
    os.replace(tmp, path)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def in_z(u, v):
    # A bold "Z" in the unit square: top bar, bottom bar, diagonal.
    if not (0.0 <= u <= 1.0 and 0.0 <= v <= 1.0):
        return False
    if v < 0.2 or v > 0.8:
        return True
    return abs((1.0 - v) - u) < 0.16


def logo(x, y):
    cx, cy = x - 63.5, y - 63.5
    d = math.hypot(cx, cy)
    if d > 62:
        return NAVY
    if d > 56:
        return CYAN
    if in_z((x - 34) / 60.0, (y - 34) / 60.0):
        return TEXT
    return mix(PANEL, BLUE, (y / 127.0) * 0.6)


def banner(x, y):
    base = mix(NAVY, BLUE, x / 319.0 * 0.5)
    if 8 <= x < 56 and in_z((x - 8) / 48.0, (y - 8) / 48.0):
        return CYAN
    if y in (0, 63):
        return CYAN
    if 72 <= x < 312 and 28 <= y < 36:
        return mix(CYAN, TEXT, (x - 72) / 240.0)
    return base


def controller(x, y):
    # A pad outline: rounded body, D-pad on the left, three buttons on the right.
    u, v = (x - 450) / 380.0, (y - 253) / 190.0
    body = (abs(u) ** 4 + abs(v) ** 4) < 1.0
    if not body:
        return NAVY
    if (abs(x - 250) < 18 and abs(y - 253) < 60) or (abs(y - 253) < 18 and abs(x - 250) < 60):
        return TEXT
    for bx, by in ((600, 290), (660, 250), (720, 210)):
        if math.hypot(x - bx, y - by) < 26:
            return CYAN
    if abs(x - 450) < 30 and abs(y - 330) < 8:
        return BLUE
    return PANEL


BARS = [(255, 255, 255), (255, 255, 0), (0, 255, 255), (0, 255, 0), (255, 0, 255), (255, 0, 0), (0, 0, 255), (0, 0, 0)]


def sample(x, y):
    if y < 150:
        return BARS[x * 8 // 320]
    if y < 180:
        v = x * 255 // 319
        return (v, v, v)
    return CYAN if ((x // 16) + (y // 16)) % 2 else NAVY


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_bmp(os.path.join(out, "zudarodi-logo.bmp"), 128, 128, logo)
    write_bmp(os.path.join(out, "zudarodi-banner.bmp"), 320, 64, banner)
    write_bmp(os.path.join(out, "zudarodi-controller.bmp"), 900, 506, controller)
    write_bmp(os.path.join(out, "gui-tour-save-state.bmp"), 320, 224, sample)


if __name__ == "__main__":
    main()
