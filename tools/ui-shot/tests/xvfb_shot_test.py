#!/usr/bin/env python3
"""Runs zudarodi-ui-shot under Xvfb and checks the pictures it writes.

The toast in English and Japanese (960x672): the toast areas differ, a
background corner nothing but the backdrop covers is identical. The menu at
1280x800 in both languages: the drawer labels differ, the empty page body is
identical. The overlay drawer at 899 wide under the pointer is open: its
label column shows text that the collapsed rail has not. Each confirmation
(and the Japanese console reset): the card is centred in the window. Every
picture is also written as a PNG beside its PPM for a person to look at.
With --null-only, checks the null mode's Action output instead, and with
--rom IMAGE also --session: drops through the shell's event handling (a
folder refused, the ROM opened by the Action the next frame returns), then
the action and emulate steps save a slot into the program's config folder.
"""
import os
import shutil
import struct
import subprocess
import sys
import zlib

SKIP = 77


def has_display():
    """False, after saying so, when there is no display to draw on."""
    if os.environ.get("DISPLAY"):
        return True
    print("skipped: no display (tools/test.sh runs the tests under xvfb-run)")
    return False


def run(cmd, env=None):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env, timeout=240)
    if p.returncode != 0:
        sys.exit(f"{' '.join(cmd)}: exit {p.returncode}\n{p.stdout}\n{p.stderr}")
    return p.stdout


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(b"\n", 3)
    if parts[0] != b"P6" or parts[2] != b"255":
        sys.exit(f"{path}: not a binary PPM")
    w, h = (int(v) for v in parts[1].split())
    return w, h, parts[3]


def write_png(path, w, h, rgb):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    rows = b"".join(b"\0" + rgb[y * w * 3:(y + 1) * w * 3] for y in range(h))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def region(w, pixels, x0, y0, x1, y1):
    return b"".join(pixels[(y * w + x0) * 3:(y * w + x1) * 3] for y in range(y0, y1))


def pixel(shot, x, y):
    w, _, pixels = shot
    return tuple(pixels[(y * w + x) * 3:(y * w + x) * 3 + 3])


def shot_items(out):
    """The (label, x, y, w, h) rows a run with --items printed."""
    items = []
    for line in out.splitlines():
        if line.startswith("item label="):
            fields = dict(f.split("=", 1) for f in line[len("item "):].rsplit(" ", 6)[1:])
            label = line[len("item label="):].rsplit(" ", 6)[0]
            items.append((label, *(int(fields[k]) for k in ("x", "y", "w", "h"))))
    return items


def differs(a, b, tolerance=6):
    return max(abs(p - q) for p, q in zip(a, b)) > tolerance


def null_mode(tool):
    out = run([tool, "--null", "--no-menu", "--frames", "6", "--script", "frame;key ctrl+k"])
    lines = out.strip().splitlines()
    if lines != ["action=134 value=0 flag=0 text=", "frames=6 actions=1 size=960x672 hash=0"]:
        sys.exit("unexpected null-mode output:\n" + out)
    print("null mode: Ctrl+K gave Action 134")


def null_session(tool, rom, work):
    shutil.rmtree(work, ignore_errors=True)
    lib, cfg = os.path.join(work, "lib"), os.path.join(work, "cfg")
    os.makedirs(os.path.join(lib, "sub"))
    game = os.path.join(lib, "game.bin")
    shutil.copyfile(rom, game)
    script = f"drop {lib}/sub;frame;drop {game};frame;emulate 30;action 36 value=3"
    out = run([tool, "--null", "--session", "--page", "2", "--frames", "9", "--script", script, "--", "--config-dir",
               cfg, "--region", "ntsc"])
    lines = [l for l in out.splitlines() if l.startswith(("status:", "action="))]
    want = ["status: Unsupported file type", f"action=7 value=0 flag=0 text={game}"]
    if lines[:2] != want or lines[-1] != "status: Saved slot 3" or len(lines) != 4:
        sys.exit("unexpected --session output:\n" + out)
    saves = os.listdir(os.path.join(cfg, "saves"))
    if len(saves) != 1 or not saves[0].endswith(".ss3"):
        sys.exit(f"slot 3 was not saved into the config folder: {saves}")
    p = subprocess.run([tool, "--null", "--script", "emulate 1"], capture_output=True, text=True)
    if p.returncode != 2 or "needs --session" not in p.stderr:
        sys.exit("an emulate step without --session was not refused:\n" + p.stderr)
    print("null --session: dropped folder refused, dropped ROM opened, slot 3 saved")


def check_own_folder(shots):
    # With --config-dir the tool makes nothing in the player's folder.
    home = os.path.join(shots.outdir, "home")
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    cfg = os.path.join(shots.outdir, "own-cfg")
    path = os.path.join(shots.outdir, "own-folder.ppm")
    run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", shots.tool, "--size", "640x400", "--frames", "3",
         "--config-dir", cfg, "--out", path], dict(shots.env, HOME=home))
    if os.listdir(home):
        sys.exit(f"--config-dir left {os.listdir(home)} in HOME")
    print("--config-dir: nothing made in HOME")


class Shots:
    def __init__(self, tool, outdir):
        self.tool, self.outdir = tool, outdir
        self.env = dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1")

    def take(self, name, size, *args):
        path = os.path.join(self.outdir, name + ".ppm")
        run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", self.tool, "--size", size, *args, "--out", path],
            self.env)
        shot = read_ppm(path)
        want = tuple(int(v) for v in size.split("x"))
        if shot[:2] != want:
            sys.exit(f"{name}: picture is {shot[0]}x{shot[1]}, not {size}")
        write_png(os.path.join(self.outdir, name + ".png"), *shot)
        return shot


def check_toast(shots):
    en = shots.take("toast-en", "960x672", "--no-menu", "--status", "Console reset", "--fps", "60")
    ja = shots.take("toast-ja", "960x672", "--language", "ja", "--no-menu", "--status", "Console reset", "--fps",
                    "60")
    w = 960
    toast = (330, 600, 630, 660)  # around (480, 672 - 40)
    corner = (900, 0, 960, 40)  # top right: backdrop only
    if region(w, en[2], *toast) == region(w, ja[2], *toast):
        sys.exit("the toast areas of the English and Japanese pictures are identical")
    if region(w, en[2], *corner) != region(w, ja[2], *corner):
        sys.exit("the background corner differs between the languages")
    if len(set(region(w, en[2], *toast))) < 8:
        sys.exit("the English toast area is flat: nothing was drawn")
    print("toast areas differ, background corner identical")


def check_menu(shots):
    en = shots.take("menu-en", "1280x800")
    ja = shots.take("menu-ja", "1280x800", "--language", "ja")
    labels = (60, 90, 230, 680)  # the persistent drawer's label column
    body = (300, 500, 1280, 800)  # below Home's welcome card (no recents): nothing drawn there
    if region(1280, en[2], *labels) == region(1280, ja[2], *labels):
        sys.exit("the drawer labels are the same in English and Japanese")
    if region(1280, en[2], *body) != region(1280, ja[2], *body):
        sys.exit("the empty page body differs between the languages")
    print("menu: drawer labels differ between the languages, page body identical")


def check_drawer(shots):
    # 18 frames after the pointer arrives: the 0.16 s slide is done.
    # Over a page number no page answers to, so the page area stays empty.
    shut = shots.take("drawer-899-shut", "899x700", "--frames", "20", "--page", "99")
    open_ = shots.take("drawer-899-open", "899x700", "--frames", "20", "--page", "99", "--script", "pointer 30,300")
    labels = (56, 80, 220, 520)
    if len(set(region(899, shut[2], *labels))) > len(set(region(899, open_[2], *labels))) // 4:
        sys.exit("the drawer under the pointer shows no more in its label column than the shut rail")
    # The open drawer's edge line lies about 288 s from the left (s near 1
    # in this window); the shut rail's at 60 s.
    def edges(shot):
        return [x for x in range(40, 400) if differs(pixel(shot, x, 600), pixel(shot, x - 2, 600))]

    if not any(240 <= x <= 300 for x in edges(open_)) or any(240 <= x <= 300 for x in edges(shut)):
        sys.exit(f"drawer edge lines: open at {edges(open_)}, shut at {edges(shut)}; the open one is not 288 s wide")
    print("drawer at 899: open under the pointer, labels shown")


def card_centre(shot):
    """The card's horizontal and vertical centre in a reduce-motion shot,
    where every row of the backdrop right of the drawer is one colour."""
    w, h, _ = shot
    y = h // 2
    background = pixel(shot, w - 1, y)
    right = next(x for x in range(w - 1, w // 2, -1) if differs(pixel(shot, x, y), background))
    border = pixel(shot, right, y)
    mirror = [x for x in (w - 2 - right, w - 1 - right, w - right) if not differs(pixel(shot, x, y), border)]
    if not mirror:
        sys.exit(f"no card edge at x {w - 1 - right} mirroring the right edge at {right}")
    x = right - 5  # the card's empty right margin
    inside = pixel(shot, x, y)
    bottom = next(yy for yy in range(y, h) if differs(pixel(shot, x, yy), inside))
    top = next(yy for yy in range(y, 0, -1) if differs(pixel(shot, x, yy), inside))
    return (mirror[0] + right) / 2, (top + bottom) / 2


def check_modals(shots):
    cases = [(m, "en") for m in ("reset", "overwrite", "leave-quit", "leave-close", "welcome")] + [("reset", "ja")]
    for modal, lang in cases:
        # Over an empty page area (no page answers to 99), so the backdrop rows are flat.
        shot = shots.take(f"modal-{modal}-{lang}", "1280x800", "--language", lang, "--modal", modal,
                          "--reduce-motion", "--page", "99")
        cx, cy = card_centre(shot)
        if abs(cx - 639.5) > 1.5 or abs(cy - 399.5) > 1.5:
            sys.exit(f"{modal} ({lang}): the card's centre is ({cx}, {cy}), not the window's")
    # The focus ring after one arrow step onto the confirm button, for people.
    shots.take("modal-reset-ja-focus", "1280x800", "--language", "ja", "--modal", "reset", "--script", "key right")
    print("confirmations: every card centred")


def main():
    tool, outdir = sys.argv[1], sys.argv[2]
    if "--null-only" in sys.argv:
        null_mode(tool)
        if "--rom" in sys.argv:
            null_session(tool, sys.argv[sys.argv.index("--rom") + 1], outdir)
        return 0
    if not shutil.which("xvfb-run"):
        print("skipped: xvfb-run is missing (Debian package xvfb)")
        return SKIP
    os.makedirs(outdir, exist_ok=True)
    shots = Shots(tool, outdir)
    check_own_folder(shots)
    check_toast(shots)
    check_menu(shots)
    check_drawer(shots)
    check_modals(shots)
    print(f"pictures (PPM and PNG) in {outdir}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
