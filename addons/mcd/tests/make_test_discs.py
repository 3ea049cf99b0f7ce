#!/usr/bin/env python3
"""Writes one self-made boot disc in every image format the console reads.

The boot area (sectors 0-15) follows the test boot ROM's protocol
(programs/README.md): "SEGADISCSYSTEM  ", the titles and serial, and at $200
the offsets and lengths of the main and sub programs, which follow at $800.
Data sectors after the boot area carry a pattern of their own.

  make_test_discs.py OUT_DIR [--main FILE] [--sub FILE] [--no-magic]
                     [--sectors N] [--audio FORMAT --tone HZ [--pre]
                     [--seconds S] [--amplitude A]]

Writes disc.iso (genisoimage -G when installed, else the bare image),
disc.cue with disc.bin (raw Mode 1/2352), disc2048.bin (cooked), disc.chd
(chdman createcd, when installed), disc.zip and disc.7z (when 7zz is
installed) of the cue sheet and its bin. Prints the names it wrote.

With --audio, disc.cue gains track 2: a stereo sine tone of HZ at 44,100 Hz,
peak A, S seconds, starting right after the data track (LBA N), in a file of
FORMAT: wav, flac, ogg, mp3 (encoded by flac, oggenc, lame) or bin (raw
little-endian samples); --pre marks it FLAGS PRE. disc.chd then holds both
tracks (a bin audio track only). The other images stay data only. When an
encoder is missing nothing is written and the exit status is 3.
"""
import argparse
import math
import os
import shutil
import struct
import subprocess
import sys
import zipfile

SECTOR = 2048


def bcd(v):
    return (v // 10) << 4 | (v % 10)


def pattern_sector(s):
    return bytes((s * 7 + i * 13 + (i >> 8)) & 0xFF for i in range(SECTOR))


def boot_area(main, sub, magic):
    area = bytearray(16 * SECTOR)
    area[0:16] = b"SEGADISCSYSTEM  " if magic else b"NOT A BOOT DISC "
    area[288:336] = b"ZUDARODI TEST DISC".ljust(48)
    area[336:384] = b"ZUDARODI TEST DISC".ljust(48)
    area[384:400] = b"GM ZD000001-00".ljust(14) + b"\x12\x34"
    main_at = 0x800
    sub_at = main_at + ((len(main) + 15) & ~15)
    if sub_at + len(sub) > len(area):
        sys.exit("programs do not fit the boot area")
    area[0x200:0x210] = struct.pack(">IIII", main_at, len(main), sub_at if sub else 0, len(sub))
    area[main_at:main_at + len(main)] = main
    area[sub_at:sub_at + len(sub)] = sub
    return bytes(area)


def raw_sector(s, data):
    a = s + 150
    head = bytes([0]) + b"\xff" * 10 + bytes([0, bcd(a // 4500), bcd(a // 75 % 60), bcd(a % 75), 1])
    return head + data + bytes(2352 - 16 - SECTOR)


def tone_samples(a):
    # Whole sectors of 588 stereo frames, so a raw track ends on a sector.
    frames = int(a.seconds * 44100) // 588 * 588
    out = bytearray()
    for i in range(frames):
        v = int(round(a.amplitude * math.sin(2 * math.pi * a.tone * i / 44100)))
        out += struct.pack("<hh", v, v)
    return bytes(out)


def audio_track(a, out):
    """Writes track 2's file; returns its name, or None when its encoder is missing."""
    pcm = tone_samples(a)
    if a.audio == "bin":
        with open(out("track02.bin"), "wb") as f:
            f.write(pcm)
        return "track02.bin"
    import wave
    with wave.open(out("track02.wav"), "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(pcm)
    if a.audio == "wav":
        return "track02.wav"
    name = "track02." + a.audio
    cmd = {"flac": ["flac", "-s", "-f", "-o", name, "track02.wav"],
           "ogg": ["oggenc", "-Q", "-q", "8", "-o", name, "track02.wav"],
           "mp3": ["lame", "--quiet", "-b", "256", "track02.wav", name]}[a.audio]
    if not shutil.which(cmd[0]) or not run(cmd, a.out):
        return None
    os.remove(out("track02.wav"))
    return name


def run(cmd, cwd):
    return subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("--main", default=None)
    p.add_argument("--sub", default=None)
    p.add_argument("--no-magic", action="store_true")
    p.add_argument("--sectors", type=int, default=64)
    p.add_argument("--audio", choices=["wav", "flac", "ogg", "mp3", "bin"], default=None)
    p.add_argument("--tone", type=float, default=1000.0)
    p.add_argument("--seconds", type=float, default=3.0)
    p.add_argument("--amplitude", type=int, default=12000)
    p.add_argument("--pre", action="store_true")
    a = p.parse_args()
    main_bytes = open(a.main, "rb").read() if a.main else b""
    sub_bytes = open(a.sub, "rb").read() if a.sub else b""
    os.makedirs(a.out, exist_ok=True)
    area = boot_area(main_bytes, sub_bytes, not a.no_magic)
    sectors = [area[i * SECTOR:(i + 1) * SECTOR] for i in range(16)]
    sectors += [pattern_sector(s) for s in range(16, a.sectors)]
    cooked = b"".join(sectors)
    written = []

    def out(name):
        return os.path.join(a.out, name)

    with open(out("disc2048.bin"), "wb") as f:
        f.write(cooked)
    written.append("disc2048.bin")
    with open(out("disc.bin"), "wb") as f:
        for s, data in enumerate(sectors):
            f.write(raw_sector(s, data))
    cue = 'FILE "disc.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n'
    if a.audio:
        track = audio_track(a, out)
        if track is None:
            sys.exit(3)
        kind = {"wav": "WAVE", "flac": "FLAC", "ogg": "OGG", "mp3": "MP3", "bin": "BINARY"}[a.audio]
        cue += 'FILE "%s" %s\n  TRACK 02 AUDIO\n' % (track, kind)
        if a.pre:
            cue += "    FLAGS PRE\n"
        cue += "    INDEX 01 00:00:00\n"
    with open(out("disc.cue"), "w") as f:
        f.write(cue)
    written.append("disc.cue")

    # An ISO 9660 image whose system area is the boot area; the file system
    # must reach as far as the other images, so a filler file pads it.
    iso_done = False
    if shutil.which("genisoimage"):
        tree = out("iso_tree")
        shutil.rmtree(tree, ignore_errors=True)
        os.makedirs(tree)
        with open(os.path.join(tree, "FILLER.BIN"), "wb") as f:
            f.write(cooked[16 * SECTOR:])
        with open(out("boot_area.bin"), "wb") as f:
            f.write(area)
        iso_done = run(["genisoimage", "-quiet", "-G", out("boot_area.bin"), "-V", "ZUDARODI", "-o",
                        out("disc.iso"), tree], a.out)
        shutil.rmtree(tree, ignore_errors=True)
        os.remove(out("boot_area.bin"))
    if not iso_done:
        with open(out("disc.iso"), "wb") as f:
            f.write(cooked)
    written.append("disc.iso")

    chdman = shutil.which("chdman")
    if a.audio not in (None, "bin"):
        chdman = None
    if chdman and run(["timeout", "120", chdman, "createcd", "-f", "-i", "disc.cue", "-o", "disc.chd"], a.out):
        written.append("disc.chd")
    if a.audio:
        print(" ".join(written))
        return
    with zipfile.ZipFile(out("disc.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.write(out("disc.cue"), "disc.cue")
        z.write(out("disc.bin"), "disc.bin")
    written.append("disc.zip")
    if shutil.which("7zz"):
        if os.path.exists(out("disc.7z")):
            os.remove(out("disc.7z"))
        if run(["7zz", "a", "-bd", "disc.7z", "disc.cue", "disc.bin"], a.out):
            written.append("disc.7z")
    print(" ".join(written))


if __name__ == "__main__":
    main()
