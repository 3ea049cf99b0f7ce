#!/usr/bin/env python3
"""Every page, Settings and Controls tab, Now Playing group and dialog drawn
in Japanese (the null mode: no display needed): the text each frame drew is
read back from its draw data, and any run that still holds English words
fails the test, unless the words are names that stay as they are (product,
chip and file names, units, keys).

    japanese_text.py UI_SHOT OUT_DIR [ROM]
"""
import os
import re
import shutil
import subprocess
import sys

# Names a Japanese player reads as they are.
ALLOWED = {
    # The program, its look and the libraries it names.
    "ZudaroDI", "ZozureDidaru", "Vozuze", "Zide", "Tesmir", "TESMIRMD", "MD", "Orlwen", "OpenGL", "Vulkan",
    "API", "SDL", "SDL3", "ImGui", "Dear", "GitHub", "Web", "zenity", "zudarodi-demo",
    # The demo program's title from its header, as every game's title stays.
    "ZUDARODI", "DEMO",
    # The consoles, their parts and their files.
    "ROM", "ROMs", "RAM", "SRAM", "EEPROM", "BIOS", "CD", "Mega", "Drive", "Genesis", "Mega-CD", "32X",
    "SVP", "VDP", "PSG", "FM", "YM2612", "Z80", "68K", "68000", "SH-2", "CPU", "GPU", "DMA", "CRAM", "VRAM",
    "VSRAM", "NTSC", "PAL", "ZIP", "Gzip", "7z", "cht", "BIN", "BIOS.BIN", "cue", "iso", "chd", "bin", "md",
    "gen", "smd", "zip", "Menacer", "Justifier", "Sega", "SEGA", "Master", "System",
    # Units, keys and buttons.
    "MiB", "KiB", "MB", "KB", "GB", "B", "ms", "Hz", "MHz", "kHz", "fps", "FPS", "px", "x", "dB", "UI", "GUI",
    "A", "B", "C", "X", "Y", "Z", "L", "R", "Start", "Mode", "Esc", "ESC", "Tab", "Enter", "Shift", "Ctrl",
    "Cmd", "Alt", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "Escape",
    "Return", "Space", "Delete", "Backspace", "Up", "Down", "Left", "Right", "Guide", "Back",
    # Board revisions of the console.
    "VA4", "VA6",
    # The About page: the host, the chips' makers, and the libraries with
    # their licences as their notices name them.
    "Linux", "Motorola", "Zilog", "Yamaha", "MCLK", "M68K",
    "MIT", "BSD", "zlib", "CC-BY-SA-4.0", "LGPL", "LGPL-2.1", "BSD-2-Clause", "BSD-3-Clause", "Apache-2.0",
    "license", "public", "domain", "or", "and", "others", "SDK", "LZMA", "LZ4", "FLAC", "Zstandard",
    "libchdr", "libarchive", "libcurl", "curl", "stb", "libvorbis", "libogg", "nlohmann-json", "shaderc", "glslang", "SPIRV-Tools",
}

# A word is a run of Latin letters (with inner digits, dots and dashes).
WORD = re.compile(r"[A-Za-z][A-Za-z0-9]*(?:[-.][A-Za-z0-9]+)*")


# The system's own words after a file name, which it gives in English.
SYSTEM_REASONS = ("Permission denied", "No such file or directory", "Not a directory", "Read-only file system")


def english_words(text):
    """The words of `text` that are neither allowed names nor parts of a
    path, a size, a version or a hexadecimal number. One- and two-letter
    words pass: key caps, and the ends of a word whose middle glyph a clip
    rectangle cut (which the reader cannot recognise)."""
    for reason in SYSTEM_REASONS:
        text = text.replace(reason, "")
    found = []
    for token in text.split():
        # Paths, file names, addresses.
        if "/" in token or token.startswith("$") or token.startswith("0x") or re.search(r"\.[a-z0-9]{2,4}$", token):
            continue
        token = re.sub(r"\d+x\d+", "", token)  # sizes: 960x672
        for word in WORD.findall(token):
            # Model numbers (YM2612, SN76489) and versions pass too.
            if (word in ALLOWED or len(word) <= 2 or re.fullmatch(r"[0-9A-Fa-f]{2,}", word) or
                    re.fullmatch(r"v\d+(\.\d+)*", word) or re.fullmatch(r"[A-Za-z]{1,4}\d+", word)):
                continue
            found.append(word)
    return found


def surfaces(rom):
    yield "home", ["--page", "0"]
    for page in range(1, 11):
        if page == 9:  # the debugger's page is the debugger's own work
            continue
        yield f"page{page}", ["--page", str(page)]
    for category in range(5):
        yield f"settings{category}", ["--page", "4", "--category", str(category)]
    for category in range(5):
        yield f"controls{category}", ["--page", "8", "--controls-category", str(category)]
    for group in range(3):
        yield f"now-playing{group}", ["--page", "1", "--game", "--pause-group", str(group)]
    for modal in ("reset", "overwrite", "leave-quit", "leave-close", "welcome", "quit-failed"):
        yield f"modal-{modal}", ["--modal", modal]
    yield "toast", ["--status", "Could not open file: /home/player/readme.md"]
    if rom:
        for page in (1, 3, 7):
            yield f"session{page}", ["--page", str(page), "--session", "--", rom]


def main():
    shot, out = sys.argv[1], sys.argv[2]
    rom = sys.argv[3] if len(sys.argv) > 3 else ""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    env = dict(os.environ, SDL_VIDEO_DRIVER="dummy", SDL_AUDIO_DRIVER="dummy", HOME=out)
    failures = []
    for name, extra in surfaces(rom):
        session = "--session" in extra
        options = extra[:extra.index("--session")] if session else extra
        after = extra[extra.index("--session"):] if session else []
        # A tall window: a page draws only what it shows.
        cmd = [shot, "--null", "--language", "ja", "--frames", "6", "--drawn-text", "--size", "1280x2400"] + options
        if session:
            # The shell reads its language from its settings, as the program.
            config = os.path.join(out, name)
            os.makedirs(config, exist_ok=True)
            with open(os.path.join(config, "config.ini"), "w") as f:
                f.write("[ui]\nlanguage = ja\n")
            cmd += ["--session", "--", "--config-dir", config] + after[2:]
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env, timeout=120)
        if p.returncode != 0:
            failures.append(f"{name}: exit {p.returncode}\n{p.stderr}")
            continue
        runs = [line[5:] for line in p.stdout.splitlines() if line.startswith("text=")]
        if not runs:
            failures.append(f"{name}: no text was read back")
        for run in runs:
            words = english_words(run)
            if words:
                failures.append(f"{name}: {run!r} (English: {' '.join(words)})")
    for f in failures:
        print("FAIL: " + f)
    print(f"{len(failures)} untranslated texts")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
