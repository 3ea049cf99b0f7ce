| A self-made 32X cartridge over the still picture of mars_scene.s: on lines
| 16-23 a low-priority sprite at x 40-47 (colour 2, green) and a
| low-priority plane A tile at x 80-87 (colour 1, red), the backdrop (blue)
| elsewhere. After `delay` frames (the byte at $302) the 68000 enables the
| adapter and releases the SH-2s, then idles. The test patches `mode12`
| (0x8C81 H40) to 0x8C00 for H32.
        .set    MARS_CART, 1
        .include "mars_scene.s"
