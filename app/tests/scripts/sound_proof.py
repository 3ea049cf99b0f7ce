#!/usr/bin/env python3
"""The window's sound against the headless runner's: the desktop program runs
a ROM with SDL's disk audio driver, which writes what the device plays to a
file; the capture must hold at least one second of the headless runner's
samples of the same frames, contiguous and unchanged (within 1 where SDL
converts the format), after the priming silence.

sound_proof.py --app EXE --headless EXE --rom ROM --frames N --work DIR
"""
import argparse
import os
import struct
import subprocess
import sys


def run(command, env=None):
    result = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
    if result.returncode != 0:
        sys.stdout.write(result.stdout.decode(errors='replace'))
        raise SystemExit(f'{command[0]} ended with status {result.returncode}')
    return result.stdout.decode(errors='replace')


def find(haystack, needle, start):
    """First index >= start where needle appears within 1."""
    first = needle[0]
    n = len(needle)
    for i in range(start, len(haystack) - n):
        if abs(haystack[i] - first) > 1:
            continue
        if all(abs(haystack[i + j] - needle[j]) <= 1 for j in range(1, n)):
            return i
    return None


def main():
    p = argparse.ArgumentParser()
    for name in ('--app', '--headless', '--rom', '--work'):
        p.add_argument(name, required=True)
    p.add_argument('--frames', type=int, required=True)
    a = p.parse_args()
    if not os.path.isfile(a.rom):
        print(f'skipped: {a.rom} is missing')
        return 0
    os.makedirs(a.work, exist_ok=True)
    wav = os.path.join(a.work, 'headless.wav')
    capture = os.path.join(a.work, 'capture.raw')
    for stale in (wav, capture):
        if os.path.exists(stale):
            os.remove(stale)
    run([a.headless, '--rom', a.rom, '--frames', str(a.frames), '--wav', wav])
    env = dict(os.environ)
    env.update(SDL_AUDIO_DRIVER='disk', SDL_AUDIO_DISK_OUTPUT_FILE=capture,
               GENESIS_RENDER_DUMP=f'{a.frames}:{os.path.join(a.work, "last.ppm")}')
    log = run([a.app, '--config-dir', os.path.join(a.work, 'config'), a.rom], env)
    if 'Audio stream: 48000 Hz input, 2 channels' not in log:
        sys.stdout.write(log)
        raise SystemExit('no 48 kHz stereo stream was opened')

    with open(wav, 'rb') as f:
        data = f.read()
    reference = struct.unpack('<%dh' % ((len(data) - 44) // 2), data[44:44 + (len(data) - 44) // 2 * 2])
    with open(capture, 'rb') as f:
        data = f.read()
    # The disk driver writes the device format, signed 16-bit stereo here.
    played = struct.unpack('<%dh' % (len(data) // 2), data[:len(data) // 2 * 2])
    first_sound = next((i for i, v in enumerate(played) if v), None)
    if first_sound is None:
        raise SystemExit('the capture is silent')
    if first_sound % 2:
        first_sound -= 1

    # Look for the reference at a few places (a queue dropped on overflow
    # breaks the run); keep the longest contiguous stretch.
    best = (0, 0, 0)
    second = 96000  # 16-bit values in one second of 48 kHz stereo
    for start in range(0, len(reference) - second, second // 2):
        probe = reference[start:start + 64]
        if not any(probe):
            continue
        at = find(played, probe, first_sound)
        if at is None:
            continue
        offset = at - start
        lo = start
        while lo > 0 and offset + lo - 1 >= first_sound and abs(played[offset + lo - 1] - reference[lo - 1]) <= 1:
            lo -= 1
        hi = start
        while hi < len(reference) and offset + hi < len(played) and abs(played[offset + hi] - reference[hi]) <= 1:
            hi += 1
        if hi - lo > best[1] - best[0]:
            best = (lo, hi, offset)
        if best[1] - best[0] >= second:
            break
    lo, hi, offset = best
    print(f'capture {len(played)} values, sound from value {first_sound}; longest stretch of the headless '
          f'samples: values {lo} to {hi} ({(hi - lo) / second:.2f} s) at capture value {offset + lo}')
    return 0 if hi - lo >= second else 1


if __name__ == '__main__':
    sys.exit(main())
