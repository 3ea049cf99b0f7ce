#!/usr/bin/env python3
"""Draws the interface's four pictures as uncompressed BMP files (24-bit; the
round logo 32-bit with alpha).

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


def write_bmp(path, width, height, pixel, alpha=False):
    """24-bit, or with `alpha` 32-bit with an alpha mask (pixel gives r, g, b, a)."""
    depth = 32 if alpha else 24
    row_bytes = (width * depth // 8 + 3) & ~3
    image = bytearray()
    for y in range(height - 1, -1, -1):  # bottom row first
        row = bytearray()
        for x in range(width):
            p = pixel(x, y)
            row += bytes((p[2], p[1], p[0], p[3])) if alpha else bytes((p[2], p[1], p[0]))
        row += b"\0" * (row_bytes - len(row))
        image += row
    if alpha:
        # BITMAPV4HEADER with bit fields: the alpha mask makes the alpha read.
        info = struct.pack("<IiiHHIIiiII", 108, width, height, 1, 32, 3, len(image), 2835, 2835, 0, 0)
        info += struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
        info += struct.pack("<I", 0x73524742) + b"\0" * 48  # sRGB, no end points or gamma
    else:
        info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(image), 0, 0, 14 + len(info))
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
    # Round: transparent outside the ring, its edge a pixel of fading alpha.
    cx, cy = x - 63.5, y - 63.5
    d = math.hypot(cx, cy)
    edge = int(round(255 * max(0.0, min(1.0, 62.5 - d))))
    if d > 56:
        return (*CYAN, edge)
    if in_z((x - 34) / 60.0, (y - 34) / 60.0):
        return (*TEXT, 255)
    return (*mix(PANEL, BLUE, (y / 127.0) * 0.6), 255)


def banner(x, y):
    base = mix(NAVY, BLUE, x / 319.0 * 0.5)
    if 8 <= x < 56 and in_z((x - 8) / 48.0, (y - 8) / 48.0):
        return CYAN
    if y in (0, 63):
        return CYAN
    if 72 <= x < 312 and 28 <= y < 36:
        return mix(CYAN, TEXT, (x - 72) / 240.0)
    return base


# The controller picture: a six-button pad whose buttons sit under the
# Controls page's hotspots (centres as fractions of 900 x 506), on the flat
# background NAVY that touches every edge. The D-pad's centre dimple is NAVY
# too but enclosed by the pad, so the page's matte (a flood from the border)
# must keep it opaque. Hard edges only: a blended edge pixel near NAVY would
# be cut by the matte's colour tolerance.
PAD_W, PAD_H = 900, 506
PAD_EDGE = (0x3A, 0x4C, 0x5E)
PAD_BODY = (0x1C, 0x25, 0x30)
PAD_FACE = (0x24, 0x30, 0x3D)
PAD_CROSS = (0x5A, 0x66, 0x73)
PAD_ARROW = (0x9A, 0xA6, 0xB3)
PAD_KEY = (0x36, 0x42, 0x4F)
FACE_ABC = (0x2F, 0x8C, 0xD8)
FACE_XYZ = (0x5F, 0x6B, 0x7A)
FACE_RIM = (0x12, 0x19, 0x21)


def at(fx, fy):
    return fx * PAD_W, fy * PAD_H


DPAD = at(0.222, 0.462)
ABC = [at(0.706, 0.574), at(0.787, 0.52), at(0.871, 0.485)]
XYZ = [at(0.676, 0.429), at(0.759, 0.375), at(0.842, 0.346)]
MODE = at(0.462, 0.545)
START = at(0.553, 0.545)


def pad_body(x, y, inset):
    # A wide rounded top joined to two grips, the outline grown by `inset`
    # pixels inward for the face.
    u = (x - 450.0) / (392.0 - inset)
    v = (y - 226.0) / (138.0 - inset)
    if abs(u) ** 4 + abs(v) ** 4 < 1.0:
        return True
    for gx in (236.0, 664.0):
        if math.hypot(x - gx, y - 318.0) < 132.0 - inset:
            return True
    return False


def pill(x, y, c, half_w, half_h):
    dx = max(abs(x - c[0]) - (half_w - half_h), 0.0)
    return math.hypot(dx, y - c[1]) < half_h


def controller(x, y):
    px, py = x + 0.5, y + 0.5
    if not pad_body(px, py, 0.0):
        return NAVY
    if not pad_body(px, py, 5.0):
        return PAD_EDGE
    dx, dy = px - DPAD[0], py - DPAD[1]
    if math.hypot(dx, dy) < 86.0:
        # The D-pad: a round well, a cross, an arrow on each arm and the
        # enclosed dimple in the background colour.
        if math.hypot(dx, dy) < 9.0:
            return NAVY
        if (abs(dx) < 24.0 and abs(dy) < 74.0) or (abs(dy) < 22.0 and abs(dx) < 80.0):
            for sx, sy in ((0, -1), (0, 1), (-1, 0), (1, 0)):
                # Along the arm a (from the centre), across b.
                a = dx * sx + dy * sy
                b = abs(dx * sy - dy * sx)
                if 38.0 < a < 58.0 and b < (58.0 - a) * 0.55:
                    return PAD_ARROW
            return PAD_CROSS
        return FACE_RIM if math.hypot(dx, dy) > 80.0 else PAD_BODY
    for c in ABC:
        d = math.hypot(px - c[0], py - c[1])
        if d < 25.0:
            return FACE_ABC if d < 22.0 else FACE_RIM
    for c in XYZ:
        d = math.hypot(px - c[0], py - c[1])
        if d < 21.0:
            return FACE_XYZ if d < 18.0 else FACE_RIM
    if pill(px, py, MODE, 21.0, 9.0) or pill(px, py, START, 29.0, 9.0):
        return PAD_KEY
    if pill(px, py, MODE, 24.0, 12.0) or pill(px, py, START, 32.0, 12.0):
        return FACE_RIM
    # A lighter face plate across the top half of the body.
    return PAD_FACE if py < 226.0 else PAD_BODY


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
    write_bmp(os.path.join(out, "zudarodi-logo.bmp"), 128, 128, logo, alpha=True)
    write_bmp(os.path.join(out, "zudarodi-banner.bmp"), 320, 64, banner)
    write_bmp(os.path.join(out, "zudarodi-controller.bmp"), 900, 506, controller)
    write_bmp(os.path.join(out, "gui-tour-save-state.bmp"), 320, 224, sample)


if __name__ == "__main__":
    main()
