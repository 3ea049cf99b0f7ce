#!/usr/bin/env python3
"""The About page on the display in $DISPLAY (tools/test.sh gives the tests
a virtual one); skipped without a display.

The reviewer's picture at 1280x800 (the page's top: the project card and
the Runtime facts as OpenGL reports them), then the whole page in a window
tall enough to hold it with SDL3's notice opened by a click on its header,
in English and Japanese. The open notice pushes the next header down by
the height of its licence text. And the reviewer's command at 1280x800,
where the notices are below the fold: the click scrolls the header into
view, and its licence text is drawn under it (rows of light text pixels
down to the next header or the window's bottom). Every picture is written
as a PNG beside its PPM for a person to look at.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_shot_test import SKIP, has_display, read_ppm, run, write_png  # noqa: E402

SDL3 = "SDL3 — zlib license"
NEXT = "Dear ImGui — MIT license"


def shoot(tool, outdir, name, size, *args, picture=False):
    path = os.path.join(outdir, name + ".ppm")
    out = run([tool, "--size", size, "--items", "--page", "10", *args, "--out", path],
              dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1", SDL_AUDIO_DRIVER="dummy"))
    shot = read_ppm(path)
    write_png(os.path.join(outdir, name + ".png"), *shot)
    items = {}
    for line in out.splitlines():
        if line.startswith("item label="):
            label, rest = line[len("item label="):].rsplit(" ", 6)[0], line.rsplit(" ", 6)[1:]
            fields = dict(f.split("=", 1) for f in rest)
            items.setdefault(label, (int(fields["y"]), int(fields["h"])))
    return (items, shot) if picture else items


def text_rows(shot, x0, x1, y0, y1):
    """Rows between y0 and y1 with a light pixel between x0 and x1."""
    w, _, pixels = shot
    return sum(1 for y in range(y0, y1)
               if any(max(pixels[(y * w + x) * 3:(y * w + x) * 3 + 3]) > 150 for x in range(x0, x1)))


def main():
    tool, outdir = sys.argv[1], sys.argv[2]
    if not has_display():
        return SKIP
    os.makedirs(outdir, exist_ok=True)
    for lang in ("en", "ja"):
        shoot(tool, outdir, f"about-top-{lang}", "1280x800", "--language", lang)
        closed = shoot(tool, outdir, f"about-closed-{lang}", "1280x2600", "--language", lang)
        opened = shoot(tool, outdir, f"about-sdl3-{lang}", "1280x2600", "--language", lang, "--frames", "14",
                       "--script", f"frame;frame;click-item {SDL3};frame;frame")
        if SDL3 not in closed or NEXT not in closed or NEXT not in opened:
            sys.exit(f"about ({lang}): the notice headers are not all drawn in a 2600-point window")
        gap_closed = closed[NEXT][0] - closed[SDL3][0]
        gap_open = opened[NEXT][0] - opened[SDL3][0]
        # SDL3's zlib licence text is 18 lines.
        if gap_open < gap_closed + 250:
            sys.exit(f"about ({lang}): SDL3's notice did not open ({gap_closed} -> {gap_open} points)")
        # The reviewer's command (with --items and the language added).
        items, shot = shoot(tool, outdir, f"about-review-{lang}", "1280x800", "--language", lang, "--script",
                            f"click-item {SDL3};frame", picture=True)
        if SDL3 not in items:
            sys.exit(f"about review ({lang}): SDL3's header is not in view after the click")
        top = sum(items[SDL3])
        bottom = items[NEXT][0] if NEXT in items else shot[1]
        # Half of the 18 licence lines at least; a closed header leaves the
        # next one right under it.
        rows = text_rows(shot, 280, 700, top, min(bottom, shot[1]))
        if rows < 90:
            sys.exit(f"about review ({lang}): {rows} rows of text under SDL3's header, not its notice")
    print(f"about page: SDL3's notice opens under its header, scrolled to at 1280x800; pictures in {outdir}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
