#!/usr/bin/env python3
"""Runs zudarodi-ui-shot under Xvfb in English and Japanese and compares.

The two pictures must be 960x672, differ in the status toast's area and be
identical in a background corner that nothing but the backdrop covers.
With --null-only, checks the null mode's Action output instead.
"""
import os
import shutil
import subprocess
import sys

SKIP = 77


def run(cmd, env=None):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env, timeout=240)
    if p.returncode != 0:
        sys.exit(f"{' '.join(cmd)}: exit {p.returncode}\n{p.stdout}\n{p.stderr}")
    return p.stdout


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(b"\n", 3)
    if parts[0] != b"P6" or parts[2] != b"255":
        sys.exit(f"{path}: not a binary PPM")
    w, h = (int(v) for v in parts[1].split())
    return w, h, parts[3]


def region(w, pixels, x0, y0, x1, y1):
    return b"".join(pixels[(y * w + x0) * 3:(y * w + x1) * 3] for y in range(y0, y1))


def null_mode(tool):
    out = run([tool, "--null", "--no-menu", "--frames", "6", "--script", "frame;key ctrl+k"])
    lines = out.strip().splitlines()
    if lines != ["action=134 value=0 flag=0 text=", "frames=6 actions=1 size=960x672 hash=0"]:
        sys.exit("unexpected null-mode output:\n" + out)
    print("null mode: Ctrl+K gave Action 134")


def main():
    tool, outdir = sys.argv[1], sys.argv[2]
    if "--null-only" in sys.argv:
        null_mode(tool)
        return 0
    if not shutil.which("xvfb-run"):
        print("skipped: xvfb-run is missing (Debian package xvfb)")
        return SKIP
    os.makedirs(outdir, exist_ok=True)
    env = dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1")
    shots = {}
    for lang in ("en", "ja"):
        path = os.path.join(outdir, f"toast-{lang}.ppm")
        out = run(["xvfb-run", "-a", tool, "--language", lang, "--no-menu", "--status", "Console reset", "--fps", "60",
                   "--out", path], env)
        print(out.strip().splitlines()[-1])
        shots[lang] = read_ppm(path)
    for lang, (w, h, _) in shots.items():
        if (w, h) != (960, 672):
            sys.exit(f"{lang}: picture is {w}x{h}, not 960x672")
    w = 960
    en, ja = shots["en"][2], shots["ja"][2]
    toast = (330, 600, 630, 660)  # around (480, 672 - 40)
    corner = (900, 0, 960, 40)  # top right: backdrop only
    if region(w, en, *toast) == region(w, ja, *toast):
        sys.exit("the toast areas of the English and Japanese pictures are identical")
    if region(w, en, *corner) != region(w, ja, *corner):
        sys.exit("the background corner differs between the languages")
    if len(set(region(w, en, *toast))) < 8:
        sys.exit("the English toast area is flat: nothing was drawn")
    print("toast areas differ, background corner identical")
    return 0


if __name__ == "__main__":
    sys.exit(main())
