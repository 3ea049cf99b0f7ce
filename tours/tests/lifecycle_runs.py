#!/usr/bin/env python3
"""Whole runs of the desktop program's lifecycle tour, each under its own
virtual display, with its own HOME and (unless the case says otherwise) its
own --config-dir.

    lifecycle_runs.py <zudarodi> <work folder> <startup ROM> <second ROM> <case>

Cases: normal (the whole scenario passes), the file-drop ones (file-drop,
file-drop-ja, file-drop-failure with a blocked save folder, and two refused
runs), failure (blocked save folder; failure-unblocked must fail),
mode1-missing, invalid-auto, mode1-stale-disc and incompatible-auto (with a self-made disc and
the test boot ROM: <boot ROM> <make_test_discs.py> follow the case; without
the disc it must fail), picture-reference (frame 360
with the interface hidden), sound-step (gain, mute and frame-step pause
ownership; without --mute it is refused), no-rom (the set-up fails and the
exit status says so), no-config-dir (the tour refuses a real profile before
touching a file). Exits 77 when there is no display.
"""
import json
import os
import shutil
import subprocess
import sys

SKIP = 77


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def blocked_save_folder(folder, prepare):
    """A save-state folder below a regular file: every Auto save fails,
    whoever runs the test (root included)."""
    prepare.append(lambda: write(os.path.join(folder, "blocker"), "a file, not a folder"))
    return ["--save-state-dir", os.path.join(folder, "blocker", "states")]


def run(exe, folder, env_extra, args, config_dir=True, prepare=()):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "home"))
    os.makedirs(os.path.join(folder, "cfg"))
    for step in prepare:
        step()
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZUDARODI_GUI_")}
    env.update({"SDL_AUDIO_DRIVER": "dummy", "ZUDARODI_GUI_CAPTURE_WIDTH": "960",
                "ZUDARODI_GUI_CAPTURE_HEIGHT": "672", "HOME": os.path.join(folder, "home"),
                "ZUDARODI_GUI_LIFECYCLE_REPORT": os.path.join(folder, "run.txt")})
    env.update(env_extra)
    cmd = [os.path.abspath(exe)]
    if config_dir:
        cmd += ["--config-dir", os.path.join(folder, "cfg")]
    cmd += args
    if shutil.which("xvfb-run"):
        cmd = ["xvfb-run", "-a", "-f", os.path.join(folder, "Xauthority"), "-s", "-screen 0 1280x1024x24"] + cmd
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env, timeout=300,
                          cwd=folder)


def expect(p, folder, status, verdict, detail):
    line = f"[GUI-LIFECYCLE] {verdict}: {detail}\n"
    if p.returncode != status or line not in p.stdout:
        sys.exit(f"exit {p.returncode} (expected {status}), wanted {line!r}\n--- stdout\n{p.stdout}\n"
                 f"--- stderr\n{p.stderr}")
    with open(os.path.join(folder, "run.txt"), encoding="utf-8") as f:
        report = f.read()
    if report != f"{verdict}\n{detail}\n":
        sys.exit(f"report file: {report!r}")


def main():
    exe, work, rom, second, case = sys.argv[1:6]
    rom = os.path.abspath(rom)
    if not shutil.which("xvfb-run") and not os.environ.get("DISPLAY"):
        print("skipped: no display")
        return SKIP
    folder = os.path.join(work, case)
    tour = {"ZUDARODI_GUI_LIFECYCLE_TOUR": "normal", "ZUDARODI_GUI_LIFECYCLE_SECOND_ROM": os.path.abspath(second)}
    if case == "normal":
        p = run(exe, folder, tour, [os.path.abspath(rom)])
        expect(p, folder, 0, "PASS normal", "recent history retained fifteen distinct Auto-state sessions")
        with open(os.path.join(folder, "cfg", "recent_roms.txt"), encoding="utf-8") as f:
            lines = f.read().splitlines()
        if len(lines) != 15:
            sys.exit(f"recent_roms.txt holds {len(lines)} lines")
    elif case in ("picture", "picture-vulkan"):
        env = dict(tour, ZUDARODI_GUI_LIFECYCLE_TOUR="picture")
        if case == "picture-vulkan":
            # lavapipe with the validation layer, as the renderer's own runs.
            icd = sys.argv[6]
            env.update({"GENESIS_RENDERER": "vulkan", "VK_DRIVER_FILES": icd,
                        "VK_INSTANCE_LAYERS": "VK_LAYER_KHRONOS_validation"})
        p = run(exe, folder, env, [os.path.abspath(rom)])
        expect(p, folder, 0, "PASS picture", "processed captures, cache, resize, step and native divider drags")
        stages = ["none", "composite", "zozuredidaru", "split-zero", "split-half", "split-full", "split-disabled"]
        printed = [line for line in p.stdout.splitlines() if line.startswith("[GUI-PICTURE] ")]
        if len(printed) != 7:
            sys.exit(f"{len(printed)} [GUI-PICTURE] lines")
        for stage in stages:
            image = os.path.join(folder, f"run-{stage}.ppm")
            with open(image, "rb") as f:
                if not f.read(2) == b"P6":
                    sys.exit(f"{image} is not a PPM")
            with open(image + ".json", encoding="utf-8") as f:
                if json.load(f).get("status") != "captured":
                    sys.exit(f"{image}: receipt not captured")
            with open(image + ".preview.json", encoding="utf-8") as f:
                if json.load(f).get("stage") != stage:
                    sys.exit(f"{image}: stage record")
        with open(os.path.join(folder, "run.txt.picture.json"), encoding="utf-8") as f:
            report = json.load(f)
        if [s["stage"] for s in report["stages"]] != stages or not report["native_drag_checked"] or \
                not report["native_gameplay_drag_checked"] or not report["passed"]:
            sys.exit(f"picture report: {report}")
    elif case == "picture-reference":
        p = run(exe, folder, dict(tour, ZUDARODI_GUI_LIFECYCLE_TOUR="picture-reference"), [os.path.abspath(rom)])
        expect(p, folder, 0, "PASS picture-reference", "normal final output reached frame 360 with UI hidden")
    elif case in ("sound-step", "sound-step-unmuted"):
        args = ["--volume", "60", os.path.abspath(rom)]
        if case == "sound-step":
            p = run(exe, folder, dict(tour, ZUDARODI_GUI_LIFECYCLE_TOUR="sound-step"), ["--mute"] + args)
            expect(p, folder, 0, "PASS sound-step", "SDL gain/mute and both frame-step pause ownership paths")
        else:
            p = run(exe, folder, dict(tour, ZUDARODI_GUI_LIFECYCLE_TOUR="sound-step"), args)
            expect(p, folder, 1, "FAIL sound-step", "requires dummy driver, --mute and --volume 60")
    elif case.startswith("file-drop"):
        # The second ROM is a byte copy of the startup ROM at another path.
        cfg = os.path.join(folder, "cfg")
        env = dict(tour, ZUDARODI_GUI_LIFECYCLE_TOUR="file-drop",
                   ZUDARODI_GUI_LIFECYCLE_SECOND_ROM=os.path.join(folder, "copy.bin"))
        prepare = [lambda: shutil.copyfile(rom, os.path.join(folder, "copy.bin"))]
        args = [os.path.abspath(rom)]
        if case == "file-drop-ja":
            prepare.append(lambda: write(os.path.join(cfg, "config.ini"), "[ui]\nlanguage = ja\n"))
        elif case == "file-drop-failure":
            env["ZUDARODI_GUI_LIFECYCLE_TOUR"] = "file-drop-failure"
            args = blocked_save_folder(folder, prepare) + args
        elif case == "file-drop-same-rom":
            env["ZUDARODI_GUI_LIFECYCLE_SECOND_ROM"] = os.path.abspath(rom)
        elif case == "file-drop-missing-present":
            prepare.append(lambda: write(os.path.join(cfg, "missing-drop.md"), "left behind"))
        p = run(exe, folder, env, args, prepare=prepare)
        if case == "file-drop-same-rom":
            expect(p, folder, 1, "FAIL file-drop", "second fixture must be a separate copy of the startup ROM")
        elif case == "file-drop-missing-present":
            expect(p, folder, 1, "FAIL file-drop", "missing: wrong deferred action, filename or batch count")
        elif case == "file-drop-failure":
            expect(p, folder, 0, "PASS file-drop-failure",
                   "SDL file drop retained the paused session after save failure")
        else:
            names = ["wrong-window", "null", "empty", "missing", "directory", "unsupported", "confirmation",
                     "rewind", "invalid-rom", "invalid-disc", "invalid-archive", "valid-batch"]
            lines = [line for line in p.stdout.splitlines() if line.startswith("[GUI-LIFECYCLE] file-drop ")]
            if lines != [f"[GUI-LIFECYCLE] file-drop {n}: expected action and path" for n in names]:
                sys.exit("case lines:\n" + "\n".join(lines))
            expect(p, folder, 0, "PASS file-drop", "SDL file drops preserved admission, failure and batch boundaries")
    elif case in ("failure", "failure-unblocked"):
        env = dict(tour, ZUDARODI_GUI_LIFECYCLE_TOUR="failure")
        args = [os.path.abspath(rom)]
        prepare = []
        if case == "failure":
            args = blocked_save_folder(folder, prepare) + args
        p = run(exe, folder, env, args, prepare=prepare)
        expect(p, folder, 0 if case == "failure" else 1, "PASS failure" if case == "failure" else "FAIL failure",
               "failed autosave retained the original ROM session")
    elif case == "mode1-missing":
        p = run(exe, folder, dict(tour, ZUDARODI_GUI_LIFECYCLE_TOUR="mode1-missing"), [os.path.abspath(rom)])
        expect(p, folder, 0, "PASS mode1-missing",
               "missing Mode-1 Resume media retained the original session without autosaving")
    elif case == "invalid-auto":
        p = run(exe, folder, dict(tour, ZUDARODI_GUI_LIFECYCLE_TOUR="invalid-auto"), [os.path.abspath(rom)])
        expect(p, folder, 0, "PASS invalid-auto", "missing Resume retained progress and stateless Play loaded media")
    elif case in ("incompatible-auto", "incompatible-auto-no-disc"):
        # A self-made boot disc and the test boot ROM: the Resume preflight
        # reads the BIOS before it refuses the state.
        boot_rom, make_discs = sys.argv[6:8]
        cfg = os.path.join(folder, "cfg")
        bios = os.path.join(folder, "bios")

        def material():
            os.makedirs(bios)
            shutil.copyfile(boot_rom, os.path.join(bios, os.path.basename(boot_rom)))
            if case == "incompatible-auto":
                discs = os.path.join(folder, "discs")
                subprocess.run([sys.executable, make_discs, discs], check=True, stdout=subprocess.DEVNULL)
                shutil.copyfile(os.path.join(discs, "disc.iso"), os.path.join(cfg, "incompatible-disc.iso"))
        p = run(exe, folder, dict(tour, ZUDARODI_GUI_LIFECYCLE_TOUR="incompatible-auto"),
                ["--mcd-bios", bios, os.path.abspath(rom)], prepare=[material])
        if case == "incompatible-auto":
            expect(p, folder, 0, "PASS incompatible-auto", "automatic invalid state retained original live progress")
        else:
            expect(p, folder, 1, "FAIL incompatible-auto", "could not find incompatible Resume disc")
    elif case == "mode1-stale-disc":
        # A Mode-1 start with a 128 KiB RAM cart and the 32X flag, a BIOS
        # folder holding the US and the European test boot ROMs (the scan
        # tells them by content) and a self-made disc to swap in.
        boot_rom, make_discs = sys.argv[6:8]
        cfg = os.path.join(folder, "cfg")
        bios = os.path.join(folder, "bios")

        def material():
            os.makedirs(bios)
            for region in ("us", "eu"):
                name = os.path.basename(boot_rom).replace("_us", "_" + region)
                shutil.copyfile(os.path.join(os.path.dirname(boot_rom), name), os.path.join(bios, name))
            discs = os.path.join(folder, "discs")
            subprocess.run([sys.executable, make_discs, discs], check=True, stdout=subprocess.DEVNULL)
            shutil.copyfile(os.path.join(discs, "disc.iso"), os.path.join(cfg, "mode1-stale-disc.iso"))
        p = run(exe, folder, dict(tour, ZUDARODI_GUI_LIFECYCLE_TOUR="mode1-stale-disc"),
                ["--mcd-attach", "--mcd-ram-cart=128k", "--32x-attach", "--mcd-bios", bios, os.path.abspath(rom)],
                prepare=[material])
        expect(p, folder, 0, "PASS mode1-stale-disc",
               "Mode-1 Resume recording retained saved hardware without changing launch policy")
    elif case == "no-rom":
        p = run(exe, folder, tour, [])
        expect(p, folder, 1, "FAIL normal", "startup ROM was not loaded")
    elif case in ("no-config-dir", "no-config-dir-file-drop"):
        scenario = "normal" if case == "no-config-dir" else "file-drop"
        env = dict(tour, ZUDARODI_GUI_LIFECYCLE_TOUR=scenario,
                   ZUDARODI_GUI_LIFECYCLE_SECOND_ROM=os.path.join(folder, "copy.bin"))
        p = run(exe, folder, env, [os.path.abspath(rom)], config_dir=False,
                prepare=[lambda: shutil.copyfile(rom, os.path.join(folder, "copy.bin"))])
        expect(p, folder, 1, "FAIL " + scenario,
               "lifecycle tour needs a scratch configuration folder (--config-dir)")
        # Nothing of the scenario happened in the profile: no state, no
        # fixture folder, no moved Auto state.
        for root, dirs, files in os.walk(os.path.join(folder, "home")):
            for name in dirs + files:
                if name.endswith((".ss0", ".ss1", ".ss2")) or name in (
                        "metadata-fixtures", "previous-state-directory", "unsupported-drop.txt",
                        "invalid-drop.md", "invalid-drop.cue", "invalid-drop.zip"):
                    sys.exit(f"the refused tour left {os.path.join(root, name)}")
    else:
        sys.exit(f"unknown case {case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
