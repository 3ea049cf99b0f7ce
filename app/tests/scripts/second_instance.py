#!/usr/bin/env python3
"""Two desktop programs on one configuration folder. The first keeps its
folder in the disc-archive cache (a file planted there stands for its
extracted disc); the second starts beside it, says that another ZudaroDI
runs, and leaves that folder alone, while it sweeps the folder a killed
program left. Each program's folder goes when it quits; a program that
starts alone sweeps every folder of a program that is gone, and leaves what
no program made its own (a tool's extraction) where it is.

    second_instance.py EXE WORK
"""
import glob
import os
import shutil
import signal
import subprocess
import sys

from program_start import start_running

WARNING = "Warning: another ZudaroDI is running with the configuration folder"


def start(exe, config, env):
    proc, text, started = start_running([exe, "--config-dir", config], env)
    if not started:
        raise RuntimeError("the program did not start:\n" + text)
    return proc, text


def run_once(exe, config, env, dump):
    # A render dump ends the run after a few presented passes.
    env = dict(env, GENESIS_RENDER_DUMP="3:" + dump)
    done = subprocess.run([exe, "--config-dir", config], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=90)
    return done.returncode, done.stdout


def run_folders(cache):
    return sorted(glob.glob(os.path.join(cache, "run-*")))


def main():
    exe, work = sys.argv[1:3]
    shutil.rmtree(work, ignore_errors=True)
    config = os.path.join(work, "config")
    os.makedirs(config)
    # A player past the first run: no welcome question holds the window.
    with open(os.path.join(config, "config.ini"), "w") as f:
        f.write("[onboarding]\nzozure_didaru_welcome_shown = true\n")
    cache = os.path.join(config, "disc_cache")
    env = dict(os.environ, HOME=config, SDL_AUDIO_DRIVER="dummy")
    failures = []
    report = []

    first, text = start(exe, config, env)
    report.append("first:\n" + text)
    try:
        if WARNING in text:
            failures.append("the first program said another one runs")
        mine = run_folders(cache)
        if len(mine) != 1:
            raise RuntimeError(f"the first program holds {len(mine)} folders in the cache: {mine}")
        disc = os.path.join(mine[0], "0123abcd", "game.iso")
        os.makedirs(os.path.dirname(disc))
        with open(disc, "w") as f:
            f.write("disc")
        # What a killed program and a tool left.
        gone = os.path.join(cache, "run-1-deadbeef")
        os.makedirs(os.path.join(gone, "0123abcd"))
        open(os.path.join(gone, "lock"), "w").close()
        older = os.path.join(cache, "89abcdef")
        os.makedirs(older)

        status, text = run_once(exe, config, env, os.path.join(work, "second.ppm"))
        report.append("second:\n" + text)
        if status != 0:
            failures.append(f"the second program ended with status {status}")
        if text.count(WARNING) != 1:
            failures.append("the second program did not say once that another one runs")
        if not os.path.isfile(disc):
            failures.append("the second program removed the first one's extracted disc")
        if os.path.exists(gone):
            failures.append("the second program kept the folder of a program that is gone")
        if not os.path.isdir(older):
            failures.append("the second program removed what a tool extracted")
        if run_folders(cache) != mine:
            failures.append(f"after the second program the cache holds {run_folders(cache)}")
    finally:
        first.send_signal(signal.SIGTERM)
        try:
            rest, _ = first.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            first.kill()
            rest, _ = first.communicate()
            failures.append("SIGTERM did not end the first program")
        report.append("first, to the end:\n" + rest)
    if first.returncode != 0:
        failures.append(f"the first program ended with status {first.returncode}")
    if run_folders(cache):
        failures.append(f"the first program's folder outlived it: {run_folders(cache)}")

    status, text = run_once(exe, config, env, os.path.join(work, "alone.ppm"))
    report.append("alone:\n" + text)
    if status != 0 or WARNING in text:
        failures.append(f"a program alone ended with status {status} or said another one runs")
    left = sorted(os.listdir(cache)) if os.path.isdir(cache) else []
    if left != [os.path.basename(older)]:
        failures.append(f"a program alone left the cache holding {left}, not the tool's extraction alone")

    print("\n".join(report))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
