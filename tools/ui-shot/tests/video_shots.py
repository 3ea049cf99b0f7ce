#!/usr/bin/env python3
"""The Settings page's Video tab on the display in $DISPLAY (tools/test.sh
gives the tests a virtual one); skipped without a display.

The tab in English and Japanese, wide and narrow; and a --session run whose
config.ini turns the composite signal on with the custom profile, scrolled
to the bottom: the "Live composite" strip must differ from the "Source"
strip beside it (the one-pixel mesh fuses). Every picture is written as a
PNG beside its PPM for a person to look at.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from library_shots import far, shoot  # noqa: E402
from xvfb_shot_test import SKIP, has_display, pixel  # noqa: E402


def main():
    tool, outdir = sys.argv[1], sys.argv[2]
    if not has_display():
        return SKIP
    os.makedirs(outdir, exist_ok=True)
    for lang in ("en", "ja"):
        for size in ("1280x800", "640x800"):
            _, items = shoot(tool, outdir, f"video-{lang}-{size}", "--page", "4", "--category", "0",
                             "--language", lang, "--size", size)
            if not any(i[0] == "##full_borders" for i in items):
                sys.exit(f"video ({lang}, {size}): no Geometry section")
    config = os.path.join(outdir, "cfg-composite")
    shutil.rmtree(config, ignore_errors=True)
    os.makedirs(config)
    with open(os.path.join(config, "config.ini"), "w") as f:
        f.write("[video]\nzozure_didaru_composite_luma=1\nzozure_didaru_composite_chroma=1\n"
                "zozure_didaru_composite_profile=custom\nzozure_didaru_composite_custom_luma_mhz=4.5\n")
    shot, items = shoot(tool, outdir, "video-composite", "--page", "4", "--category", "0", "--session",
                        "--frames", "20", "--script", "pointer 700,240;click;key end;frame;frame",
                        program=("--config-dir", config))
    resets = [i for i in items if i[0].endswith("###Reset to Defaults")]
    if len(resets) != 2:
        sys.exit(f"composite: the block's Reset is missing ({len(resets)} Reset buttons)")
    _, x, y, w, _ = resets[1]
    strip = (w - 8) // 2
    # The strips' lower halves (ground, mesh, stripes) end a few points above
    # the block's Reset: compare each pixel with the one a strip to its right.
    differing = sum(far(pixel(shot, sx, sy), pixel(shot, sx + strip + 8, sy))
                    for sy in range(y - 70, y - 20, 2) for sx in range(x + 4, x + strip - 4, 2))
    if differing < 100:
        sys.exit(f"composite: the live strip matches the source ({differing} differing pixels)")
    print(f"composite: {differing} sampled pixels differ between Source and Live composite")
    return 0


if __name__ == "__main__":
    sys.exit(main())
