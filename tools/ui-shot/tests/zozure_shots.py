#!/usr/bin/env python3
"""The presentation shader's windows on the display in $DISPLAY (tools/test.sh
gives the tests a virtual one); skipped without a display.

In English and Japanese over the tool's test picture: the tuning panel on
its "Capture" and "ZozureDidaru" tabs sits at the top right, 16 points from
the edges; the debug legend of views 10 and 25 shows its swatches in the
views' own colours and view 39 its note without swatches; Now Playing's
picture block with its Advanced section open adds the scaling and aspect
controls and the twelve sliders; and the Raw comparison line stays visible over the picture's
cyan (a dark edge on each side of it). Every picture is written as a PNG
beside its PPM for a person to look at.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_shot_test import SKIP, has_display, pixel, read_ppm, run, shot_items, write_png  # noqa: E402

W, H = 960, 672

# Swatch colours of the legends' tables that the test picture does not hold.
LEGEND_COLOURS = {
    10: [(0x1E, 0xDC, 0x50), (0x3C, 0x78, 0xFF), (0xFF, 0x46, 0x46), (0xD2, 0x50, 0xFF)],
    25: [(0x00, 0xA5, 0xFF), (0x00, 0xFF, 0x40), (0xFF, 0xD1, 0x00), (0xFF, 0x8C, 0x00), (0xFF, 0xD9, 0x00)],
}


def shoot(tool, outdir, name, *args):
    path = os.path.join(outdir, name + ".ppm")
    out = run([tool, "--size", f"{W}x{H}", "--game", "--items", *args, "--out", path],
              dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1", SDL_AUDIO_DRIVER="dummy"))
    shot = read_ppm(path)
    write_png(os.path.join(outdir, name + ".png"), *shot)
    return shot, shot_items(out)


def named(items, ident):
    """The first item whose label is ident or ends in ###ident."""
    return next((i for i in items if i[0] == ident or i[0].endswith("###" + ident)), None)


def colours_in(shot, x0, y0, x1, y1):
    return {pixel(shot, x, y) for y in range(y0, y1) for x in range(x0, x1)}


def check_panel(tool, outdir, lang, tab, own):
    shot, items = shoot(tool, outdir, f"panel-{tab}-{lang}", "--language", lang, "--zozure-panel", tab)
    window = named(items, "ZozureDidaru Tuning")
    if not window:
        sys.exit(f"panel {tab} ({lang}): no tuning window")
    _, x, y, w, _ = window
    if (x + w, y) != (W - 16, 16):
        sys.exit(f"panel {tab} ({lang}): the window's top right corner is at {(x + w, y)}, not {(W - 16, 16)}")
    if not named(items, own):
        sys.exit(f"panel {tab} ({lang}): the tab does not show {own!r}")
    return shot, window


def check_legend(tool, outdir, lang, mode):
    shot, _ = shoot(tool, outdir, f"legend-{mode}-{lang}", "--language", lang, "--no-menu", "--debug-mode",
                    str(mode))
    # The legend's corner: (W - 12, 12), pivot top right; the picture's top
    # right bar behind it is black.
    if pixel(shot, W - 20, 20) == (0, 0, 0):
        sys.exit(f"legend {mode} ({lang}): no window at the top right")
    region = colours_in(shot, W // 2, 12, W - 12, H // 2)
    expected = LEGEND_COLOURS.get(mode, [])
    missing = [c for c in expected if c not in region]
    if missing:
        sys.exit(f"legend {mode} ({lang}): swatches missing in {missing}")
    if mode not in LEGEND_COLOURS and any(c in region for cs in LEGEND_COLOURS.values() for c in cs):
        sys.exit(f"legend {mode} ({lang}): a note-only view shows swatches")


def check_comparison_line(tool, outdir):
    shot, _ = shoot(tool, outdir, "compare-line", "--no-menu", "--compare", "0.4")
    line = int(W * 0.4)
    cyan = pixel(shot, line, H - 10)
    if max(cyan) < 150:
        sys.exit(f"compare: no line at x {line} ({cyan})")
    # Over every row, cyan squares included, both neighbours of the line are dark.
    for y in range(2, H - 2):
        for x in (line - 1, line + 1):
            if max(pixel(shot, x, y)) > 100:
                sys.exit(f"compare: the line has no dark edge at {x},{y} ({pixel(shot, x, y)})")


def main():
    tool, outdir = sys.argv[1], sys.argv[2]
    if not has_display():
        return SKIP
    os.makedirs(outdir, exist_ok=True)
    panels = {}
    for lang in ("en", "ja"):
        check_panel(tool, outdir, lang, "capture", "Save Problem Sample")
        panels[lang] = check_panel(tool, outdir, lang, "tuning", "Balanced")
        for mode in (10, 25, 39):
            check_legend(tool, outdir, lang, mode)
        _, closed = shoot(tool, outdir, f"now-playing-{lang}", "--language", lang, "--page", "1",
                          "--pause-group", "1")
        _, opened = shoot(tool, outdir, f"now-playing-advanced-{lang}", "--language", lang, "--page", "1",
                          "--pause-group", "1", "--picture-advanced")
        # Scaling, aspect and the twelve sliders.
        if len(opened) < len(closed) + 14:
            sys.exit(f"now playing ({lang}): Advanced adds {len(opened) - len(closed)} controls, not 14")
    # The Japanese panel's title bar is drawn in its own words.
    (en, (_, x, y, w, _)), (ja, _) = panels["en"], panels["ja"]
    if all(pixel(en, tx, ty) == pixel(ja, tx, ty) for ty in range(y, y + 31) for tx in range(x, x + w)):
        sys.exit("panel: the Japanese title bar equals the English one")
    check_comparison_line(tool, outdir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
