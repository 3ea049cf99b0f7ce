#!/usr/bin/env python3
"""The play pages on the display in $DISPLAY (tools/test.sh gives the tests
a virtual one); skipped without a display.

A --session run opens the ROM, saves slots 0, 3 and 5 with 60 frames
between them and shows the Save States page: the three saved cards show
the game's picture, an empty card does not. Now Playing on each group
(--pause-group) in English and Japanese: the live preview is drawn one
texel to a pixel (no more colours than the console shows, where a scaled
picture would blend), the tab row differs between the languages. Home with
the game and without one. Every picture is written as a PNG beside its PPM
for a person to look at.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from library_shots import colours, shoot  # noqa: E402
from xvfb_shot_test import SKIP, has_display  # noqa: E402


def main():
    tool, rom, outdir = sys.argv[1], sys.argv[2], sys.argv[3]
    if not has_display():
        return SKIP
    os.makedirs(outdir, exist_ok=True)
    script = (f"action 7 text={rom};emulate 300;action 36 value=0;emulate 60;action 36 value=3;"
              "emulate 60;action 36 value=5;frame")

    def session(name, lang, *args):
        config = os.path.join(outdir, "cfg-" + name)
        shutil.rmtree(config, ignore_errors=True)
        return shoot(tool, outdir, name, "--session", "--frames", "40", "--language", lang, *args,
                     program=("--config-dir", config))

    shot, items = session("states-en", "en", "--script", script, "--page", "3")
    cards = [i for i in items if i[0] == "SaveStateSlotHit"]
    # The last row may lie below the window (the page scrolls).
    if len(cards) < 9:
        sys.exit(f"save states: {len(cards)} cards, not 9 or 10")
    # Empty cards are glass over the dimmed game (a few hundred soft
    # colours); a thumbnail is the game itself, far more.
    counts = []
    for slot in range(9):
        _, x, y, w, h = cards[slot]
        counts.append(colours(shot, x + 8, y + 8, x + w - 8, y + h // 2))
    saved = [counts[slot] for slot in (0, 3, 5)]
    empty = [c for slot, c in enumerate(counts) if slot not in (0, 3, 5)]
    if min(saved) <= 2 * max(empty):
        sys.exit(f"save states: colours of the cards' picture areas {counts}")
    tabs = {}
    for lang in ("en", "ja"):
        for group in (0, 1, 2):
            shot, items = session(f"now-playing-{group}-{lang}", lang, "--script", script, "--page", "1",
                                  "--pause-group", str(group))
            resume = next(i for i in items if i[0].endswith("###Resume"))
            # The preview sits in the viewport card left of the transport
            # card that holds Resume; its middle is the picture's.
            cx, cy = (267 + resume[1] - 20) // 2, 416
            shown = colours(shot, cx - 100, cy - 70, cx + 100, cy + 70)
            if not 4 <= shown <= 64:
                sys.exit(f"now playing ({lang}, group {group}): {shown} colours in the preview's middle")
            tabs.setdefault(lang, shot[2][(160 * 1280) * 3:(190 * 1280) * 3])
    if tabs["en"] == tabs["ja"]:
        sys.exit("now playing: the tab row is the same in English and Japanese")
    for lang in ("en", "ja"):
        session(f"home-game-{lang}", lang, "--script", script, "--page", "0")
        session(f"home-none-{lang}", lang, "--page", "0")
    print(f"play pages: saved cards show the game, the preview is 1:1; pictures in {outdir}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
