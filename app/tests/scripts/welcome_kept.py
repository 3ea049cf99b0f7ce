#!/usr/bin/env python3
"""The first-run ZozureDidaru question answered once stays answered: a first
start answers it (Escape, "Keep Current Mode", typed on the display through
XTest) and is ended by SIGTERM; a second start on Vulkan (lavapipe) is ended
by SIGTERM; a third start on OpenGL runs the game at once, where a question
shown again would hold it at frame 0. config.ini keeps the answer throughout.
The starts get an X server of their own: keys typed on the suite's shared
display would reach whichever test's window has the focus. Skipped without
Xvfb, libXtst or the lavapipe driver.

    welcome_kept.py EXE ROM LAVAPIPE_ICD WORK
"""
import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import subprocess
import sys
import time

from program_start import start_running

SKIP = 77


def press(key):
    """One press and release of `key` (an X keysym name) on the display."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(key.encode()))
    for down in (1, 0):
        xtst.XTestFakeKeyEvent(display, code, down, 0)
        x11.XFlush(display)
        time.sleep(0.1)
    x11.XCloseDisplay(display)


def own_display():
    """Starts an Xvfb that picks a free display number; answers (process,
    ":N") or (None, None)."""
    if not shutil.which("Xvfb"):
        return None, None
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                              pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    if not number:
        server.kill()
        server.wait()
        return None, None
    return server, ":" + number


def answered(config):
    with open(os.path.join(config, "config.ini")) as f:
        return "zozure_didaru_welcome_shown = true" in f.read()


def main():
    exe, rom, icd, work = sys.argv[1:5]
    if not ctypes.util.find_library("Xtst") or not os.path.isfile(icd):
        print("libXtst or the lavapipe driver is missing")
        return SKIP
    if not os.path.isfile(rom):
        print(f"{rom} is missing")
        return SKIP
    server, display = own_display()
    if not server:
        print("Xvfb is missing or did not start")
        return SKIP
    os.environ["DISPLAY"] = display
    try:
        return run_starts(exe, rom, icd, work)
    finally:
        server.terminate()
        server.wait()


def run_starts(exe, rom, icd, work):
    shutil.rmtree(work, ignore_errors=True)
    config = os.path.join(work, "config")
    os.makedirs(config)
    game = os.path.join(work, "game.bin")
    shutil.copyfile(rom, game)
    base = dict(os.environ, HOME=config, SDL_AUDIO_DRIVER="dummy")
    runs = [("first", [], {}), ("vulkan", ["--renderer", "vulkan"], {"VK_DRIVER_FILES": icd}),
            ("third", [], {})]
    failures = []
    for name, args, env in runs:
        proc, text, started = start_running([exe, "--config-dir", config, *args, game], dict(base, **env))
        if not started:
            print(text)
            print(f"FAIL: the {name} start did not start")
            return 1
        if name == "first":
            # The question is up once the window draws; Escape answers it.
            deadline = time.monotonic() + 20
            while not answered(config) and time.monotonic() < deadline:
                time.sleep(0.5)
                press("Escape")
        time.sleep(2.0)
        proc.send_signal(signal.SIGTERM)
        text += proc.communicate(timeout=30)[0]
        print(f"--- {name} start\n{text}")
        if proc.returncode != 0:
            failures.append(f"the {name} start ended with {proc.returncode}")
        if not answered(config):
            failures.append(f"config.ini lost the answer by the end of the {name} start")
        frames = re.search(r"Emulation stopped after (\d+) frames", text)
        if name == "third" and (not frames or int(frames.group(1)) == 0):
            failures.append("the third start held the game: the question came back")
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
