#!/usr/bin/env python3
"""The interface's end-to-end suite: the screenshot tour over every staged
surface, and the keyboard and gamepad navigation tour, each entry one run of
the desktop program under its own virtual display (a shared display lets
another test's window take the focus between an injected press and its
release), in its own configuration and tour folders, without a ROM.

    tour_suite.py <zudarodi> <work folder> <screens folder> <matrix> <entry>

A screenshot entry checks every receipt (captured, the staged slug, the run
matrix matched through the program's own comparison, scrolled steps at their
end or middle), then writes each image as a PNG under <screens>/<entry>/ for
a person to look at and removes the PPM. `--list` prints the entries.
Exits 77 when there is no display (or, for the Vulkan entry, no lavapipe).
"""
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "ui-shot", "tests"))
from xvfb_shot_test import SKIP, read_ppm, write_png  # noqa: E402

def family(slug):
    for prefix, name in (("library", "library"), ("settings-", "settings"), ("autosave-", "settings"),
                         ("controls", "controls"), ("debugger", "debugger"), ("zozuredidaru-c", "debugger"),
                         ("zozuredidaru-t", "debugger"), ("about", "about"), ("update-", "about"),
                         ("cheats", "tools"), ("memory-lab", "tools"), ("movies", "tools"),
                         ("save-states", "tools")):
        if slug.startswith(prefix):
            return name
    return "play"  # Home, drawer, palette, Now Playing, rewind, the pause menus


def entries(matrix_slugs):
    """Every entry: name -> settings. The OpenGL screenshot entries cut the
    catalogue by page family so that they run side by side."""
    narrow = {"nav-collapsed", "nav-hover-open"}
    wide = [s for s in matrix_slugs if s not in narrow and s != "nav-persistent"]
    out = {}
    groups = {}
    for slug in wide:
        groups.setdefault(family(slug), []).append(slug)
    # Small families ride with a neighbour: fewer program starts.
    merged = {"pages": groups.pop("settings") + groups.pop("about"),
              "tools": groups.pop("tools") + groups.pop("controls"),
              "play": groups.pop("play") + groups.pop("library") + ["nav-persistent"],
              "debugger": groups.pop("debugger")}
    for name, steps in merged.items():
        out["gl-" + name] = {"steps": steps, "size": (960, 672)}
    out["gl-nav-narrow"] = {"steps": ["nav-collapsed", "nav-hover-open"], "size": (800, 560), "twice": True}
    out["vulkan"] = {"steps": ["library", "resume", "home-loaded", "save-states", "save-states-no-rom",
                               "now-playing", "pause-tools", "rewind-timeline", "rewind-missing-preview",
                               "controls", "debugger-code", "about"],
                     "size": (960, 672), "vulkan": True}
    out["japanese"] = {"steps": ["library", "library-navigation", "settings-video", "settings-video-aspect-stretch",
                                 "settings-system", "controls", "controls-many-conflicts", "now-playing",
                                 "pause-tools", "pause-close-rom", "command-palette-search", "about",
                                 "zozuredidaru-tuning", "debugger-visual"],
                       "size": (960, 672), "language": "ja"}
    out["keyboard"] = {"keyboard": True, "size": (960, 672)}
    return out


KEYBOARD_LINES = [
    "[GUI-KEYBOARD-TOUR] rewind-timeline preview-only selection and contextual exit passed",
    "[GUI-KEYBOARD-TOUR] home-no-rom-empty reached home-open-rom and requested the ROM picker",
    "[GUI-KEYBOARD-TOUR] library-navigation list/sort/typed-path/invalid-path passed",
    "[GUI-KEYBOARD-TOUR] nav-gamepad-open verified compact/persistent route, focus, Back and focused resize",
    "[GUI-KEYBOARD-TOUR] palette empty-results SDL Escape preserved Home",
    "[GUI-KEYBOARD-TOUR] pause-picture reached ##pause-shader and dispatched its action",
]


def lavapipe():
    for folder in ("/usr/share/vulkan/icd.d", "/usr/local/share/vulkan/icd.d"):
        if os.path.isdir(folder):
            for name in sorted(os.listdir(folder)):
                if name.startswith("lvp_icd."):
                    return os.path.join(folder, name)
    return None


def fail(message):
    sys.exit(message)


def run_program(exe, folder, env_extra, size, language):
    shutil.rmtree(folder, ignore_errors=True)
    config = os.path.join(folder, "cfg")
    os.makedirs(config)
    # No pacing: the tours count frames, not time, and the runs are CPU-bound.
    with open(os.path.join(config, "config.ini"), "w", encoding="utf-8") as f:
        f.write("[video]\nvsync = false\n[emulation]\nframe_limiter = false\n")
        if language:
            f.write(f"[ui]\nlanguage = {language}\n")
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZUDARODI_GUI_") and not k.startswith("GENESIS_")}
    env.update({"SDL_AUDIO_DRIVER": "dummy", "HOME": folder,
                "ZUDARODI_GUI_CAPTURE_WIDTH": str(size[0]), "ZUDARODI_GUI_CAPTURE_HEIGHT": str(size[1])})
    env.update(env_extra)
    cmd = [exe, "--config-dir", config]
    if shutil.which("xvfb-run"):
        cmd = ["xvfb-run", "-a", "-f", os.path.join(folder, "Xauthority"), "-s", "-screen 0 1280x1024x24"] + cmd
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env, timeout=600,
                       cwd=folder)
    return p


def matrix_for(matrix, entry, path):
    """The CI matrix with this entry's own language, size and renderer,
    written to this entry's own file (entries run side by side). The
    debugger's rows are the separate window's, at its own size, on OpenGL;
    with Vulkan the debugger floats in the main window."""
    size = list(entry["size"])
    expected = []
    for row in matrix["expected"]:
        row = dict(row)
        if entry.get("vulkan"):
            row["renderer"] = "vulkan"
            row["surface_kind"] = "main"
        if row["surface_kind"] == "main":
            row["logical_size"] = size
        if entry.get("language"):
            row["language"] = entry["language"]
        expected.append(row)
    with open(path, "w", encoding="utf-8") as f:
        json.dump({"expected": expected}, f)
    return path


def screenshot_entry(exe, work, screens, matrix, name, entry):
    folder = os.path.join(work, name)
    shots = os.path.join(folder, "shots")
    env = {"ZUDARODI_GUI_TOUR": "1", "ZUDARODI_GUI_TOUR_STEPS": ",".join(entry["steps"]),
           "ZUDARODI_GUI_TOUR_DIR": shots, "ZUDARODI_GUI_TOUR_FRAMES": "14", "ZUDARODI_GUI_TOUR_SETTLE": "12",
           "ZUDARODI_GUI_CAPTURE_DETERMINISTIC": "1", "ZUDARODI_GUI_CAPTURE_LOCAL_MINUTE": "720"}
    if entry.get("vulkan"):
        icd = lavapipe()
        if not icd:
            print("skipped: no lavapipe")
            sys.exit(SKIP)
        env.update({"GENESIS_RENDERER": "vulkan", "VK_DRIVER_FILES": icd,
                    "VK_INSTANCE_LAYERS": "VK_LAYER_KHRONOS_validation"})
    images = None
    for attempt in range(2 if entry.get("twice") else 1):
        os.makedirs(folder, exist_ok=True)
        env["ZUDARODI_GUI_CAPTURE_MATRIX"] = matrix_for(matrix, entry, os.path.join(work, name + ".matrix.json"))
        p = run_program(exe, folder, env, entry["size"], entry.get("language"))
        if p.returncode != 0:
            fail(f"{name}: exit {p.returncode}\n--- stdout\n{p.stdout}\n--- stderr\n{p.stderr}")
        if "Validation Error" in p.stdout + p.stderr:
            fail(f"{name}: the Vulkan validation layer complained\n{p.stderr}")
        receipts = sorted(f for f in os.listdir(shots) if f.endswith(".ppm.json"))
        if len(receipts) != len(entry["steps"]):
            fail(f"{name}: {len(receipts)} receipts for {len(entry['steps'])} steps: {receipts}")
        seen = {}
        for f in receipts:
            with open(os.path.join(shots, f), encoding="utf-8") as r:
                receipt = json.load(r)
            slug = f[f.index("-") + 1:-len(".ppm.json")]
            seen[slug] = receipt
            if receipt["status"] != "captured" or receipt["observed"]["state"] != slug:
                fail(f"{name}: {slug}: {receipt['status']} {receipt['observed']['state']}: {receipt['reason']}")
            y, top = receipt["scroll_y"], receipt["scroll_max"]
            if slug.endswith("-bottom") and abs(y - top) > 1:
                fail(f"{name}: {slug} scrolled to {y} of {top}")
            if slug.endswith("-middle") and abs(y - top / 2) > 1:
                fail(f"{name}: {slug} scrolled to {y} of {top}")
        if sorted(seen) != sorted(entry["steps"]):
            fail(f"{name}: receipts {sorted(seen)}")
        now = {f: read_ppm(os.path.join(shots, f)) for f in os.listdir(shots) if f.endswith(".ppm")}
        if images is not None and now != images:
            differ = sorted(f for f in now if now[f] != images.get(f))
            fail(f"{name}: two runs gave different images: {differ}")
        images = now
    out = os.path.join(screens, name)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    for f, (w, h, rgb) in sorted(images.items()):
        write_png(os.path.join(out, f[:-4] + ".png"), w, h, rgb)
        os.remove(os.path.join(shots, f))
    print(f"{name}: {len(images)} surfaces captured into {out}")


def keyboard_entry(exe, work, name, entry):
    folder = os.path.join(work, name)
    p = run_program(exe, folder, {"ZUDARODI_GUI_KEYBOARD_TOUR": "1"}, entry["size"], None)
    if p.returncode != 0:
        fail(f"{name}: exit {p.returncode}\n--- stdout\n{p.stdout}\n--- stderr\n{p.stderr}")
    missing = [line for line in KEYBOARD_LINES if line + "\n" not in p.stdout]
    if missing:
        fail(f"{name}: missing lines {missing}\n--- stdout\n{p.stdout}\n--- stderr\n{p.stderr}")
    print(f"{name}: every stop passed")


def main():
    exe, work, screens, matrix_path, name = sys.argv[1:6]
    with open(matrix_path, encoding="utf-8") as f:
        matrix = json.load(f)
    all_entries = entries([row["state"] for row in matrix["expected"]])
    if name == "--list":
        print("\n".join(all_entries))
        return 0
    if not shutil.which("xvfb-run") and not os.environ.get("DISPLAY"):
        print("skipped: no display")
        return SKIP
    entry = all_entries[name]
    exe = os.path.abspath(exe)
    os.makedirs(work, exist_ok=True)
    if entry.get("keyboard"):
        keyboard_entry(exe, work, name, entry)
    else:
        screenshot_entry(exe, work, screens, matrix, name, entry)
    return 0


if __name__ == "__main__":
    sys.exit(main())
