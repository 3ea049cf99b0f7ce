| The demo disc's main program (work RAM $FF0000): a test pattern of its own
| on plane A (seven vertical colour bars over a grey backdrop, and a band of
| small squares across the bottom), then the sub program's word copied into
| command word 1 once it reports.
        .org    0
        lea     0xC00004, a4
        lea     0xC00000, a5
        move.w  #0x8004, (a4)
        move.w  #0x8144, (a4)           | display on, 224 lines
        move.w  #0x8230, (a4)           | plane A at $C000
        move.w  #0x8700, (a4)
        move.w  #0x8C81, (a4)           | 320 pixels wide
        move.w  #0x8F02, (a4)
        move.w  #0x9001, (a4)           | 64 x 32 cells
        move.l  #0xC0000000, (a4)       | palette 0
        lea     colours(pc), a0
        moveq   #8, d0
1:      move.w  (a0)+, (a5)
        dbra    d0, 1b
        move.l  #0x40200000, (a4)       | tiles 1-8 at $0020
        moveq   #1, d1
tiles:  move.l  d1, d2
        mulu    #0x1111, d2
        move.l  d2, d3
        swap    d3
        move.w  d2, d3
        moveq   #7, d0
        cmp.w   #8, d1
        beq.s   square
2:      move.l  d3, (a5)                | a full tile of colour d1
        dbra    d0, 2b
        bra.s   3f
square: move.l  #0x00000000, (a5)       | tile 8: a white square, a grey rim
        move.l  #0x08888880, (a5)
        move.l  #0x08888880, (a5)
        move.l  #0x08888880, (a5)
        move.l  #0x08888880, (a5)
        move.l  #0x08888880, (a5)
        move.l  #0x08888880, (a5)
        move.l  #0x00000000, (a5)
3:      addq.w  #1, d1
        cmp.w   #9, d1
        bne.s   tiles
        move.l  #0x40000003, (a4)       | plane A
        moveq   #0, d5                  | row
rows:   moveq   #0, d4                  | column
cols:   moveq   #8, d0                  | the bottom band: squares
        cmp.w   #24, d5
        bcc.s   4f
        move.w  d4, d0                  | bars of 5 cells: 1 + column / 5 % 7
        ext.l   d0
        divu    #5, d0
        ext.l   d0
        divu    #7, d0
        swap    d0
        addq.w  #1, d0
4:      move.w  d0, (a5)
        addq.w  #1, d4
        cmp.w   #64, d4
        bne.s   cols
        addq.w  #1, d5
        cmp.w   #32, d5
        bne.s   rows
        move.w  #0x0600, 0xA12010       | the main program runs
wait:   move.w  0xA12022, d0            | the sub program's word
        beq.s   wait
        move.w  d0, 0xA12012
idle:   bra.s   idle
colours:
        .word   0x0444, 0x000E, 0x00E0, 0x0E00, 0x00EE, 0x0EE0, 0x0E0E, 0x0EEE, 0x0EEE
