| Plane B with per-line horizontal scroll and per-column vertical scroll,
| a right-hand window of high-priority cells, shadow/highlight mode, and two
| operator sprites; the test computes every pixel from these rules:
|   pattern 1 rows 0-3: 11 11 22 22, rows 4-7: 22 22 11 11;
|   plane B every cell pattern 1, low priority; hscroll of line y: B = y & 7;
|   VSRAM entry 5 (plane B, column 2) = 4, all others 0;
|   window (register 17 = 0x90): x 256-319, every cell 0x8003 (solid 3);
|   sprite 0 at (100, 160), pattern 5 (colour 14) palette 3, low priority;
|   sprite 1 at (272, 160), pattern 4 (colour 15) palette 3, low priority.
| CRAM: 0 black, 1 red, 2 green, 3 blue.
        .include "rom_start.inc"
        rom_vectors
        .org    0x200
start:
        move.w  #0x2700, sr
        lea     0xC00004, a0
        lea     0xC00000, a1
        move.w  #0x8004, (a0)
        move.w  #0x8134, (a0)           | display off while setting up, DMA, mode 5
        move.w  #0x8230, (a0)           | plane A 0xC000
        move.w  #0x832C, (a0)           | window 0xB000
        move.w  #0x8407, (a0)           | plane B 0xE000
        move.w  #0x8578, (a0)           | sprites 0xF000
        move.w  #0x8700, (a0)
        move.w  #0x8B07, (a0)           | column vscroll, line hscroll
        move.w  #0x8C89, (a0)           | H40, shadow/highlight
        move.w  #0x8D3F, (a0)           | hscroll 0xFC00
        move.w  #0x8F02, (a0)
        move.w  #0x9001, (a0)           | 64x32 cells
        move.w  #0x9190, (a0)           | window right of x = 256
        move.w  #0x9200, (a0)

        move.l  #0xC0000000, (a0)
        move.w  #0x0000, (a1)
        move.w  #0x000E, (a1)
        move.w  #0x00E0, (a1)
        move.w  #0x0E00, (a1)

        move.l  #0x40200000, (a0)       | pattern 1
        moveq   #3, d0
1:      move.l  #0x11112222, (a1)
        dbra    d0, 1b
        moveq   #3, d0
2:      move.l  #0x22221111, (a1)
        dbra    d0, 2b
        move.l  #0x40600000, (a0)       | patterns 3, 4, 5
        moveq   #7, d0
3:      move.l  #0x33333333, (a1)
        dbra    d0, 3b
        moveq   #7, d0
4:      move.l  #0xFFFFFFFF, (a1)
        dbra    d0, 4b
        moveq   #7, d0
5:      move.l  #0xEEEEEEEE, (a1)
        dbra    d0, 5b

        move.l  #0x60000003, (a0)       | plane B 0xE000
        move.w  #2047, d0
6:      move.w  #0x0001, (a1)
        dbra    d0, 6b
        move.l  #0x70000002, (a0)       | window 0xB000
        move.w  #2047, d0
7:      move.w  #0x8003, (a1)
        dbra    d0, 7b

        move.l  #0x7C000003, (a0)       | hscroll 0xFC00
        moveq   #0, d1
        move.w  #223, d0
8:      move.w  #0, (a1)
        move.w  d1, d2
        andi.w  #7, d2
        move.w  d2, (a1)
        addq.w  #1, d1
        dbra    d0, 8b

        move.l  #0x400A0010, (a0)       | VSRAM entry 5
        move.w  #4, (a1)

        move.l  #0x70000003, (a0)       | sprites
        move.w  #0x0120, (a1)
        move.w  #0x0001, (a1)
        move.w  #0x6005, (a1)
        move.w  #0x00E4, (a1)
        move.w  #0x0120, (a1)
        move.w  #0x0000, (a1)
        move.w  #0x6004, (a1)
        move.w  #0x0190, (a1)

        move.w  #0x8174, (a0)           | display on
loop:   bra.s   loop
