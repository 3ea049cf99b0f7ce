#!/usr/bin/env python3
"""Whole runs of the desktop program's screenshot tour, each under its own
virtual display (xvfb-run), in its own configuration and tour folders.

    tour_runs.py <zudarodi> <work folder> <case>

Cases: dump (OpenGL), dump-vulkan, deterministic (two runs, equal images),
auto (an automatic tour over six steps), and the failures fail-surface,
fail-dump, fail-settle, fail-identity. Each image is also written as a PNG
beside its PPM for a person to look at. Exits 77 when there is no display.
"""
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "ui-shot", "tests"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_shot_test import SKIP, read_ppm, write_png  # noqa: E402


def lavapipe():
    for folder in ("/usr/share/vulkan/icd.d", "/usr/local/share/vulkan/icd.d"):
        if os.path.isdir(folder):
            for name in sorted(os.listdir(folder)):
                if name.startswith("lvp_icd."):
                    return os.path.join(folder, name)
    return None


class Runner:
    def __init__(self, exe, work):
        self.exe = os.path.abspath(exe)
        self.work = work

    def run(self, name, env_extra, expect_status):
        folder = os.path.join(self.work, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        env = {k: v for k, v in os.environ.items() if not k.startswith("ZUDARODI_GUI_")}
        env.update({"SDL_AUDIO_DRIVER": "dummy", "ZUDARODI_GUI_CAPTURE_WIDTH": "960",
                    "ZUDARODI_GUI_CAPTURE_HEIGHT": "672", "HOME": folder})
        env.update({k: v.replace("@DIR@", folder) for k, v in env_extra.items()})
        cmd = [self.exe, "--config-dir", os.path.join(folder, "cfg")]
        if shutil.which("xvfb-run"):
            # Its own authority file: xvfb-run then makes no folder of its own
            # to clean up, which can fail while other displays come and go.
            cmd = ["xvfb-run", "-a", "-f", os.path.join(folder, "Xauthority"), "-s", "-screen 0 1280x1024x24"] + cmd
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env,
                           timeout=240, cwd=folder)
        if p.returncode != expect_status:
            sys.exit(f"{name}: exit {p.returncode}, expected {expect_status}\n--- stdout\n{p.stdout}\n"
                     f"--- stderr\n{p.stderr}")
        if "Validation Error" in p.stdout + p.stderr:
            sys.exit(f"{name}: the Vulkan validation layer complained\n{p.stdout}\n{p.stderr}")
        for root, _, files in os.walk(folder):
            for f in files:
                if f.endswith(".ppm"):
                    w, h, rgb = read_ppm(os.path.join(root, f))
                    write_png(os.path.join(root, f[:-4] + ".png"), w, h, rgb)
        return folder, p.stdout, p.stderr


def receipt(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def check(condition, message):
    if not condition:
        sys.exit(message)


def check_dump(runner, name, extra, renderer):
    folder, out, _ = runner.run(name, dict(extra, ZUDARODI_GUI_DUMP="library:@DIR@/lib.png",
                                           ZUDARODI_GUI_DUMP_EXIT="1"), 0)
    image = os.path.join(folder, "lib.ppm")
    check(f"Wrote GUI tour dump: {image}\n" in out, f"{name}: no write line\n{out}")
    w, h, _ = read_ppm(image)
    check((w, h) == (960, 672), f"{name}: image {w}x{h}")
    r = receipt(image + ".json")
    check(r["status"] == "captured", f"{name}: {r['status']}: {r['reason']}")
    check(r["observed"]["state"] == "library", f"{name}: state {r['observed']['state']}")
    check(r["framebuffer_size"] == [960, 672], f"{name}: framebuffer {r['framebuffer_size']}")
    check(r["observed"]["phase_frame"] == 12, f"{name}: phase frame {r['observed']['phase_frame']}")
    check(r["observed"]["renderer"] == renderer, f"{name}: renderer {r['observed']['renderer']}")
    return image


def main():
    exe, work, case = sys.argv[1], sys.argv[2], sys.argv[3]
    if not shutil.which("xvfb-run") and not os.environ.get("DISPLAY"):
        print("skipped: no display")
        return SKIP
    runner = Runner(exe, work)
    if case == "dump":
        check_dump(runner, "dump", {}, "opengl")
    elif case == "dump-vulkan":
        icd = lavapipe()
        if not icd:
            print("skipped: no lavapipe")
            return SKIP
        check_dump(runner, "dump-vulkan", {"GENESIS_RENDERER": "vulkan", "VK_DRIVER_FILES": icd,
                                           "VK_INSTANCE_LAYERS": "VK_LAYER_KHRONOS_validation"}, "vulkan")
    elif case == "deterministic":
        # Twice in the same folder (the page shows the folder's path).
        det = {"ZUDARODI_GUI_CAPTURE_DETERMINISTIC": "1"}
        first = read_ppm(check_dump(runner, "deterministic", det, "opengl"))
        second = read_ppm(check_dump(runner, "deterministic", det, "opengl"))
        check(first == second, "two deterministic runs gave different images")
    elif case == "auto":
        folder, _, _ = runner.run("auto", {
            "ZUDARODI_GUI_TOUR": "1", "ZUDARODI_GUI_CAPTURE_DETERMINISTIC": "1",
            "ZUDARODI_GUI_TOUR_FRAMES": "14", "ZUDARODI_GUI_TOUR_SETTLE": "12",
            "ZUDARODI_GUI_TOUR_DIR": "@DIR@/shots",
            "ZUDARODI_GUI_TOUR_STEPS": "library,library-recents,settings-video,movies,controls,about"}, 0)
        names = ["01-library", "02-library-recents", "03-settings-video", "12-movies", "13-controls", "25-about"]
        want = sorted([n + ".ppm" for n in names] + [n + ".ppm.json" for n in names] + [n + ".png" for n in names])
        got = sorted(os.listdir(os.path.join(folder, "shots")))
        check(got == want, f"auto: files {got}")
        for n in names:
            r = receipt(os.path.join(folder, "shots", n + ".ppm.json"))
            check(r["status"] == "captured", f"auto: {n}: {r['reason']}")
    elif case == "fail-surface":
        # A surface its page does not draw: a scroll fraction of 0 holds the
        # Controls page at its top, and at 960 x 672 the pad's device line
        # sits below the binding table, out of view.
        slug = "controls-no-controller"
        folder, _, err = runner.run("fail-surface", {
            "ZUDARODI_GUI_TOUR": "1", "ZUDARODI_GUI_TOUR_FRAMES": "14", "ZUDARODI_GUI_TOUR_DIR": "@DIR@/shots",
            "ZUDARODI_GUI_TOUR_STEPS": slug, "ZUDARODI_GUI_CAPTURE_SCROLL_FRACTION": "0"}, 1)
        check(f"[GUI-CAPTURE] FAILED: Requested GUI surface did not render: {slug} observed " in err, err)
        shots = os.path.join(folder, "shots")
        r = receipt(os.path.join(shots, [f for f in os.listdir(shots) if f.endswith(".json")][0]))
        check(r["status"] == "failed", f"fail-surface: {r['status']}")
    elif case == "fail-dump":
        _, _, err = runner.run("fail-dump", {"ZUDARODI_GUI_DUMP": "nope:@DIR@/x.ppm"}, 1)
        check("[GUI-CAPTURE] FAILED: Unknown GUI capture state: nope\n" in err, err)
    elif case == "fail-settle":
        _, _, err = runner.run("fail-settle", {"ZUDARODI_GUI_TOUR": "1", "ZUDARODI_GUI_TOUR_SETTLE": "45",
                                               "ZUDARODI_GUI_TOUR_DIR": "@DIR@/shots"}, 1)
        check("[GUI-CAPTURE] FAILED: GUI tour frames must exceed settle frames\n" in err, err)
    elif case == "fail-identity":
        _, _, err = runner.run("fail-identity", {"ZUDARODI_GUI_DUMP": "library:@DIR@/lib.ppm",
                                                 "ZUDARODI_GUI_CAPTURE_IDENTITY": "{}"}, 1)
        check("[GUI-CAPTURE] FAILED: GUI capture identity mismatch: {} observed {" in err, err)
    else:
        sys.exit(f"unknown case {case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
