#!/usr/bin/env python3
"""Assembles ui/legal/third_party_notices.txt, the licence notices the
program carries and shows on its About page.

One notice per component that the program ships, in this layout:

    ======== (72 '=')
    <component> — <licence>
    ======== (72 '=')
    <empty line>
    <licence text>
    <empty line>

The texts come from the machine the program is built on: the copyright
files Debian installs beside each package (/usr/share/doc/<package>/
copyright, with the full licence texts they point to in
/usr/share/common-licenses), and the licence files of the three libraries
tools/setup.sh builds from cached source packages (SDL3, Dear ImGui,
libchdr). Nothing is downloaded.

Every title here must also be registered in CMake with
zudarodi_ship_notice(...) beside the library's find_package; the ui tests
hold the two lists together. Run it again after a library is added or
upgraded:

    tools/notices/assemble.py            # rewrite the file
    tools/notices/assemble.py --check    # exit 1 when the file is stale
"""
import argparse
import os
import re
import sys
from pathlib import Path

SEPARATOR = "=" * 72
ROOT = Path(__file__).resolve().parents[2]
DEFAULT_OUT = ROOT / "ui" / "legal" / "third_party_notices.txt"
DOC = Path("/usr/share/doc")
COMMON = Path("/usr/share/common-licenses")

INTRODUCTION = """ZudaroDI third-party notices

ZudaroDI is built on the libraries and fonts listed below. Each of them keeps
its own copyright and licence, reproduced here as its authors or the Debian
packages it is built from state them. Every component listed is part of every
build of the program, including the Vulkan renderer's shader compiler; the
tools used only to build and test ZudaroDI are not distributed with it.
"""


class AssemblyError(Exception):
    pass


def read_text(path):
    try:
        raw = Path(path).read_bytes()
    except OSError as e:
        raise AssemblyError(f"{path}: {e.strerror}; run tools/setup.sh first")
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        raise AssemblyError(f"{path}: not UTF-8 ({e.reason} at byte {e.start})")
    return text.replace("\r\n", "\n").replace("\r", "\n")


def debian_copyright(package):
    return read_text(DOC / package / "copyright")


def common_licence(name):
    return (f"The full text of the {name} licence that the notice above refers to, as Debian "
            f"ships it in {COMMON / name}:\n\n" + read_text(COMMON / name))


def comment_block(path, start_marker, end_marker=None):
    """The lines of a source file from the one holding start_marker to the
    one holding end_marker (or the end), without comment delimiters."""
    lines = read_text(path).split("\n")
    first = next((i for i, line in enumerate(lines) if start_marker in line), None)
    if first is None:
        raise AssemblyError(f"{path}: no licence block starting with {start_marker!r}")
    last = len(lines)
    if end_marker is not None:
        last = next((i for i in range(first + 1, len(lines)) if end_marker in lines[i]), None)
        if last is None:
            raise AssemblyError(f"{path}: licence block not closed by {end_marker!r}")
    kept = []
    for line in lines[first:last]:
        stripped = line.strip()
        if stripped in ("/*", "*/") or re.fullmatch(r"/?\*+/?", stripped):
            continue
        kept.append(line.rstrip())
    return "\n".join(kept)


def read_paths_cmake(deps_dir):
    """The folders tools/setup.sh recorded in the cache's paths.cmake."""
    found = {}
    paths = deps_dir / "paths.cmake"
    if paths.exists():
        for m in re.finditer(r'set\((\w+) "([^"]*)"\)', paths.read_text()):
            found[m.group(1)] = Path(m.group(2))
    return found


def components(sdl3_licences, imgui, libchdr):
    """(title, [text parts]) in the order the About page lists them."""
    chd = libchdr
    lzma = sorted(chd.glob("deps/lzma-*/LICENSE"))
    if not lzma:
        raise AssemblyError(f"{chd}/deps/lzma-*/LICENSE: missing; run tools/setup.sh first")
    return [
        ("SDL3 — zlib license", lambda: [read_text(sdl3_licences / "LICENSE.txt")]),
        ("Dear ImGui — MIT license", lambda: [read_text(imgui / "LICENSE.txt")]),
        ("libchdr — BSD-3-Clause", lambda: [read_text(chd / "LICENSE.txt")]),
        ("LZMA SDK — public domain", lambda: [
            "The LZMA decoder of LZMA SDK 24.05, compiled into libchdr.\n\n" + read_text(lzma[-1])]),
        ("zlib — zlib license", lambda: [debian_copyright("zlib1g")]),
        ("Zstandard — BSD-3-Clause", lambda: [
            "Zstandard is offered under BSD-3-Clause or GPL-2.0; ZudaroDI uses it under "
            "BSD-3-Clause.\n\n" + debian_copyright("libzstd-dev")]),
        ("LZ4 — BSD-2-Clause", lambda: [debian_copyright("liblz4-1")]),
        ("libarchive — BSD-2-Clause", lambda: [debian_copyright("libarchive13")]),
        ("FLAC — BSD-3-Clause", lambda: [
            "ZudaroDI uses the libFLAC decoder library, which the copyright file below lists "
            "under BSD-3-Clause.\n\n" + debian_copyright("libflac-dev")]),
        ("mpg123 — LGPL-2.1", lambda: [
            "ZudaroDI links the shared libmpg123 library of the system; it can be replaced by "
            "any compatible build of it.\n\n" + debian_copyright("libmpg123-0"),
            common_licence("LGPL-2.1")]),
        ("libvorbis — BSD-3-Clause", lambda: [
            "ZudaroDI links the shared libvorbis and libvorbisfile libraries of the system, "
            "which decode its Ogg Vorbis audio tracks.\n\n" + debian_copyright("libvorbis0a")]),
        ("libogg — BSD-3-Clause", lambda: [debian_copyright("libogg0")]),
        ("nlohmann-json — MIT license", lambda: [debian_copyright("nlohmann-json3-dev")]),
        ("libcurl — curl license", lambda: [debian_copyright("libcurl4")]),
        ("shaderc — Apache-2.0", lambda: [debian_copyright("libshaderc-dev"), common_licence("Apache-2.0")]),
        ("glslang — BSD-3-Clause and others", lambda: [debian_copyright("glslang-dev")]),
        ("SPIRV-Tools — Apache-2.0", lambda: [debian_copyright("spirv-tools"), common_licence("Apache-2.0")]),
        ("SPIRV-Headers — MIT license", lambda: [debian_copyright("spirv-headers")]),
        ("Vulkan headers — Apache-2.0", lambda: [
            "The Vulkan API headers, as Debian's libvulkan-dev package installs them.\n\n" +
            debian_copyright("libvulkan-dev"), common_licence("Apache-2.0")]),
        ("Noto Sans, Noto Sans Mono and Noto Sans CJK — SIL Open Font License 1.1", lambda: [
            "The interface fonts: Noto Sans Regular and SemiBold (fonts-noto-core), Noto Sans "
            "Mono (fonts-noto-mono) and the Japanese face of Noto Sans CJK (fonts-noto-cjk).\n\n" +
            debian_copyright("fonts-noto-core"), debian_copyright("fonts-noto-cjk")]),
        # Files the libraries above compile in from elsewhere, under their own notices.
        ("SDL3 src/video/yuv2rgb — BSD-3-Clause", lambda: [read_text(sdl3_licences / "yuv2rgb-LICENSE")]),
        ("SDL3 src/hidapi — BSD-3-Clause", lambda: [
            "HIDAPI is offered under GPL-3.0, a BSD-style licence or its original licence; "
            "SDL3 is used here under the BSD-style licence.\n\n" +
            read_text(sdl3_licences / "hidapi-LICENSE-bsd.txt")]),
        ("Dear ImGui imstb_rectpack.h — MIT license", lambda: [
            comment_block(imgui / "imstb_rectpack.h", "This software is available under 2 licenses")]),
        ("Dear ImGui imstb_textedit.h — MIT license", lambda: [
            comment_block(imgui / "imstb_textedit.h", "This software is available under 2 licenses")]),
        ("Dear ImGui imstb_truetype.h — MIT license", lambda: [
            comment_block(imgui / "imstb_truetype.h", "This software is available under 2 licenses")]),
        ("libchdr dr_flac.h — public domain or MIT-0", lambda: [
            comment_block(chd / "include/dr_libs/dr_flac.h", "This software is available as a choice")]),
        ("libchdr libchdr_chd.c — BSD-3-Clause", lambda: [
            comment_block(chd / "src/libchdr_chd.c", "Copyright Aaron Giles", "POSSIBILITY OF SUCH DAMAGE")
            + "\n    POSSIBILITY OF SUCH DAMAGE."]),
    ]


def tidy(text):
    """Trailing blanks and blank lines at either end removed, LF line ends."""
    lines = [line.rstrip() for line in text.split("\n")]
    while lines and not lines[0]:
        lines.pop(0)
    while lines and not lines[-1]:
        lines.pop()
    return "\n".join(lines)


def assemble(entries):
    out = [tidy(INTRODUCTION)]
    for title, parts in entries:
        body = "\n\n".join(tidy(p) for p in parts)
        if not body:
            raise AssemblyError(f"{title}: empty licence text")
        out += ["", SEPARATOR, title, SEPARATOR, "", body]
    return "\n".join(out) + "\n"


def frames(text):
    """The titles the program's parser finds: a 72-'=' line between two
    line feeds, one line, and another such line followed by a line feed."""
    sep = "\n" + SEPARATOR + "\n"
    titles = []
    p = text.find(sep)
    while p != -1:
        title_start = p + len(sep)
        title_end = text.find("\n", title_start)
        if title_end != -1 and text.startswith(sep, title_end):
            titles.append(text[title_start:title_end])
            p = text.find(sep, title_end + len(sep))
        else:
            p = text.find(sep, title_start)
    return titles


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    deps = Path(os.environ.get("ZUDARODI_DEPS_DIR") or
                Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache") / "zudarodi")
    recorded = read_paths_cmake(deps)
    parser.add_argument("--out", type=Path, default=DEFAULT_OUT)
    parser.add_argument("--check", action="store_true", help="compare with --out instead of writing it")
    parser.add_argument("--sdl3-prefix", type=Path, default=recorded.get("ZUDARODI_SDL3_PREFIX"))
    parser.add_argument("--imgui-dir", type=Path, default=recorded.get("ZUDARODI_IMGUI_DIR"))
    parser.add_argument("--libchdr-dir", type=Path, default=recorded.get("ZUDARODI_LIBCHDR_DIR"))
    args = parser.parse_args()
    try:
        for name in ("sdl3_prefix", "imgui_dir", "libchdr_dir"):
            if getattr(args, name) is None:
                raise AssemblyError(f"--{name.replace('_', '-')}: not recorded in {deps}/paths.cmake; "
                                    "run tools/setup.sh first")
        entries = [(title, make()) for title, make in
                   components(args.sdl3_prefix / "share/licenses/SDL3", args.imgui_dir, args.libchdr_dir)]
        text = assemble(entries)
        wanted = [title for title, _ in entries]
        if frames(text) != wanted:
            raise AssemblyError("a licence text holds a line that reads as a title frame")
    except AssemblyError as e:
        print(f"assemble.py: {e}", file=sys.stderr)
        return 2
    if args.check:
        current = args.out.read_bytes() if args.out.exists() else b""
        if current != text.encode("utf-8"):
            print(f"assemble.py: {args.out} is not what the installed licence files give; run "
                  "tools/notices/assemble.py", file=sys.stderr)
            return 1
        return 0
    args.out.parent.mkdir(parents=True, exist_ok=True)
    tmp = args.out.with_suffix(".tmp")
    tmp.write_bytes(text.encode("utf-8"))
    os.replace(tmp, args.out)
    print(f"{args.out}: {len(entries)} notices, {len(text.encode('utf-8'))} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
