#!/usr/bin/env python3
"""The Movies page on the display in $DISPLAY (tools/test.sh gives the
tests a virtual one); skipped without a display.

A --session run opens the ROM and records three movies through Actions 38
and 39, then shows the page in English and Japanese: three cards, each with
its header strip (the clicked card's in the accent colour, so it differs
from the others') and a Play button, and the two languages differ in the
Recording card. Without a game the page shows the no-ROM card with Open
ROM... in both languages. Every picture is written as a PNG beside its PPM
for a person to look at.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from library_shots import colours, far, shoot  # noqa: E402
from xvfb_shot_test import SKIP, has_display, pixel  # noqa: E402


def main():
    tool, rom, outdir = sys.argv[1], sys.argv[2], sys.argv[3]
    if not has_display():
        return SKIP
    os.makedirs(outdir, exist_ok=True)
    record = "action 38;emulate 60;action 39;"
    script = f"action 7 text={rom};emulate 30;{record}{record}{record}page 7;frame;frame;click-item MovieLibraryCard#1;frame"

    def session(name, lang, *args):
        config = os.path.join(outdir, "cfg-" + name)
        shutil.rmtree(config, ignore_errors=True)
        return shoot(tool, outdir, name, "--session", "--frames", "20", "--language", lang, *args,
                     program=("--config-dir", config))

    recording = {}
    for lang in ("en", "ja"):
        shot, items = session(f"movies-{lang}", lang, "--script", script, "--page", "7")
        cards = [i for i in items if i[0] == "MovieLibraryCard"]
        plays = [i for i in items if i[0].endswith("###Play")]
        if len(cards) != 3 or len(plays) != 3:
            sys.exit(f"movies ({lang}): {len(cards)} cards and {len(plays)} Play buttons, not 3 and 3")
        # The header strip starts 10 points in; the middle card was clicked.
        strips = [pixel(shot, x + 30, y + 14) for _, x, y, _, _ in cards]
        if not far(strips[1], strips[0]) or not far(strips[1], strips[2]) or far(strips[0], strips[2], 8):
            sys.exit(f"movies ({lang}): header strips {strips}: the selected one should differ, the others not")
        for n, (_, x, y, w, _) in enumerate(cards):
            # Name, path and the three cells: many text colours in the body.
            if colours(shot, x + 12, y + 68, x + w - 12, y + 150) < 20:
                sys.exit(f"movies ({lang}): card {n} shows no text in its body")
        # The click only selected: nothing plays.
        if any(i[0].endswith("###Stop Playback") for i in items):
            sys.exit(f"movies ({lang}): a movie plays after a card was selected")
        switch = next(i for i in items if i[0] == "##movie_auto_record_switch")
        recording[lang] = shot[2][(switch[2] - 40) * 1280 * 3:(switch[2] + 40) * 1280 * 3]
    if recording["en"] == recording["ja"]:
        sys.exit("movies: the Recording card is the same in English and Japanese")
    for lang in ("en", "ja"):
        shot, items = session(f"movies-no-rom-{lang}", lang, "--page", "7")
        if not any(i[0].endswith("###Open ROM...") for i in items) or any(i[0] == "MovieLibraryCard" for i in items):
            sys.exit(f"movies, no game ({lang}): Open ROM... missing or cards shown")
    print(f"movies page: three cards with strips and Play, the no-ROM card; pictures in {outdir}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
