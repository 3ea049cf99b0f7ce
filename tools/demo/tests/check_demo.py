#!/usr/bin/env python3
"""Runs the demo program in the headless runner and checks what a first
look should show: the title's colours, planes that scroll (and stop on
Start), a sprite that the D-pad moves and the A button recolours, and a
tune whose first note has the pitch its register values give.

usage: check_demo.py RUNNER IMAGE WORKDIR
"""
import math
import os
import subprocess
import sys
import wave


def level(c):
    """3-bit colour level to 8 bits, as the VDP's output spreads it."""
    return c * 36 + (c >> 1)


def rgb(cram):
    """A CRAM word (0000 BBB0 GGG0 RRR0) as the runner's picture shows it."""
    return (level((cram >> 1) & 7), level((cram >> 5) & 7), level((cram >> 9) & 7))


# The demo's palette entries (tools/demo/demo.s).
TITLE_ROWS = [0x00EE, 0x00CE, 0x00AE, 0x008E, 0x006E, 0x004E, 0x002E]  # palette 0, 1-7
WHITE = rgb(0x0EEE)
PLAYER_MAGENTA = {rgb(c) for c in (0x0404, 0x0C0C, 0x0E8E)}  # palette 3, 9-11
PLAYER_BLUE = {rgb(c) for c in (0x0600, 0x0C40, 0x0EA8)}  # palette 1, 9-11

# Buttons of the runner's input scripts.
RIGHT, A, START = 1 << 3, 1 << 4, 1 << 7

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def run(runner, image, work, name, frames, script=None, wav=False):
    ppm = os.path.join(work, name + ".ppm")
    args = [runner, "--rom", image, "--frames", str(frames), "--ppm", ppm]
    if script is not None:
        path = os.path.join(work, name + ".txt")
        with open(path, "w") as f:
            f.write("".join(f"{frame} 0 {mask:x}\n" for frame, mask in script))
        args += ["--input", path]
    if wav:
        args += ["--wav", os.path.join(work, name + ".wav")]
    result = subprocess.run(args, capture_output=True, text=True)
    if result.returncode != 0 or "halted=0" not in result.stdout:
        sys.exit(f"runner failed ({result.returncode}): {' '.join(args)}\n{result.stdout}{result.stderr}")
    if "Checksum mismatch" in result.stdout + result.stderr:
        failures.append("the header checksum is wrong")
    return read_ppm(ppm)


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    magic, size, depth, pixels = data.split(b"\n", 3)
    assert magic == b"P6" and depth == b"255", path
    width, height = map(int, size.split())
    return width, height, [tuple(pixels[i:i + 3]) for i in range(0, width * height * 3, 3)]


def pixel(picture, x, y):
    width, _, pixels = picture
    return pixels[y * width + x]


def region_differs(a, b, lines):
    width = a[0]
    return sum(pixel(a, x, y) != pixel(b, x, y) for y in lines for x in range(width))


def centre_of(picture, colours):
    width, height, pixels = picture
    points = [(i % width, i // width) for i, p in enumerate(pixels) if p in colours]
    if not points:
        return None
    return (sum(p[0] for p in points) / len(points), sum(p[1] for p in points) / len(points))


def main():
    runner, image, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)

    still = run(runner, image, work, "still", 300, wav=True)
    later = run(runner, image, work, "later", 301)
    check(still[0] == 320 and still[1] == 224, "the picture is 320x224")

    # Title: letter row r of the 8x8 font fills screen lines 40 + 2r and
    # 41 + 2r (two-by-two pixels) in palette 0 colour r + 1.
    for r, cram in enumerate(TITLE_ROWS):
        count = sum(pixel(still, x, 40 + 2 * r) == rgb(cram) for x in range(96, 224))
        check(count >= 8, f"title line {40 + 2 * r} has colour {rgb(cram)} ({count} pixels)")
    white = sum(pixel(still, x, y) == WHITE for y in range(64, 72) for x in range(96, 224))
    check(white >= 50, f"the subtitle is white ({white} pixels)")

    # Lines 104-135 hold only plane B; 184-223 the ground of plane A.
    moved_b = region_differs(still, later, range(104, 136))
    moved_a = region_differs(still, later, range(184, 224))
    check(moved_b > 1000, f"plane B scrolls between frames 300 and 301 ({moved_b} pixels changed)")
    check(moved_a > 1000, f"the ground scrolls between frames 300 and 301 ({moved_a} pixels changed)")

    # Start pauses the scrolling: both planes stand still.
    paused = run(runner, image, work, "paused", 300, [(100, START), (101, 0)])
    paused_later = run(runner, image, work, "paused_later", 301, [(100, START), (101, 0)])
    still_b = region_differs(paused, paused_later, range(104, 136))
    still_a = region_differs(paused, paused_later, range(184, 224))
    check(still_b == 0 and still_a == 0, f"after Start the planes stand still ({still_b}, {still_a} pixels changed)")

    # The player's sprite: 16x16 at (152, 168), magenta (palette 3) at first.
    home = centre_of(still, PLAYER_MAGENTA)
    check(home is not None and abs(home[0] - 160) < 2 and abs(home[1] - 176) < 2,
          f"the player stands at (160, 176) ({home})")
    # Right for 100 frames at 2 pixels a frame reaches the right edge (x = 304).
    moved = run(runner, image, work, "moved", 300, [(100, RIGHT), (200, 0)])
    right = centre_of(moved, PLAYER_MAGENTA)
    check(right is not None and abs(right[0] - 312) < 2 and abs(right[1] - 176) < 2,
          f"Right moves the player to the right edge, centre (312, 176) ({right})")
    # A gives the player palette 1.
    recoloured = run(runner, image, work, "recoloured", 300, [(100, A), (101, 0)])
    check(centre_of(recoloured, PLAYER_MAGENTA) is None and centre_of(recoloured, PLAYER_BLUE) is not None,
          "A turns the player blue")

    # Sound: the melody's first note plays alone for four rows (over half
    # a second): F-number 644 in block 5 at 53,267 samples a second
    # (53,693,175 / 7 / 144) is 644 x 53,267 / 2^16 = 523.4 Hz.
    expected = 644 * (53693175 / 7 / 144) / 2 ** 16
    with wave.open(os.path.join(work, "still.wav")) as w:
        rate, channels = w.getframerate(), w.getnchannels()
        raw = w.readframes(w.getnframes())
    samples = [int.from_bytes(raw[i:i + 2], "little", signed=True) for i in range(0, len(raw), 2 * channels)]
    rms = math.sqrt(sum(s * s for s in samples) / max(1, len(samples)))
    check(rms > 300, f"the sound is not silent (RMS {rms:.0f})")
    onset = next((i for i, s in enumerate(samples) if abs(s) > 500), None)
    if onset is None:
        check(False, "the tune starts")
    else:
        window = samples[onset + rate // 50:onset + rate // 50 + rate // 4]  # 20 ms in, a quarter second
        mean = sum(window) / len(window)
        signs = [s - mean >= 0 for s in window]
        crossings = sum(1 for a, b in zip(signs, signs[1:]) if a != b)
        pitch = crossings / 2 / (len(window) / rate)
        check(abs(pitch - expected) < expected * 0.01,
              f"the first note is {pitch:.1f} Hz, expected {expected:.1f} Hz")

    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
