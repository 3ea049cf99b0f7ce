#!/usr/bin/env python3
"""The Controls page on the display in $DISPLAY (tools/test.sh gives the
tests a virtual one); skipped without a display.

In English and Japanese: Player 1 with the pad picture and its twelve
hotspots, and with --no-controller-art (the pill, the hotspots still there);
Player 1 with the virtual pad connected; a capture in progress (Player 1 Up's
keyboard cell clicked: the Bind Input modal with its Cancel, the Up hotspot
in the warning colour); in a --session, x pressed while the cell listens is
saved to config.ini; the Hotkeys table of a --session whose config.ini puts
F5 on Quick Load too (one conflict: two Clear buttons in the danger colour);
Pointer with a Menacer on port 1 from config.ini; Input Behavior.
Every picture is written as a PNG beside its PPM for a person to look at:
the hotspots on the drawn buttons, the arrows drawn, no missing glyphs.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from library_shots import far, shoot  # noqa: E402
from xvfb_shot_test import SKIP, has_display, pixel  # noqa: E402

# SDL keycodes: F5 is the scancode 62 with the scancode bit (1 << 30).
F5 = (1 << 30) | 62


def named(items, word, translated):
    return [i for i in items if i[0].endswith("###" + word) or i[0].split("###")[0] in (word, translated)]


def centre(shot, item):
    _, x, y, w, h = item
    return pixel(shot, x + w // 2, y + h // 2)


def main():
    tool, outdir = sys.argv[1], sys.argv[2]
    if not has_display():
        return SKIP
    os.makedirs(outdir, exist_ok=True)

    def session(name, lang, ini, *args):
        config = os.path.join(outdir, "cfg-" + name)
        shutil.rmtree(config, ignore_errors=True)
        os.makedirs(config)
        with open(os.path.join(config, "config.ini"), "w") as f:
            f.write(ini)
        return shoot(tool, outdir, name, "--page", "8", "--language", lang, "--session", "--no-audio",
                     "--frames", "12", *args, program=("--config-dir", config))

    for lang in ("en", "ja"):
        page = ("--page", "8", "--language", lang, "--controls-category")
        for art in ("art", "no-art"):
            extra = ("--no-controller-art",) if art == "no-art" else ()
            shot, items = shoot(tool, outdir, f"controls-p1-{art}-{lang}", *page, "0", *extra)
            hotspots = [i for i in items if i[0] == "hotspot"]
            if len(hotspots) != 12:
                sys.exit(f"player 1 ({art}, {lang}): {len(hotspots)} hotspots, not 12")
            if art == "art":
                idle = [centre(shot, i) for i in hotspots]
        # The shell routes a newly connected pad to port 1 by itself.
        _, items = session(f"controls-p1-pad-{lang}", lang, "", "--controls-category", "0", "--gamepad-connect")
        if named(items, "Assign Pad", "パッドを割り当て"):
            sys.exit(f"player 1 with a pad ({lang}): Assign Pad offered although the pad is on port 1")

        shot, items = shoot(tool, outdir, f"controls-capture-{lang}", *page, "0", "--script",
                            "click-item ###binding;frame;frame")
        if len(named(items, "Cancel", "キャンセル")) != 1:
            sys.exit(f"capture ({lang}): no Bind Input modal with its Cancel")
        listening = [centre(shot, i) for i in items if i[0] == "hotspot"]
        # Only Up (the first hotspot) turns to the warning colour; the modal's
        # dimming darkens every other one alike.
        if len(listening) != 12 or not far(listening[0], idle[0], 40):
            sys.exit(f"capture ({lang}): the Up hotspot is not highlighted ({idle[0]} -> {listening[:1]})")

        shot, items = session(f"controls-hotkeys-{lang}", lang, f"[bindings]\nHotkey.QuickLoad.key={F5}\n",
                              "--controls-category", "2")
        clears = named(items, "Clear", "クリア")
        if len(clears) != 2:
            sys.exit(f"hotkeys ({lang}): {len(clears)} Clear buttons, not 2 for the one conflict")
        for c in clears:
            r, g, b = centre(shot, c)
            if not (r > g + 60 and r > b + 60):
                sys.exit(f"hotkeys ({lang}): a Clear button is {r, g, b}, not the danger red")

        # A key step reaches a running capture through the shell's own
        # handling: the key is stored and saved, the cell reads Saved.
        name = f"controls-saved-{lang}"
        session(name, lang, "", "--controls-category", "0", "--script", "frame;click-item ###binding;frame;key x;frame")
        with open(os.path.join(outdir, "cfg-" + name, "config.ini")) as f:
            if "\nP1.Up.key=120\n" not in f.read():
                sys.exit(f"capture in a session ({lang}): x was not saved as Player 1 Up's key")

        _, items = session(f"controls-pointer-{lang}", lang, "[input]\nport1_device=menacer\n",
                           "--controls-category", "3")
        if not any(i[0] == "##pointer_input" for i in items):
            sys.exit(f"pointer ({lang}): no Pointer input switch")
        _, items = shoot(tool, outdir, f"controls-behavior-{lang}", *page, "4")
        cards = [i for i in items if "/Behavior" in i[0]]
        if len(cards) != 5 or len({c[1] for c in cards}) != 2:
            sys.exit(f"input behavior ({lang}): {len(cards)} cards, not 5 in two columns")
    print(f"controls page: hotspots, capture, conflict, pointer and behaviour; pictures in {outdir}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
