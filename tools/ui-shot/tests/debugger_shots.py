#!/usr/bin/env python3
"""The debugger panel's Code / ROM workspace on the display in $DISPLAY
(tools/test.sh gives the tests a virtual one); skipped without a display.

A --session run opens the counting loop (debugger/tests/roms/loop.s), shows
the debugger (Action 104), switches it to Code / ROM, adds the expression
breakpoint "D0 == 500" and an execute breakpoint at $00020A, and runs a
few frames: the expression stops the loop after its ADDQ, so the panel
shows the stop in its status line, the listing with the PC row lit, the
registers, the breakpoints and, below, the memory rows (the Memory tab).
A third run opens the picture program (debugger/tests/roms/scene.s) in the
Visual / Core workspace and clicks the middle of the game preview, where
its sprite is: the inspector explains a sprite pixel (three writer rows:
Palette, Pattern, Sprite table) and the Messages tab holds its KDebug line.
The 80-sprite program (debugger/tests/roms/sprites.s) shows the All Tools
VRAM viewer's Tiles, Hex and Map tabs and the Sprites tab; the project's
test boot ROM with a self-made disc shows the Mega CD tab's Gate Array and
Disc tabs.

In English and Japanese, whose pictures differ; every picture is written
as a PNG beside its PPM for a person to judge the layout and the glyphs.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from library_shots import shoot  # noqa: E402
from xvfb_shot_test import SKIP, has_display  # noqa: E402


def main():
    tool, rom, outdir, scene_rom = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    sprites_rom, boot_rom, make_discs = sys.argv[5], sys.argv[6], sys.argv[7]
    if not has_display():
        return SKIP
    shutil.rmtree(outdir, ignore_errors=True)
    os.makedirs(outdir)
    game = os.path.join(outdir, "loop.bin")
    shutil.copyfile(rom, game)
    scene = os.path.join(outdir, "scene.bin")
    shutil.copyfile(scene_rom, scene)
    sprites = os.path.join(outdir, "sprites.bin")
    shutil.copyfile(sprites_rom, sprites)
    bios = os.path.join(outdir, "bios")
    os.makedirs(bios)
    shutil.copyfile(boot_rom, os.path.join(bios, os.path.basename(boot_rom)))
    discs = os.path.join(outdir, "discs")
    subprocess.run([sys.executable, make_discs, discs], check=True, stdout=subprocess.DEVNULL)
    disc = os.path.join(discs, "disc.iso")
    # All Tools over the 80-sprite program, then its VRAM tab.
    vram = (f"action 7 text={sprites};action 104;frame;emulate 3;frame;click-item All Tools;frame;"
            "click-item VRAM;frame;")
    mcd = (f"action 7 text={disc};action 104;frame;emulate 120;frame;click-item All Tools;frame;"
           "click-item Mega CD###Mega CD;frame;")
    steps = {
        # The execute breakpoint on the loop's last BRA (reached only once
        # the count is done) leaves the stop to the expression.
        "breakpoints": (f"action 7 text={game};action 104;frame;click-item Code / ROM;frame;"
                        "action 113 text=\"D0 == 500\";action 110 value=530;emulate 5;frame;frame"),
        # The Memory tab, then the details pane maximised so that its rows
        # are in view.
        "memory": (f"action 7 text={game};action 104;frame;click-item Code / ROM;frame;"
                   "action 113 text=\"D0 == 500\";emulate 5;frame;click-item Memory###Memory;frame;"
                   "click-item Focus#2;frame;frame"),
        # The preview's middle is the sprite's (the picture is fitted
        # centred); a click selects it and the next capture explains it.
        "visual": (f"action 7 text={scene};action 104;frame;click-item Visual / Core;frame;emulate 3;frame;"
                   "click-item DebuggerGamePreview;frame;frame;frame"),
        # All Tools: the VDP Assets tab with the CRAM editor opened on the
        # sprite's green (palette 2, colour 5), and the Sprites tab with
        # the SAT canvas and the list (the Video tab's layers panel has a
        # "Sprites" checkbox drawn before the tab: another tab is opened
        # first). Tabs record no label: they are found by their id.
        "assets": (f"action 7 text={scene};action 104;frame;emulate 3;frame;click-item All Tools;frame;"
                   "click-item VDP Assets###VDP Assets;frame;frame;"
                   "click-item ##palette_swatch#37;frame;frame"),
        "sprites": (f"action 7 text={scene};action 104;frame;emulate 3;frame;click-item All Tools;frame;"
                    "click-item VDP Assets###VDP Assets;frame;"
                    "click-item Sprites###Sprites;frame;frame"),
        "vram-tiles": vram + "frame",
        "vram-hex": vram + "click-item Hex###Hex;frame;frame",
        # The window from plane row 27, the program's row of pattern 2: its
        # second cell selected, with its details.
        "vram-map": vram + ("click-item Map###Map;frame;click-item Cell Y;frame;"
                            "key ctrl+a;text 27;key return;frame;frame;frame;"
                            "click-item 1,27##vdp_plane_cell_select_1;frame;frame"),
        "sprites80": (f"action 7 text={sprites};action 104;frame;emulate 3;frame;click-item All Tools;frame;"
                      "click-item VDP Assets###VDP Assets;frame;"
                      "click-item Sprites###Sprites;frame;"
                      "click-item 0F##vdp_sprite_select_15;frame;click-item Selected sprite;"
                      "frame;click-item VDPSpritePreview;frame;frame"),
        "mcd": mcd + "frame",
        "mcd-disc": mcd + "click-item Disc###Disc;frame;frame",
        # The same with the inspector's pane maximised: all its rows in view.
        "inspector": (f"action 7 text={scene};action 104;frame;click-item Visual / Core;frame;emulate 3;frame;"
                      "click-item DebuggerGamePreview;frame;click-item Focus#1;frame;frame;frame"),
    }
    shots = {}
    for view, script in steps.items():
        for lang in ("en", "ja"):
            name = f"debugger-{view}-{lang}"
            config = os.path.join(outdir, "cfg-" + name)
            shot, items = shoot(tool, outdir, name, "--size", "1280x800", "--session", "--no-menu", "--frames",
                                str(len(script.split(";")) + 10), "--language", lang, "--script", script,
                                program=("--config-dir", config, "--mcd-bios", bios))
            labels = [i[0] for i in items]
            first = "###Resume" if view in ("breakpoints", "memory") else "###Pause"
            # The sprite preview lies below the fold: the toolbar scrolls away.
            toolbar = () if view == "sprites80" else (first, "###Step", "###Step Back", "###Run to Breakpoint",
                                                      "###Code / ROM")
            for wanted in toolbar:
                if not any(label.endswith(wanted) for label in labels):
                    sys.exit(f"{name}: no toolbar item {wanted}")
            rows = [label for label in labels if label.endswith("##address")]
            if view == "breakpoints" and (len(rows) < 5 or "$000204##address" not in rows):
                sys.exit(f"{name}: the listing shows {rows}, not the rows from the PC $000204")
            if view == "memory" and sum(label.endswith("###byte") for label in labels) < 16:
                sys.exit(f"{name}: no memory rows")
            if view == "visual" and not any(label.endswith("###Open Tile") for label in labels):
                sys.exit(f"{name}: no Open Tile")
            if view == "assets" and not any(label.endswith("###Apply CRAM color") for label in labels):
                sys.exit(f"{name}: the CRAM editor did not open")
            if view == "sprites" and not any(label == "SpritesSatCanvasHit" for label in labels):
                sys.exit(f"{name}: no SAT canvas")
            if view == "vram-tiles" and not any(label.endswith("###Atlas scale") for label in labels):
                sys.exit(f"{name}: no atlas")
            if view == "vram-hex" and not any(label.endswith("###Edit bytes in Memory") for label in labels):
                sys.exit(f"{name}: no Hex tab")
            if view == "vram-map" and sum("##vdp_plane_cell_select_" in label for label in labels) < 5:
                sys.exit(f"{name}: no plane cells")
            if view == "inspector":
                if sum(label.endswith("###Add asset write breakpoint") for label in labels) != 3:
                    sys.exit(f"{name}: the inspector does not show a sprite pixel's three writer rows")
            shots[name] = shot
    for view in steps:
        if shots[f"debugger-{view}-en"][2] == shots[f"debugger-{view}-ja"][2]:
            sys.exit(f"debugger {view}: the English and Japanese pictures are the same")
    print(f"debugger: toolbar, listing from the PC, the inspected sprite pixel, both languages; "
          f"pictures in {outdir}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
