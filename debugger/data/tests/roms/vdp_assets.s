| Assets for the debugger's VDP decoders, drawn by the console in H40:
|   CRAM: 64 colours from the table below (entry 0, the backdrop, black);
|   patterns 1-63 at VRAM 0x20, pixel (x, y) of pattern p = (3p + 5y + 7x) AND 15
|   (pattern 0 stays empty, so the planes show the backdrop);
|   plane A (0xC000, 64 x 32 cells): rows 22 and 23, columns 0-7, the words
|   of `plane` (addresses 0xCB00 and 0xCB80);
|   sprites at 0xF000, linked 0 -> 1 -> 2 -> 3:
|     0: 1 x 1 cells at (16, 16), pattern 0x01, palette 0
|     1: 2 x 3 cells at (64, 32), pattern 0x10, palette 1, high priority, H flip
|     2: 3 x 2 cells at (160, 64), pattern 0x20, palette 2, V flip
|     3: 4 x 4 cells at (240, 120), pattern 0x30, palette 3, H and V flip
        .include "rom_start.inc"
        rom_vectors
        .org    0x200
start:
        move.w  #0x2700, sr
        lea     0xC00004, a0
        lea     0xC00000, a1
        move.w  #0x8004, (a0)
        move.w  #0x8144, (a0)           | display, mode 5
        move.w  #0x8230, (a0)           | plane A 0xC000
        move.w  #0x8407, (a0)           | plane B 0xE000
        move.w  #0x8578, (a0)           | sprites 0xF000
        move.w  #0x8700, (a0)           | backdrop CRAM 0
        move.w  #0x8B00, (a0)
        move.w  #0x8C81, (a0)           | H40, no shadow or highlight
        move.w  #0x8D3F, (a0)           | hscroll 0xFC00
        move.w  #0x8F02, (a0)
        move.w  #0x9001, (a0)           | 64 x 32 cells
        move.w  #0x9100, (a0)
        move.w  #0x9200, (a0)

        move.l  #0xC0000000, (a0)       | CRAM 0-63
        lea     palette, a2
        moveq   #63, d0
1:      move.w  (a2)+, (a1)
        dbra    d0, 1b

        move.l  #0x40200000, (a0)       | patterns 1-63
        lea     patterns, a2
        move.w  #63*8-1, d0
2:      move.l  (a2)+, (a1)
        dbra    d0, 2b

        lea     plane, a2
        move.l  #0x4B000003, (a0)       | plane A row 22
        moveq   #7, d0
3:      move.w  (a2)+, (a1)
        dbra    d0, 3b
        move.l  #0x4B800003, (a0)       | plane A row 23
        moveq   #7, d0
4:      move.w  (a2)+, (a1)
        dbra    d0, 4b

        move.l  #0x70000003, (a0)       | sprite table
        lea     sprites, a2
        moveq   #15, d0
5:      move.w  (a2)+, (a1)
        dbra    d0, 5b
loop:   bra.s   loop

        .even
palette:
        .set    i, 0
        .rept   64
        .word   ((i & 7) << 1) + (((i >> 3) & 7) << 5) + (((i * 3) & 7) << 9)
        .set    i, i + 1
        .endr

patterns:
        .set    p, 1
        .rept   63
        .set    y, 0
        .rept   8
        .long   (((3*p + 5*y) & 15) << 28) + (((3*p + 5*y + 7) & 15) << 24) + (((3*p + 5*y + 14) & 15) << 20) + (((3*p + 5*y + 21) & 15) << 16) + (((3*p + 5*y + 28) & 15) << 12) + (((3*p + 5*y + 35) & 15) << 8) + (((3*p + 5*y + 42) & 15) << 4) + ((3*p + 5*y + 49) & 15)
        .set    y, y + 1
        .endr
        .set    p, p + 1
        .endr

plane:
        .word   0x8001, 0x2812, 0x5023, 0x7834, 0x0005, 0x0806, 0x1007, 0xE03F
        .word   0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017, 0x0018

sprites:
        .word   0x0090, 0x0001, 0x0001, 0x0090
        .word   0x00A0, 0x0602, 0xA810, 0x00C0
        .word   0x00C0, 0x0903, 0x5020, 0x0120
        .word   0x00F8, 0x0F00, 0x7830, 0x0170
