| Draws a picture whose every pixel is known in advance:
|   rows 0-31: x 0-79 pattern 1 (written through the data port, colour 1),
|   x 80-159 pattern 2 (a VRAM DMA fill, colour 2), x 160-239 pattern 3
|   (a VRAM DMA copy of pattern 1, shown with palette 1: CRAM 17),
|   x 240-319 the backdrop;
|   rows 160-167: sprite 0 (pattern 2) at x 160 linked to sprite 1
|   (pattern 1) at x 164, sprite 0 in front;
|   the backdrop is CRAM 0 until the H-int after line 99 sets it to CRAM 3;
|   the V-int sets it back for the next frame.
| CRAM: 0 black, 1 red, 2 green, 3 blue, 17 yellow.
        .include "rom_start.inc"
        rom_vectors hint, vint
        .org    0x200
start:
        move.w  #0x2700, sr
        lea     0xC00004, a0
        lea     0xC00000, a1
        move.w  #0x8004, (a0)
        move.w  #0x8174, (a0)           | display, V-int, DMA, mode 5
        move.w  #0x8230, (a0)           | plane A 0xC000
        move.w  #0x8407, (a0)           | plane B 0xE000
        move.w  #0x8578, (a0)           | sprites 0xF000
        move.w  #0x8700, (a0)
        move.w  #0x8A63, (a0)           | H-int after every 100 lines
        move.w  #0x8B00, (a0)
        move.w  #0x8C81, (a0)           | H40
        move.w  #0x8D3F, (a0)           | hscroll 0xFC00
        move.w  #0x8F02, (a0)
        move.w  #0x9001, (a0)           | 64x32 cells
        move.w  #0x9100, (a0)
        move.w  #0x9200, (a0)

        move.l  #0xC0000000, (a0)       | CRAM 0-3
        move.w  #0x0000, (a1)
        move.w  #0x000E, (a1)
        move.w  #0x00E0, (a1)
        move.w  #0x0E00, (a1)
        move.l  #0xC0220000, (a0)       | CRAM 17
        move.w  #0x00EE, (a1)

        move.l  #0x40200000, (a0)       | pattern 1 through the data port
        moveq   #7, d0
1:      move.l  #0x11111111, (a1)
        dbra    d0, 1b

        move.w  #0x8F01, (a0)           | pattern 2 by a fill of 0x40-0x5F
        move.w  #0x931F, (a0)
        move.w  #0x9400, (a0)
        move.w  #0x9780, (a0)
        move.l  #0x40400080, (a0)
        move.w  #0x2222, (a1)
2:      move.w  (a0), d0
        btst    #1, d0
        bne.s   2b

        move.w  #0x9320, (a0)           | pattern 3 by a copy of pattern 1
        move.w  #0x9400, (a0)
        move.w  #0x9520, (a0)
        move.w  #0x9600, (a0)
        move.w  #0x97C0, (a0)
        move.l  #0x006000C0, (a0)
3:      move.w  (a0), d0
        btst    #1, d0
        bne.s   3b
        move.w  #0x8F02, (a0)

        move.l  #0x40000003, (a0)       | plane A rows 0-3
        moveq   #3, d2
row:    moveq   #9, d0
4:      move.w  #0x0001, (a1)
        dbra    d0, 4b
        moveq   #9, d0
5:      move.w  #0x0002, (a1)
        dbra    d0, 5b
        moveq   #9, d0
6:      move.w  #0x2003, (a1)
        dbra    d0, 6b
        moveq   #33, d0
7:      move.w  #0x0000, (a1)
        dbra    d0, 7b
        dbra    d2, row

        move.l  #0x70000003, (a0)       | sprites 0 and 1
        move.w  #0x0120, (a1)
        move.w  #0x0001, (a1)
        move.w  #0x0002, (a1)
        move.w  #0x0120, (a1)
        move.w  #0x0120, (a1)
        move.w  #0x0000, (a1)
        move.w  #0x0001, (a1)
        move.w  #0x0124, (a1)

        move.w  #0x8014, (a0)           | H-int on
        move.w  #0x2000, sr
loop:   bra.s   loop

hint:   move.w  #0x8703, 0xC00004
        rte

vint:   move.w  #0x8700, 0xC00004
        rte
