#!/usr/bin/env python3
"""The Settings page's Audio, Paths, System and GUI tabs and its two
dialogs on the display in $DISPLAY (tools/test.sh gives the tests a virtual
one); skipped without a display.

Each tab through --session with a fresh configuration folder, at 1280 x 800
in the rail layout and, at the interface scale 1.5 and 1280 x 1400, in the
strip (the content is then narrower than 640 scaled points), in English and
Japanese; the Audio tab without an audio stream (--no-audio), so its volume
and mute rows are disabled. The rail shows five category rows, the strip
five labelled buttons; a tab's own controls are there (the Audio tab's PSG
switch, the Paths tab's root field, the System tab's fast 32X switch, the
GUI tab's reduce-motion switch); the Japanese picture of a tab differs from
the English one.

The dialogs at 1280 x 800, reached through the page's own controls by the
script: OpenGL chosen in the Video tab's renderer combo and "Apply
Renderer" pressed open "Restart ZudaroDI?" (Action 55 saved the choice);
"Delete all autosaves...", below the fold of the Paths tab, pressed with
two autosaves in the save-state folder opens the delete dialog. Each with
its two buttons, in English and Japanese. Every picture is written as a PNG
beside its PPM for a person to look at.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from library_shots import shoot  # noqa: E402
from xvfb_shot_test import SKIP, has_display  # noqa: E402

# A control of each tab that records its label, and is above the fold.
TABS = {1: ("audio", "###Band-limited PSG"), 2: ("paths", "##storage_root_path"),
        3: ("system", "##fast_32x_switch"), 4: ("gui", "##reduce_motion")}


def main():
    tool, outdir = sys.argv[1], sys.argv[2]
    if not has_display():
        return SKIP
    os.makedirs(outdir, exist_ok=True)

    def session(name, lang, scale, *args, autosaves=False, size=None):
        config = os.path.join(outdir, "cfg-" + name)
        shutil.rmtree(config, ignore_errors=True)
        if autosaves:
            os.makedirs(os.path.join(config, "saves"))
            for stem, length in (("a", 1536), ("b", 512)):
                with open(os.path.join(config, "saves", stem + ".ss0"), "wb") as f:
                    f.write(bytes(length))
        # A later --size wins over the one shoot() gives.
        size = size or ("1280x800" if scale == "1" else "1280x1400")
        shot, items = shoot(tool, outdir, name, "--size", size, "--ui-scale", scale, "--session", "--frames", "12",
                            "--language", lang, "--page", "4", *args, program=("--config-dir", config))
        return shot, items

    pictures = {}
    for category, (slug, control) in TABS.items():
        for layout, scale in (("rail", "1"), ("strip", "1.5")):
            for lang in ("en", "ja"):
                name = f"settings-{slug}-{layout}-{lang}"
                extra = ("--no-audio",) if category == 1 else ()
                shot, items = session(name, lang, scale, "--category", str(category), *extra)
                labels = [i[0] for i in items]
                rail_rows = labels.count("##settings_category")
                if rail_rows != (5 if layout == "rail" else 0):
                    sys.exit(f"{name}: {rail_rows} rail rows")
                if layout == "strip" and not any(label.endswith("###Audio") for label in labels):
                    sys.exit(f"{name}: no strip button for Audio")
                if not any(label.endswith(control) for label in labels):
                    sys.exit(f"{name}: no {control} among the items")
                pictures[name] = shot[2]
            if pictures[f"settings-{slug}-{layout}-en"] == pictures[f"settings-{slug}-{layout}-ja"]:
                sys.exit(f"settings {slug} ({layout}): the same picture in English and Japanese")

    # The dialogs, each opened by its own button; their buttons are labelled
    # "<shown text>###<id>" in both languages.
    dialogs = {
        "restart": (0, False, "click-item ##renderer_card_backend;click-item OpenGL;click-item Apply Renderer;frame",
                    ("Restart Now", "Later")),
        "autosaves": (2, True, "click-item Delete all autosaves...;frame", ("Delete autosaves", "Cancel")),
    }
    for slug, (category, autosaves, script, buttons) in dialogs.items():
        for lang in ("en", "ja"):
            name = f"settings-dialog-{slug}-{lang}"
            shot, items = session(name, lang, "1", "--category", str(category), "--script", script,
                                  autosaves=autosaves)
            labels = [i[0] for i in items]
            for button in buttons:
                if not any(label.endswith("###" + button) for label in labels):
                    sys.exit(f"{name}: the dialog has no {button} button")
            pictures[name] = shot[2]
        if pictures[f"settings-dialog-{slug}-en"] == pictures[f"settings-dialog-{slug}-ja"]:
            sys.exit(f"settings dialog {slug}: the same picture in English and Japanese")

    print(f"settings tabs: rail and strip, English and Japanese, and the two dialogs; pictures in {outdir}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
