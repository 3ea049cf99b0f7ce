#!/usr/bin/env python3
"""Makes the README's pictures with the shot tool, under a virtual display:

    xvfb-run -a -s "-screen 0 1280x1024x24" docs/make_shots.py [BUILD] [--language ja] [--out DIR]

menu.png is the Home page as the program opens without a game (960 x 672,
125 % interface scale, the program's defaults); game.png is the project's
demo program running in the window after three seconds.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def ppm_to_png(ppm, png):
    with open(ppm, "rb") as f:
        data = f.read()
    magic, size, depth, pixels = data.split(b"\n", 3)
    if magic != b"P6" or depth != b"255":
        sys.exit(f"{ppm}: not a binary PPM")
    w, h = (int(v) for v in size.split())

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    rows = b"".join(b"\0" + pixels[y * w * 3:(y + 1) * w * 3] for y in range(h))
    with open(png, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(here, "..", "build"))
    parser.add_argument("--language", default="en")
    parser.add_argument("--out", default=here)
    a = parser.parse_args()
    os.makedirs(a.out, exist_ok=True)
    shot = os.path.join(a.build, "tools", "ui-shot", "zudarodi-ui-shot")
    demo = os.path.join(a.build, "tools", "demo", "zudarodi-demo.bin")
    suffix = "" if a.language == "en" else "-" + a.language
    common = [shot, "--size", "960x672", "--ui-scale", "1.25", "--language", a.language]
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, HOME=tmp, SDL_AUDIO_DRIVER="dummy")
        jobs = {
            "menu": common + ["--page", "0", "--frames", "90"],
            "game": common + ["--no-menu", "--frames", "4", "--script", "emulate 180", "--session",
                              "--config-dir", os.path.join(tmp, "cfg"), "--", demo],
        }
        for name, cmd in jobs.items():
            ppm = os.path.join(tmp, name + ".ppm")
            session = cmd.index("--session") if "--session" in cmd else len(cmd)
            cmd = cmd[:session] + ["--out", ppm] + cmd[session:]
            subprocess.run(cmd, check=True, env=env, stdout=subprocess.DEVNULL)
            png = os.path.join(a.out, name + suffix + ".png")
            ppm_to_png(ppm, png)
            print(png)


if __name__ == "__main__":
    main()
