#!/usr/bin/env python3
"""Whole runs of the desktop program's lifecycle tour, each under its own
virtual display, with its own HOME and (unless the case says otherwise) its
own --config-dir.

    lifecycle_runs.py <zudarodi> <work folder> <startup ROM> <second ROM> <case>

Cases: normal (the whole scenario passes), picture-reference (frame 360
with the interface hidden), sound-step (gain, mute and frame-step pause
ownership; without --mute it is refused), no-rom (the set-up fails and the
exit status says so), no-config-dir (the tour refuses a real profile before
touching a file). Exits 77 when there is no display.
"""
import os
import shutil
import subprocess
import sys

SKIP = 77


def run(exe, folder, env_extra, args, config_dir=True):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "home"))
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
    elif case == "no-rom":
        p = run(exe, folder, tour, [])
        expect(p, folder, 1, "FAIL normal", "startup ROM was not loaded")
    elif case == "no-config-dir":
        p = run(exe, folder, tour, [os.path.abspath(rom)], config_dir=False)
        expect(p, folder, 1, "FAIL normal", "lifecycle tour needs a scratch configuration folder (--config-dir)")
        # Nothing of the scenario happened in the profile: no state, no
        # fixture folder, no moved Auto state.
        for root, dirs, files in os.walk(os.path.join(folder, "home")):
            for name in dirs + files:
                if name.endswith((".ss0", ".ss1", ".ss2")) or name in ("metadata-fixtures",
                                                                        "previous-state-directory"):
                    sys.exit(f"the refused tour left {os.path.join(root, name)}")
    else:
        sys.exit(f"unknown case {case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
