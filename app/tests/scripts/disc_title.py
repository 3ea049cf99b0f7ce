#!/usr/bin/env python3
"""A disc opened as the program's media (the test boot ROM as its BIOS): the
window's title names the disc by its image's file name, never "CD (no
disc)" over a disc that runs. The title is read from the display as the
window manager reads it (xwininfo); skipped without xwininfo.

    disc_title.py EXE BOOT_ROM MAKE_DISCS WORK
"""
import os
import shutil
import signal
import subprocess
import sys
import time

from program_start import start_running

SKIP = 77


def window_names():
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    return [line.split('"')[1] for line in tree.splitlines() if line.count('"') >= 2]


def main():
    exe, boot_rom, make_discs, work = sys.argv[1:5]
    if not shutil.which("xwininfo"):
        print("xwininfo is missing")
        return SKIP
    shutil.rmtree(work, ignore_errors=True)
    config = os.path.join(work, "config")
    os.makedirs(config)
    # A player past the first run: no welcome question holds the window.
    with open(os.path.join(config, "config.ini"), "w") as f:
        f.write("[onboarding]\nzozure_didaru_welcome_shown = true\n")
    discs = os.path.join(work, "discs")
    subprocess.run([sys.executable, make_discs, discs], check=True, stdout=subprocess.DEVNULL)
    disc = os.path.join(work, "Night Drive.iso")
    shutil.copyfile(os.path.join(discs, "disc.iso"), disc)
    env = dict(os.environ, HOME=config, SDL_AUDIO_DRIVER="dummy")
    proc, text, started = start_running([exe, "--config-dir", config, "--mcd-bios", boot_rom, disc], env)
    titles = []
    if started:
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            titles = [n for n in window_names() if n.startswith("ZudaroDI")]
            if "ZudaroDI - Night Drive" in titles:
                break
            time.sleep(0.2)
        proc.send_signal(signal.SIGTERM)
        text += proc.communicate(timeout=30)[0]
    print(text)
    print("window titles:", titles)
    if not started:
        print("FAIL: the program did not start")
        return 1
    if "ZudaroDI - Night Drive" not in titles:
        print('FAIL: no window titled "ZudaroDI - Night Drive"')
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
