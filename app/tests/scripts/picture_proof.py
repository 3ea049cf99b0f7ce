#!/usr/bin/env python3
"""The window's picture against the headless runner's: runs a ROM to a frame
in both, then checks that the desktop program's render dump shows the
headless PPM scaled by whole factors at the expected place, black around it.

picture_proof.py --app EXE --headless EXE --rom ROM --frames N --work DIR
                 --place X,Y,SX,SY [--size W,H] [--bilinear]
                 [--app-arg A]... [--headless-arg A]... [--env K=V]... [--png OUT]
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


def run(command, env=None):
    result = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
    if result.returncode != 0:
        sys.stdout.write(result.stdout.decode(errors='replace'))
        raise SystemExit(f'{command[0]} ended with status {result.returncode}')
    return result.stdout.decode(errors='replace')


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--app', required=True)
    p.add_argument('--headless', required=True)
    p.add_argument('--rom', required=True)
    p.add_argument('--frames', type=int, required=True)
    p.add_argument('--work', required=True)
    p.add_argument('--place', required=True)
    p.add_argument('--size', default='960,672')
    p.add_argument('--bilinear', action='store_true')
    p.add_argument('--app-arg', action='append', default=[])
    p.add_argument('--headless-arg', action='append', default=[])
    p.add_argument('--env', action='append', default=[])
    p.add_argument('--png')
    a = p.parse_args()
    if not os.path.isfile(a.rom):
        print(f'skipped: {a.rom} is missing')
        return 0
    os.makedirs(a.work, exist_ok=True)
    source = os.path.join(a.work, 'headless.ppm')
    window = os.path.join(a.work, 'window.ppm')
    for stale in (source, window):
        if os.path.exists(stale):
            os.remove(stale)
    run([a.headless, '--rom', a.rom, '--frames', str(a.frames), '--ppm', source] + a.headless_arg)
    env = dict(os.environ)
    env['SDL_AUDIO_DRIVER'] = 'dummy'
    env['GENESIS_RENDER_DUMP'] = f'{a.frames}:{window}'
    for pair in a.env:
        key, value = pair.split('=', 1)
        env[key] = value
    # Paced: the media's three-second status toast is gone by frame 300.
    log = run([a.app, '--config-dir', os.path.join(a.work, 'config')] + a.app_arg + [a.rom], env)
    if 'Wrote render dump' not in log:
        sys.stdout.write(log)
        raise SystemExit('the program wrote no render dump')
    if 'Validation Error' in log:
        sys.stdout.write(log)
        raise SystemExit('the Vulkan validation layer complained')

    sw, sh, src = read_ppm(source)
    ww, wh, win = read_ppm(window)
    if a.png:
        write_png(a.png, ww, wh, win)
    expected_size = tuple(int(v) for v in a.size.split(','))
    if (ww, wh) != expected_size:
        raise SystemExit(f'dump is {ww} x {wh}, expected {expected_size[0]} x {expected_size[1]}')
    x0, y0, sx, sy = (int(v) for v in a.place.split(','))
    if x0 + sw * sx > ww or y0 + sh * sy > wh:
        raise SystemExit(f'a {sw} x {sh} picture at ({x0}, {y0}) x ({sx}, {sy}) does not fit {ww} x {wh}')
    bad, first = 0, None
    for y in range(sh):
        for x in range(sw):
            want = src[(y * sw + x) * 3:(y * sw + x) * 3 + 3]
            if a.bilinear:
                # Texel centres are sampled exactly at each block's centre.
                cells = [(x0 + x * sx + sx // 2, y0 + y * sy + sy // 2)]
            else:
                cells = [(x0 + x * sx + i, y0 + y * sy + j) for j in range(sy) for i in range(sx)]
            for cx, cy in cells:
                got = win[(cy * ww + cx) * 3:(cy * ww + cx) * 3 + 3]
                if a.bilinear:
                    ok = all(abs(g - w) <= 1 for g, w in zip(got, want))
                else:
                    ok = got == want
                if not ok:
                    bad += 1
                    if first is None:
                        first = (x, y, cx, cy, want.hex(), got.hex())
    # Black around a picture that does not fill the window.
    outside = 0
    if not a.bilinear:
        for y in range(wh):
            for x in range(ww):
                inside = x0 <= x < x0 + sw * sx and y0 <= y < y0 + sh * sy
                if not inside and win[(y * ww + x) * 3:(y * ww + x) * 3 + 3] != b'\0\0\0':
                    outside += 1
    print(f'source {sw} x {sh}, window {ww} x {wh}, placed at ({x0}, {y0}) x ({sx}, {sy}): '
          f'{bad} pixels differ, {outside} pixels outside the picture are not black')
    if first:
        print('first difference: source (%d, %d) window (%d, %d) expected %s got %s' % first)
    return 1 if bad or outside else 0


if __name__ == '__main__':
    sys.exit(main())
