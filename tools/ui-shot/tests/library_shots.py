#!/usr/bin/env python3
"""The Library page and the recently played rail on the display in $DISPLAY
(tools/test.sh gives the tests a virtual one); skipped without a display.

A fixture folder (two folders, two ROMs, a ZIP, a ".cue") is listed with
a.bin selected, in English and Japanese: every row shows a glyph, the sizes
end at one right edge, the selected row has its accent bar, and the detail
pane differs between the languages. The rail reads a recent_roms.txt that a
--session run wrote (a.bin with its Auto state, b.md whose state is gone, a
deleted ROM): the Auto card's picture band shows the game, the missing one's
does not. A --session run on the display draws the running game under the
interface, and dimmed under the Save States page that --page opens again
after the ROM's Action hid the menu. Every picture is written as a PNG
beside its PPM for a person.
"""
import os
import shutil
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_shot_test import SKIP, has_display, pixel, read_ppm, run, shot_items, write_png  # noqa: E402


def shoot(tool, outdir, name, *args, program=()):
    path = os.path.join(outdir, name + ".ppm")
    shell = ["--", *program] if program else []
    out = run([tool, "--size", "1280x800", "--items", *args, "--out", path, *shell],
              dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1", SDL_AUDIO_DRIVER="dummy"))
    shot = read_ppm(path)
    write_png(os.path.join(outdir, name + ".png"), *shot)
    return shot, shot_items(out)


def far(a, b, tolerance=24):
    return max(abs(p - q) for p, q in zip(a, b)) > tolerance


def colours(shot, x0, y0, x1, y1):
    return len({pixel(shot, x, y) for y in range(y0, y1) for x in range(x0, x1)})


def check_library(shot, items, lang):
    rows = [i for i in items if i[0] == "##library_file_row"]
    if len(rows) != 6:
        sys.exit(f"library ({lang}): {len(rows)} rows, not 6 (two folders, four files)")
    edges = []
    for n, (_, x, y, w, h) in enumerate(rows):
        mid = y + h // 2
        back = pixel(shot, x + 60, y + 4)
        # The glyph 12 s from the row's left edge, 18 s square.
        if not any(far(pixel(shot, gx, gy), back) for gx in range(x + 12, x + 30) for gy in range(mid - 9, mid + 9)):
            sys.exit(f"library ({lang}): row {n} shows no glyph")
        right = max((rx for rx in range(x + w // 2, x + w) for ry in range(mid - 8, mid + 8)
                     if far(pixel(shot, rx, ry), back)), default=None)
        edges.append(right)
    # Sizes and "folder" end 12 s before the row's right edge.
    if None in edges or max(edges) - min(edges) > 2:
        sys.exit(f"library ({lang}): the right-hand texts end at {edges}, not at one edge")
    _, x, y, _, h = rows[2]  # a.bin, selected
    if not far(pixel(shot, x, y + h // 2), pixel(shot, rows[3][1], rows[3][2] + h // 2)):
        sys.exit(f"library ({lang}): the selected row has no accent bar")
    return rows


def main():
    tool, rom, outdir = sys.argv[1:4]
    if not has_display():
        return SKIP
    shutil.rmtree(outdir, ignore_errors=True)
    lib, cfg = os.path.join(outdir, "lib"), os.path.join(outdir, "cfg")
    for d in ("Homebrew", "Prototypes"):
        os.makedirs(os.path.join(lib, d))
    for name in ("a.bin", "b.md", "gone.bin"):
        shutil.copyfile(rom, os.path.join(lib, name))
    with zipfile.ZipFile(os.path.join(lib, "pack.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.write(rom, "game.bin")
    with open(os.path.join(lib, "disc.cue"), "w") as f:
        f.write('FILE "disc.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n')

    # The recents as the program writes them: each ROM opened in turn, the
    # last one's Auto slot saved after 120 frames.
    script = ";".join([f"action 7 text={lib}/gone.bin", "emulate 60", f"action 7 text={lib}/b.md", "emulate 60",
                       f"action 7 text={lib}/a.bin", "emulate 120", "action 36 value=0"])
    run([tool, "--null", "--session", "--frames", "10", "--script", script, "--", "--config-dir", cfg],
        dict(os.environ, SDL_VIDEO_DRIVER="dummy", SDL_AUDIO_DRIVER="dummy"))
    os.remove(os.path.join(lib, "gone.bin"))
    for state in os.listdir(os.path.join(cfg, "saves")):
        if state.startswith("b-"):
            os.remove(os.path.join(cfg, "saves", state))

    panes = {}
    for lang in ("en", "ja"):
        shot, items = shoot(tool, outdir, f"library-{lang}", "--language", lang, "--library", lib, "--select",
                            os.path.join(lib, "a.bin"), "--page", "2", "--config-dir", cfg)
        rows = check_library(shot, items, lang)
        x0 = rows[0][1] + rows[0][3] + 24
        panes[lang] = [pixel(shot, x, y) for y in range(rows[0][2], rows[-1][2]) for x in range(x0, 1270)]
    if panes["en"] == panes["ja"]:
        sys.exit("the detail pane is the same in English and Japanese")
    print("library: six rows with glyphs, sizes right-aligned, a.bin selected, the pane translated")

    for lang in ("en", "ja"):
        shot, items = shoot(tool, outdir, f"rail-{lang}", "--language", lang, "--config-dir", cfg, "--home-rail")
        cards = [i for i in items if "HomeRecentCard" in i[0]]
        if len(cards) != 3:
            sys.exit(f"rail ({lang}): {len(cards)} cards, not 3")
        # Most recent first: a.bin with its Auto state, b.md, the deleted ROM.
        band = [colours(shot, x + 4, y + 4, x + w - 4, y + 80) for _, x, y, w, _ in cards]
        # A game picture has hundreds of colours; a glyph and a label tens.
        if band[0] < 4 * max(band[1], band[2]):
            sys.exit(f"rail ({lang}): picture bands have {band} colours; the Auto card should show the game")
        if sum(1 for i in items if i[0].startswith("Resume##")) != 1:
            sys.exit(f"rail ({lang}): Resume should be on the Auto card alone")
    print("rail: the Auto card shows the game, Resume only there")

    game = {}
    for name, menu in (("session-game", ["--no-menu"]), ("session-states", ["--page", "3"])):
        script = f"action 7 text={lib}/a.bin;emulate 120;frame"
        game[name], _ = shoot(tool, outdir, name, "--session", *menu, "--script", script,
                              program=["--config-dir", os.path.join(outdir, "cfg-" + name)])
    centre = (640 - 200, 400 - 150, 640 + 200, 400 + 150)
    if colours(game["session-game"], *centre) < 64:
        sys.exit("--session: no game picture under the interface")
    lit = sum(sum(pixel(game["session-game"], x, 300)) for x in range(900, 1100))
    dim = sum(sum(pixel(game["session-states"], x, 300)) for x in range(900, 1100))
    if not dim < lit * 0.75:
        sys.exit(f"--session: the game is not dimmed under the page ({dim} against {lit})")
    print(f"--session: the game drawn, dimmed under the Save States page; pictures in {outdir}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
