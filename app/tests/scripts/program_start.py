"""The desktop program started for a script: its output line-buffered, so
that the start-up lines arrive while it runs, read up to the line that says
the emulation started."""
import subprocess
import time


def start_running(command, env, timeout=60):
    """Starts `command` (the program and its arguments) with stdbuf and
    answers (process, output so far, started). When "Starting emulation" did
    not come within `timeout` seconds the process is killed, and the output
    holds everything it printed."""
    proc = subprocess.Popen(["stdbuf", "-oL"] + command, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    out = []
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        line = proc.stdout.readline()
        if not line:
            break
        out.append(line)
        if line.startswith("Starting emulation"):
            return proc, "".join(out), True
    proc.kill()
    out.append(proc.stdout.read())
    proc.wait()
    return proc, "".join(out), False
