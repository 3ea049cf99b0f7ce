#!/usr/bin/env python3
"""The desktop program on a configuration folder it cannot write, as a user
who is not root: start-up says so once, and SIGTERM ends the program after
one failed save attempt that names the file and the reason.

    unwritable_quit.py EXE ROM WORK

Root cannot be refused by permissions, so under root the program runs as
nobody (setpriv); without setpriv the test is skipped (exit 77).
"""
import os
import shutil
import signal
import subprocess
import sys
import time

from program_start import start_running

SKIP = 77


def main():
    exe, rom, work = sys.argv[1:4]
    if not os.path.isfile(rom):
        print(f"{rom} is missing")
        return SKIP
    shutil.rmtree(work, ignore_errors=True)
    config = os.path.join(work, "config")
    os.makedirs(config)
    with open(os.path.join(config, "config.ini"), "w") as f:
        f.write("[emulation]\nauto_save_state = true\n")
    game = os.path.join(work, "game.bin")
    shutil.copyfile(rom, game)
    os.chmod(game, 0o644)
    env = dict(os.environ, HOME=config, SDL_AUDIO_DRIVER="dummy")
    command = [exe, "--config-dir", config, game]
    if os.geteuid() == 0:
        setpriv = shutil.which("setpriv")
        if not setpriv:
            print("setpriv is missing: cannot drop root's privileges")
            return SKIP
        # The virtual display's key, readable by the unprivileged user.
        auth = os.environ.get("XAUTHORITY")
        if auth and os.path.exists(auth):
            copy = os.path.join(work, "Xauthority")
            shutil.copyfile(auth, copy)
            os.chmod(copy, 0o644)
            env["XAUTHORITY"] = copy
        for folder in (work, config):
            os.chmod(folder, 0o755)
        command = [setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"] + command
    else:
        os.chmod(config, 0o555)
    proc, text, started = start_running(command, env)
    if not started:
        print(text)
        print("FAIL: the program did not start")
        return 1
    time.sleep(1.0)
    proc.send_signal(signal.SIGTERM)
    try:
        rest, _ = proc.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        rest, _ = proc.communicate()
        print(text + rest)
        print("FAIL: SIGTERM did not end the program")
        return 1
    text += rest
    print(text)
    failures = []
    if proc.returncode != 0:
        failures.append(f"exit status {proc.returncode}")
    report = f"Cannot write to {config}: Permission denied"
    if text.count(report) != 1:
        failures.append(f"start-up should say once: {report}")
    if not any(l.startswith("Failed to save Auto state: ") and "Permission denied" in l and config in l
               for l in text.splitlines()):
        failures.append("no failed Auto save naming the folder and the reason")
    if "Emulation stopped after" not in text:
        failures.append("the program did not shut down")
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
