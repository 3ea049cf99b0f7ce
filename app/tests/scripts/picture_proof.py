#!/usr/bin/env python3
"""The window's picture against the headless runner's: runs a ROM to a frame
in both, then checks that the desktop program's render dump shows the
headless PPM scaled by whole factors at the expected place, black around it.
Each renderer named gets its own run of the program; the runs and the
headless one go side by side (the program is paced, so mostly waits).

picture_proof.py --app EXE --headless EXE --rom ROM --frames N --work DIR
                 --place X,Y,SX,SY --renderer NAME[:K=V,...]... [--size W,H]
                 [--bilinear] [--app-arg A]... [--headless-arg A]... [--png OUT]
"""
import argparse
import os
import struct
import subprocess
import sys
import zlib


def read_ppm(path):
    with open(path, 'rb') as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b'P6' or fields[3] != b'255':
        raise SystemExit(f'{path}: not a binary PPM')
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos + 1:pos + 1 + w * h * 3]


def write_png(path, w, h, rgb):
    raw = b''.join(b'\0' + rgb[y * w * 3:(y + 1) * w * 3] for y in range(h))

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)

    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def start(command, env=None):
    return subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def finish(process, command):
    try:
        out, _ = process.communicate(timeout=240)
    except subprocess.TimeoutExpired:
        process.kill()
        out, _ = process.communicate()
        sys.stdout.write(out.decode(errors='replace'))
        raise SystemExit(f'{command[0]} did not end within 240 s')
    if process.returncode != 0:
        sys.stdout.write(out.decode(errors='replace'))
        raise SystemExit(f'{command[0]} ended with status {process.returncode}')
    return out.decode(errors='replace')


def scaled_rows(src, sw, sh, sx):
    """Each source row with every pixel repeated sx times."""
    rows = []
    for y in range(sh):
        row = src[y * sw * 3:(y + 1) * sw * 3]
        rows.append(b''.join(row[x * 3:x * 3 + 3] * sx for x in range(sw)))
    return rows


def nearest_matches(src, sw, sh, win, ww, wh, x0, y0, sx, sy):
    """True when the window shows the picture exactly and black around it;
    False sends the caller to the pixel-by-pixel count."""
    left, right = x0 * 3, (x0 + sw * sx) * 3
    black_row = bytes(ww * 3)
    for y, want in enumerate(scaled_rows(src, sw, sh, sx)):
        for j in range(sy):
            cy = y0 + y * sy + j
            row = win[cy * ww * 3:(cy + 1) * ww * 3]
            if row[left:right] != want or row[:left] != black_row[:left] or row[right:] != black_row[right:]:
                return False
    for cy in list(range(y0)) + list(range(y0 + sh * sy, wh)):
        if win[cy * ww * 3:(cy + 1) * ww * 3] != black_row:
            return False
    return True


def compare(a, sw, sh, src, ww, wh, win):
    """Prints the comparison and returns the number of faults (0: the proof holds)."""
    expected_size = tuple(int(v) for v in a.size.split(','))
    if (ww, wh) != expected_size:
        raise SystemExit(f'dump is {ww} x {wh}, expected {expected_size[0]} x {expected_size[1]}')
    x0, y0, sx, sy = (int(v) for v in a.place.split(','))
    if x0 + sw * sx > ww or y0 + sh * sy > wh:
        raise SystemExit(f'a {sw} x {sh} picture at ({x0}, {y0}) x ({sx}, {sy}) does not fit {ww} x {wh}')
    bad, first, outside = 0, None, 0
    if a.bilinear or not nearest_matches(src, sw, sh, win, ww, wh, x0, y0, sx, sy):
        bad, first, outside = count_faults(a.bilinear, sw, sh, src, ww, wh, win, x0, y0, sx, sy)
    print(f'source {sw} x {sh}, window {ww} x {wh}, placed at ({x0}, {y0}) x ({sx}, {sy}): '
          f'{bad} pixels differ, {outside} pixels outside the picture are not black')
    if first:
        print('first difference: source (%d, %d) window (%d, %d) expected %s got %s' % first)
    return bad + outside


def count_faults(bilinear, sw, sh, src, ww, wh, win, x0, y0, sx, sy):
    bad, first = 0, None
    for y in range(sh):
        for x in range(sw):
            want = src[(y * sw + x) * 3:(y * sw + x) * 3 + 3]
            if bilinear:
                # Texel centres are sampled exactly at each block's centre.
                cells = [(x0 + x * sx + sx // 2, y0 + y * sy + sy // 2)]
            else:
                cells = [(x0 + x * sx + i, y0 + y * sy + j) for j in range(sy) for i in range(sx)]
            for cx, cy in cells:
                got = win[(cy * ww + cx) * 3:(cy * ww + cx) * 3 + 3]
                if bilinear:
                    ok = all(abs(g - w) <= 1 for g, w in zip(got, want))
                else:
                    ok = got == want
                if not ok:
                    bad += 1
                    if first is None:
                        first = (x, y, cx, cy, want.hex(), got.hex())
    # Black around a picture that does not fill the window.
    outside = 0
    if not bilinear:
        for y in range(wh):
            for x in range(ww):
                inside = x0 <= x < x0 + sw * sx and y0 <= y < y0 + sh * sy
                if not inside and win[(y * ww + x) * 3:(y * ww + x) * 3 + 3] != b'\0\0\0':
                    outside += 1
    return bad, first, outside


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--app', required=True)
    p.add_argument('--headless', required=True)
    p.add_argument('--rom', required=True)
    p.add_argument('--frames', type=int, required=True)
    p.add_argument('--work', required=True)
    p.add_argument('--place', required=True)
    p.add_argument('--renderer', action='append', required=True)
    p.add_argument('--size', default='960,672')
    p.add_argument('--bilinear', action='store_true')
    p.add_argument('--app-arg', action='append', default=[])
    p.add_argument('--headless-arg', action='append', default=[])
    p.add_argument('--png')
    a = p.parse_args()
    if not os.path.isfile(a.rom):
        print(f'skipped: {a.rom} is missing')
        return 0
    os.makedirs(a.work, exist_ok=True)
    source = os.path.join(a.work, 'headless.ppm')
    runs = []
    for spec in a.renderer:
        name, _, pairs = spec.partition(':')
        env = dict(os.environ)
        env['SDL_AUDIO_DRIVER'] = 'dummy'
        env['GENESIS_RENDERER'] = name
        for pair in filter(None, pairs.split(',')):
            key, value = pair.split('=', 1)
            env[key] = value
        window = os.path.join(a.work, f'window-{name}.ppm')
        env['GENESIS_RENDER_DUMP'] = f'{a.frames}:{window}'
        command = [a.app, '--config-dir', os.path.join(a.work, f'config-{name}')] + a.app_arg + [a.rom]
        runs.append((name, window, command, env))
    for stale in [source] + [window for _, window, _, _ in runs]:
        if os.path.exists(stale):
            os.remove(stale)
    headless = [a.headless, '--rom', a.rom, '--frames', str(a.frames), '--ppm', source] + a.headless_arg
    # Paced: the media's three-second status toast is gone by frame 300.
    started = [(start(command, env), command) for _, _, command, env in runs]
    try:
        finish(start(headless), headless)
        logs = [finish(process, command) for process, command in started]
    finally:
        for process, _ in started:
            if process.poll() is None:
                process.kill()
                process.wait()

    sw, sh, src = read_ppm(source)
    faults = 0
    for (name, window, _, _), log in zip(runs, logs):
        if 'Wrote render dump' not in log:
            sys.stdout.write(log)
            raise SystemExit(f'{name}: the program wrote no render dump')
        if 'Validation Error' in log:
            sys.stdout.write(log)
            raise SystemExit(f'{name}: the Vulkan validation layer complained')
        ww, wh, win = read_ppm(window)
        if a.png:
            base, ext = os.path.splitext(a.png)
            write_png(a.png if len(runs) == 1 else f'{base}-{name}{ext}', ww, wh, win)
        print(f'{name}: ', end='')
        faults += compare(a, sw, sh, src, ww, wh, win)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
