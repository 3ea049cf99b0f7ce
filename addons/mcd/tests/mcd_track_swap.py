#!/usr/bin/env python3
"""A running program whose CD audio track file is swapped for a FIFO.

    mcd_track_swap.py <zudarodi-actions> <test boot ROM> <audio_sub.bin> <make_test_discs.py> <work folder>

The actions tool (the desktop program's shell) boots a self-made disc whose
sub program has the drive play its FLAC audio track. As soon as the program
has sent the play command, and before the drive has landed on the track,
the track file is replaced by a FIFO that nobody writes. The emulation must
go on (every frame still runs, the tool answers at once) and the track play
as silence, with the message that names the file. Opening the FIFO as a
file would stop the main thread until a writer came.

Exits 77 when the flac encoder is missing.
"""
import os
import queue
import shutil
import subprocess
import sys
import threading

SKIP = 77


def main():
    tool, boot_rom, sub, make_discs, work = sys.argv[1:6]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "cfg"))
    disc = os.path.join(work, "disc")
    made = subprocess.run([sys.executable, make_discs, disc, "--sub", sub, "--audio", "flac", "--seconds", "2"],
                          stdout=subprocess.DEVNULL)
    if made.returncode == 3:
        print("flac is not installed (tools/setup.sh installs it)")
        return SKIP
    if made.returncode != 0:
        print("the disc helper failed")
        return 1
    track = os.path.join(disc, "track02.flac")
    env = dict(os.environ, HOME=os.path.join(work, "cfg"), SDL_AUDIO_DRIVER="dummy")
    proc = subprocess.Popen([tool, "--", "--mcd-bios", boot_rom, "--config-dir", os.path.join(work, "cfg")],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            bufsize=1, env=env)
    lines = queue.Queue()
    errors = []
    threading.Thread(target=lambda: [lines.put(l) for l in proc.stdout], daemon=True).start()
    threading.Thread(target=lambda: [errors.append(l) for l in proc.stderr], daemon=True).start()

    def ask(command, prefix, timeout=30):
        proc.stdin.write(command + "\n")
        proc.stdin.flush()
        while True:
            try:
                line = lines.get(timeout=timeout)
            except queue.Empty:
                raise RuntimeError("no answer to %r within %d s: the program is stuck" % (command, timeout))
            if line.startswith(prefix):
                return line.strip()

    try:
        ask('action 7 text="%s"\nstate' % os.path.join(disc, "disc.cue"), "rom=")
        for _ in range(600):
            if ask("frames 1\npeek A12022", "peek A12022=") == "peek A12022=A0D1":
                break
        else:
            raise RuntimeError("the audio program never sent its play command")
        os.rename(track, track + ".kept")
        os.mkfifo(track)
        # The drive seeks for about half a second, then reads the track.
        hashed = ask("frames 120\nhash", "hash frame=", timeout=20)
        proc.stdin.close()
        proc.wait(timeout=30)
    except (RuntimeError, subprocess.TimeoutExpired) as e:
        print("FAILED: %s" % e)
        proc.kill()
        proc.wait()
        print("".join(errors))
        return 1
    said = "".join(errors)
    print(hashed)
    expected = 'Mega-CD: audio track file "%s" is not a regular file; it plays as silence' % track
    if proc.returncode != 0 or expected not in said:
        print("FAILED: exit status %d, expected the message\n  %s\nin:\n%s" % (proc.returncode, expected, said))
        return 1
    print("the program ran on and said: %s" % expected)
    return 0


if __name__ == "__main__":
    sys.exit(main())
