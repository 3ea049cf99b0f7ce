#!/usr/bin/env python3
"""The Cheats page and the Memory Lab on the display in $DISPLAY
(tools/test.sh gives the tests a virtual one); skipped without a display.

A --session run opens the RAM counter program (the word 0x1234 at $FF0020,
a byte at $FF0010 counting frames). The Cheats page holds a code of each
kind, added by Actions (raw "FF0010:05", Game Genie "REBT-A618" and Pro
Action Replay "0003FC:4E71", both patching the program's unused last
words), the second switched off: three rows. The Memory Lab holds an 8-bit
snapshot narrowed by "Increased": the counter's row is listed, and clicked,
which selects it and shows the selected-address card below the fold (its
Target Value field, filled with the row's value, is clicked into view, and
"Freeze As Cheat"). Both in English and Japanese, whose pictures
differ. Every picture is written as a PNG beside
its PPM for a person to judge the rows' colours and texts.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from library_shots import shoot  # noqa: E402
from xvfb_shot_test import SKIP, has_display  # noqa: E402


def main():
    tool, rom, outdir = sys.argv[1], sys.argv[2], sys.argv[3]
    if not has_display():
        return SKIP
    shutil.rmtree(outdir, ignore_errors=True)
    os.makedirs(outdir)
    game = os.path.join(outdir, "counter.bin")
    shutil.copyfile(rom, game)

    def session(name, lang, page, script):
        config = os.path.join(outdir, "cfg-" + name)
        # Tall enough for the Memory Lab's result rows under its cards.
        return shoot(tool, outdir, name, "--size", "1280x1300", "--session", "--frames", str(len(script.split(";")) + 30), "--language",
                     lang, "--page", str(page), "--script", script, program=("--config-dir", config))

    cheats = (f"action 7 text={game};emulate 10;action 21 text=FF0010:05 text2=\"Lives\";"
              "action 21 text=REBT-A618;action 21 text=0003FC:4E71 text2=\"Padding patch\";action 23 value=1")
    # The Memory Lab's actions need the menu, which holds the game: Escape
    # opens it for the snapshot, lets a frame run and opens it again for
    # "Increased"; then the page is opened and the counter's row clicked;
    # its Target Value field, below the fold, is clicked into view.
    lab = (f"action 7 text={game};emulate 10;key escape;frame;action 29 value=0;key escape;frame;emulate 1;"
           "key escape;frame;action 30 value=2;frame;page 6;frame;click-item FF0010;frame;click-item ##ram_target_value;frame")
    shots = {}
    for lang in ("en", "ja"):
        shot, items = session(f"cheats-{lang}", lang, 5, cheats)
        toggles = [i for i in items if i[0] == "##toggle"]
        if len(toggles) != 3:
            sys.exit(f"cheats ({lang}): {len(toggles)} rows, not 3")
        shots[f"cheats-{lang}"] = shot
        shot, items = session(f"memory-lab-{lang}", lang, 6, lab)
        if not any(i[0] == "FF0010" for i in items):
            sys.exit(f"memory lab ({lang}): no row FF0010 after Increased")
        labels = [i[0] for i in items]
        if "##ram_target_value" not in labels or not any(label.endswith("###Freeze As Cheat") for label in labels):
            sys.exit(f"memory lab ({lang}): the clicked row is not selected (no selected-address card)")
        shots[f"memory-lab-{lang}"] = shot
    for page in ("cheats", "memory-lab"):
        if shots[f"{page}-en"][2] == shots[f"{page}-ja"][2]:
            sys.exit(f"{page}: the English and Japanese pictures are the same")
    print(f"tools pages: three cheat rows, the lab's narrowed rows; pictures in {outdir}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
