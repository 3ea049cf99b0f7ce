#!/usr/bin/env python3
"""The play pages on the display in $DISPLAY (tools/test.sh gives the tests
a virtual one); skipped without a display.

A --session run opens the ROM, saves slots 0, 3 and 5 with 60 frames
between them and shows the Save States page: the three saved cards show
the game's picture, an empty card does not. Now Playing on each group
(--pause-group) in English and Japanese: the live preview is drawn one
texel to a pixel (no more colours than the console shows, where a scaled
picture would blend), the tab row differs between the languages; at the
program's default window the preview shows the whole frame. Home with
the game and without one. Every picture is written as a PNG beside its PPM
for a person to look at.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from library_shots import colours, shoot  # noqa: E402
from xvfb_shot_test import SKIP, has_display, pixel, read_ppm, run, write_png  # noqa: E402


def default_window(tool, outdir, script):
    """Now Playing at the program's default window, 960 x 672 at 125 %: the
    tool runs the program's renderer, which makes the preview at the area's
    size. The area is shorter than the frame; the whole frame must show,
    fitted (320:224), not a band of its middle lines as wide as the frame."""
    config = os.path.join(outdir, "cfg-default-window")
    shutil.rmtree(config, ignore_errors=True)
    path = os.path.join(outdir, "now-playing-default-window.ppm")
    out = run([tool, "--size", "960x672", "--ui-scale", "1.25", "--items", "--session", "--frames", "40",
               "--page", "1", "--script", script, "--out", path, "--", "--config-dir", config],
              dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1", SDL_AUDIO_DRIVER="dummy"))
    shot = read_ppm(path)
    write_png(os.path.join(outdir, "now-playing-default-window.png"), *shot)
    line = next((x for x in out.splitlines() if x.startswith("preview ")), None)
    if line is None:
        sys.exit("default window: no live preview drawn")
    f = dict(kv.split("=") for kv in line.split()[1:])
    x, y, w, h = (int(f[k]) for k in ("x", "y", "w", "h"))
    # The demo's frame has no black column or line: what is not the
    # preview's black border is the picture.
    lit = [c for c in range(x, x + w) if any(pixel(shot, c, r) != (0, 0, 0) for r in range(y, y + h))]
    rows = [r for r in range(y, y + h) if any(pixel(shot, c, r) != (0, 0, 0) for c in range(x, x + w))]
    if not lit or not rows:
        sys.exit(f"default window: the preview at {line} is black")
    pw, ph = lit[-1] - lit[0] + 1, rows[-1] - rows[0] + 1
    if ph < h - 2 or not 1.3 <= pw / ph <= 1.55:
        sys.exit(f"default window: the picture in the {w} x {h} preview is {pw} x {ph}, not the whole "
                 f"frame fitted (about {round(h * 320 / 224)} x {h})")
    print(f"default window: the whole frame, {pw} x {ph}, in the {w} x {h} preview")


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
    default_window(tool, outdir, script)
    for lang in ("en", "ja"):
        session(f"home-game-{lang}", lang, "--script", script, "--page", "0")
        session(f"home-none-{lang}", lang, "--page", "0")
    print(f"play pages: saved cards show the game, the preview is 1:1; pictures in {outdir}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
