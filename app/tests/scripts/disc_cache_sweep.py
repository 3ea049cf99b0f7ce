#!/usr/bin/env python3
"""What a start of the desktop program removes from the disc-archive cache,
on real folders: only the folders that programs now gone left there.

- A cache moved to another disk (disc_cache a link to a folder of the
  user's): the user's files there survive, a folder a killed program left is
  swept, and so is one whose lock is a link (even to a lock a running process
  holds), without a word that another program runs. A link under such a
  folder's name goes as a link; what it points to stays.
- A runner extracting a disc archive while a desktop program starts and
  quits: the runner's extraction survives, and so does what the disc-info
  tool extracted into the cache; the runner's folder goes when it ends.
- A runner that cannot make its folder in the cache extracts nothing, and
  says why.

    disc_cache_sweep.py EXE RUNNER DISC_INFO BIOS WORK
"""
import fcntl
import glob
import os
import shutil
import signal
import subprocess
import sys
import time
import zipfile

WARNING = "Warning: another ZudaroDI is running with the configuration folder"


def make_config(path):
    os.makedirs(path)
    # A player past the first run: no welcome question holds the window.
    with open(os.path.join(path, "config.ini"), "w") as f:
        f.write("[onboarding]\nzozure_didaru_welcome_shown = true\n")
    return path


def run_desktop(exe, config, dump):
    # A render dump ends the run after a few presented passes.
    env = dict(os.environ, HOME=config, SDL_AUDIO_DRIVER="dummy", GENESIS_RENDER_DUMP="3:" + dump)
    done = subprocess.run([exe, "--config-dir", config], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=90)
    return done.returncode, done.stdout


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


def linked_cache(exe, work, failures, report):
    config = make_config(os.path.join(work, "linked", "config"))
    data = os.path.join(work, "linked", "data")
    elsewhere = os.path.join(work, "linked", "elsewhere")
    write(os.path.join(data, "keep.txt"), "keep")
    write(os.path.join(data, "folder", "inner.txt"), "inner")
    write(os.path.join(data, "run-1-deadbeef", "0123abcd", "game.iso"), "disc")
    write(os.path.join(data, "run-1-deadbeef", "lock"), "")
    write(os.path.join(elsewhere, "precious.txt"), "precious")
    os.symlink(elsewhere, os.path.join(data, "run-3-0badc0de"))
    cache = os.path.join(config, "disc_cache")
    os.symlink(data, cache)

    status, text = run_desktop(exe, config, os.path.join(work, "linked", "shot.ppm"))
    report.append("linked cache:\n" + text)
    if status != 0:
        failures.append(f"linked cache: the program ended with status {status}")
    if WARNING in text:
        failures.append("linked cache: the program said another one runs")
    if not os.path.islink(cache) or os.readlink(cache) != data:
        failures.append("linked cache: disc_cache is no longer the link to the user's folder")
    for name, text_ in (("keep.txt", "keep"), ("folder/inner.txt", "inner")):
        if read(os.path.join(data, name)) != text_:
            failures.append(f"linked cache: the user's {name} did not survive")
    if read(os.path.join(elsewhere, "precious.txt")) != "precious":
        failures.append("linked cache: a file reached through a link in the cache did not survive")
    left = sorted(os.listdir(data)) if os.path.isdir(data) else []
    if left != ["folder", "keep.txt"]:
        failures.append(f"linked cache: the user's folder holds {left}, not the user's files alone")

    # A lock that is a link, here to a lock this script holds: the folder is
    # stale all the same, and no program runs.
    held = open(os.path.join(work, "linked", "held.lock"), "w")
    fcntl.flock(held, fcntl.LOCK_EX)
    write(os.path.join(data, "run-2-cafef00d", "0123abcd", "game.iso"), "disc")
    os.symlink(held.name, os.path.join(data, "run-2-cafef00d", "lock"))
    status, text = run_desktop(exe, config, os.path.join(work, "linked", "shot.ppm"))
    report.append("linked lock:\n" + text)
    held.close()
    if status != 0 or WARNING in text:
        failures.append(f"linked lock: the program ended with status {status} or said another one runs")
    if os.path.lexists(os.path.join(data, "run-2-cafef00d")):
        failures.append("linked lock: the stale folder was kept")
    if read(os.path.join(data, "keep.txt")) != "keep":
        failures.append("linked lock: the user's keep.txt did not survive")


def runner_beside_desktop(exe, runner, disc_info, bios, work, failures, report):
    base = os.path.join(work, "runner")
    config = make_config(os.path.join(base, "config"))
    cache = os.path.join(config, "disc_cache")
    # Four 2,048-byte sectors of text: the stand-in BIOS reads no disc.
    disc, tool_disc = os.path.join(base, "game.zip"), os.path.join(base, "tool.zip")
    for path in (disc, tool_disc):
        with zipfile.ZipFile(path, "w") as z:
            z.writestr("game.iso", "ZudaroDI disc  " * 546 + "..")

    # What the disc-info tool extracted into the cache: no program's own.
    done = subprocess.run([disc_info, tool_disc, "--cache", cache], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=60)
    report.append("disc-info:\n" + done.stdout)
    tool_images = glob.glob(os.path.join(cache, "*", "game.iso"))
    if done.returncode != 0 or len(tool_images) != 1:
        raise RuntimeError("disc-info did not extract the archive into the cache:\n" + done.stdout)

    proc = subprocess.Popen([runner, "--disc", disc, "--mcd-bios", bios, "--frames", "600", "--config-dir", config],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    stopped = False
    try:
        deadline = time.monotonic() + 30
        runner_images = []
        while not runner_images and proc.poll() is None and time.monotonic() < deadline:
            # Once out of its staging folder the extraction is complete.
            runner_images = [image for image in glob.glob(os.path.join(cache, "**", "game.iso"), recursive=True)
                             if image not in tool_images and not os.path.dirname(image).endswith(".partial")]
            time.sleep(0.005)
        # Held still mid-run, the runner keeps its folder and its lock.
        proc.send_signal(signal.SIGSTOP)
        stopped = True
        if len(runner_images) != 1 or proc.poll() is not None:
            raise RuntimeError(f"the runner's extraction did not appear while it ran: {runner_images}")

        status, text = run_desktop(exe, config, os.path.join(base, "shot.ppm"))
        report.append("desktop beside the runner:\n" + text)
        if status != 0:
            failures.append(f"beside the runner: the program ended with status {status}")
        if WARNING not in text:
            failures.append("beside the runner: the program did not say that another one runs")
        if not os.path.isfile(runner_images[0]):
            failures.append("beside the runner: the program removed the runner's extracted disc")
        if not os.path.isfile(tool_images[0]):
            failures.append("beside the runner: the program removed what disc-info extracted")
    finally:
        if stopped:
            proc.send_signal(signal.SIGCONT)
        try:
            out, _ = proc.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, _ = proc.communicate()
        report.append("runner:\n" + out)
    if proc.returncode != 0 or "frames=600 " not in out:
        failures.append(f"the runner ended with status {proc.returncode} before its 600 frames")
    left = sorted(os.listdir(cache)) if os.path.isdir(cache) else []
    if left != [os.path.basename(os.path.dirname(tool_images[0]))]:
        failures.append(f"after the runner the cache holds {left}, not disc-info's extraction alone")

    # A cache that cannot be made: the runner extracts nothing, anywhere.
    blocked = make_config(os.path.join(base, "blocked"))
    write(os.path.join(blocked, "disc_cache"), "a file")
    done = subprocess.run([runner, "--disc", disc, "--mcd-bios", bios, "--frames", "1", "--config-dir", blocked],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60,
                          cwd=base)
    report.append("blocked runner:\n" + done.stdout)
    expected = "error: disc archives cannot be extracted: could not create " + os.path.join(blocked, "disc_cache")
    if done.returncode != 1 or expected not in done.stdout:
        failures.append(f"a runner without a cache folder ended with status {done.returncode}, "
                        f"without [{expected}]")
    if read(os.path.join(blocked, "disc_cache")) != "a file" or glob.glob(os.path.join(base, "*", "game.iso")):
        failures.append("a runner without a cache folder changed the file in its place or extracted elsewhere")


def main():
    exe, runner, disc_info, bios, work = sys.argv[1:6]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    failures = []
    report = []
    for scenario in (lambda: linked_cache(exe, work, failures, report),
                     lambda: runner_beside_desktop(exe, runner, disc_info, bios, work, failures, report)):
        try:
            scenario()
        except (RuntimeError, OSError, subprocess.SubprocessError) as e:
            failures.append(str(e))
    print("\n".join(report))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
