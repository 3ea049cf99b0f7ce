#!/usr/bin/env python3
"""The debugger beside a running game in the real program, on both
renderers (Vulkan on lavapipe with the validation layer): a config folder
that starts with the debugger open, the picture dumped at frame 120
(GENESIS_RENDER_DUMP), written as a PNG for a person to look at. Under
Vulkan the panel floats over the game: its part of the picture must differ
from the same frame without the debugger. Under OpenGL it opens in its own
window: the main window shows the game alone, and no failure to open that
window is printed. The validation layer must not complain. One more Vulkan
run starts on the All Tools workspace (its first tab, Video) through the
ROM's stored debugger session.

floating_panel_run.py --app EXE --rom ROM --work DIR --lavapipe ICD.json
"""
import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "app", "tests",
                                "scripts"))
from picture_proof import read_ppm, write_png  # noqa: E402


def dump(a, name, renderer, debugger_open, all_tools=False):
    config = os.path.join(a.work, "config-" + name)
    os.makedirs(config)
    with open(os.path.join(config, "config.ini"), "w") as f:
        f.write("[debugger]\nopen = %s\n" % ("true" if debugger_open else "false"))
    if all_tools:
        # The session the debugger keeps per ROM, named by the ROM's SHA-1.
        sessions = os.path.join(config, "debugger-sessions")
        os.makedirs(sessions)
        with open(a.rom, "rb") as f:
            key = hashlib.sha1(f.read()).hexdigest()
        session = {"debuggerOpen": True, "executeBreakpoints": [], "expressionBreakpoints": [],
                   "rasterBreakpoints": [], "memoryBreakpoints": [], "ramWatches": [],
                   "workspace": {"active": "tools"}}
        with open(os.path.join(sessions, key + ".json"), "w") as f:
            json.dump(session, f)
    ppm = os.path.join(a.work, name + ".ppm")
    env = dict(os.environ, SDL_AUDIO_DRIVER="dummy", GENESIS_RENDERER=renderer, GENESIS_RENDER_DUMP=f"120:{ppm}")
    if renderer == "vulkan":
        env.update(VK_DRIVER_FILES=a.lavapipe, VK_INSTANCE_LAYERS="VK_LAYER_KHRONOS_validation")
    result = subprocess.run([a.app, "--config-dir", config, a.rom], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=240)
    log = result.stdout.decode(errors="replace")
    if result.returncode != 0 or "Wrote render dump" not in log:
        sys.stdout.write(log)
        raise SystemExit(f"{name}: no render dump (status {result.returncode})")
    if "Validation Error" in log:
        sys.stdout.write(log)
        raise SystemExit(f"{name}: the Vulkan validation layer complained")
    if "Debugger window could not be created" in log or "Debugger OpenGL context could not be created" in log:
        sys.stdout.write(log)
        raise SystemExit(f"{name}: the separate debugger window did not open")
    shot = read_ppm(ppm)
    write_png(os.path.join(a.work, name + ".png"), *shot)
    return shot


def main():
    p = argparse.ArgumentParser()
    for arg in ("--app", "--rom", "--work", "--lavapipe"):
        p.add_argument(arg, required=True)
    a = p.parse_args()
    if not os.path.exists(a.rom):
        print(f"skipped: {a.rom} is missing")
        return 0
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    plain = dump(a, "game-opengl", "opengl", False)
    for renderer in ("opengl", "vulkan"):
        w, h, pixels = dump(a, f"debugger-{renderer}", renderer, True)
        if (w, h) != plain[:2]:
            raise SystemExit(f"{renderer}: the dump is {w} x {h}, the plain one {plain[0]} x {plain[1]}")
        # The panel opens at the top left: its title bar and toolbar cover
        # the game's first rows there.
        rows = range(0, min(h, 120))
        differ = sum(pixels[(y * w + x) * 3:(y * w + x) * 3 + 3] != plain[2][(y * w + x) * 3:(y * w + x) * 3 + 3]
                     for y in rows for x in range(0, min(w, 400), 4))
        if renderer == "vulkan" and differ < 1000:
            raise SystemExit(f"{renderer}: the top left looks like the game alone ({differ} samples differ)")
        if renderer == "opengl" and differ > 0:
            raise SystemExit(f"{renderer}: the panel floats in the main window ({differ} samples differ)")
        if renderer == "vulkan":
            visual = pixels
    # All Tools over the running game: the panel still floats, and its
    # workspace is not the Visual / Core one.
    w, h, pixels = dump(a, "debugger-vulkan-all-tools", "vulkan", True, all_tools=True)
    changed = sum(pixels[i:i + 3] != visual[i:i + 3] for i in range(0, min(len(pixels), len(visual)), 3 * 97))
    if (w, h) != plain[:2] or changed < 100:
        raise SystemExit(f"vulkan all tools: the picture is the Visual / Core one ({changed} samples differ)")
    print(f"the debugger floats over the game under Vulkan and has its own window under OpenGL; "
          f"pictures in {a.work}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
