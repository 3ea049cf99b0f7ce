| The rotation disc's sub program (PRG-RAM $006000). Once the main program
| hands it 2M word RAM it draws a 256 x 224 image with the graphics chip: a
| repeating checkerboard map of two 16 x 16 stamps (an "F" in colour 3 on
| colour 1, and plain colour 2) turned 30 degrees about the map point
| (128, 128), which lands on the picture's centre (128, 112). Then it hands
| word RAM back (RET) and reports 0xA51C in status word 1.
|
| Word RAM: stamps at 128 and 256, the map at $10000 (16 x 16 entries), the
| image at $20000 (32 columns of 28 cells), the trace table at $30000.
        .org    0
start:  btst    #0, 0xFF8003            | RET clear: word RAM is ours
        bne.s   start
        lea     0x080080, a1            | stamps 1 and 2
        lea     stamp1(pc), a0
        move.w  #63, d0
1:      move.l  (a0)+, (a1)+
        dbra    d0, 1b
        lea     0x090000, a1            | the map: 1 where row + column is even
        moveq   #0, d1                  | row
2:      moveq   #0, d2                  | column
3:      move.w  d1, d3
        add.w   d2, d3
        and.w   #1, d3
        addq.w  #1, d3
        move.w  d3, (a1)+
        addq.w  #1, d2
        cmp.w   #16, d2
        bne.s   3b
        addq.w  #1, d1
        cmp.w   #16, d1
        bne.s   2b
        | Trace lines: the start steps by (-sin, cos) a line, the pixels by
        | (cos, sin); positions in 1/2,048 pixel, stored with 3 fraction bits.
        lea     0x0B0000, a1
        move.l  #674097, d2             | x of line 0 (329.149, 256 past the left)
        move.l  #456715, d3             | y of line 0 (223.005)
        move.w  #223, d0
4:      move.l  d2, d1
        lsr.l   #8, d1
        move.w  d1, (a1)+
        move.l  d3, d1
        lsr.l   #8, d1
        move.w  d1, (a1)+
        move.w  #1774, (a1)+            | cos 30 x 2,048
        move.w  #1024, (a1)+            | sin 30 x 2,048
        sub.l   #1024, d2
        add.l   #1774, d3
        dbra    d0, 4b
        move.w  #0x0001, 0xFF8058       | 16 x 16 stamps, 256 map, repeat
        move.w  #0x10000 / 4, 0xFF805A
        move.w  #27, 0xFF805C           | 28 cells a column
        move.w  #0x20000 / 4, 0xFF805E
        move.w  #0, 0xFF8060
        move.w  #256, 0xFF8062
        move.w  #224, 0xFF8064
        move.w  #0x30000 / 4, 0xFF8066  | start
5:      tst.w   0xFF8058                | busy
        bmi.s   5b
        move.b  #0x01, 0xFF8003         | RET: word RAM to the main CPU
        move.w  #0xA51C, 0xFF8022
idle:   bra.s   idle
        .balign 4
stamp1:
        .long   0x11111111, 0x11111111, 0x11133333, 0x11133333
        .long   0x11133333, 0x11133311, 0x11133311, 0x11133333
        .long   0x11133333, 0x11133311, 0x11133311, 0x11133311
        .long   0x11133311, 0x11133311, 0x11111111, 0x11111111
        .long   0x11111111, 0x11111111, 0x33333111, 0x33333111
        .long   0x33333111, 0x11111111, 0x11111111, 0x33311111
        .long   0x33311111, 0x11111111, 0x11111111, 0x11111111
        .long   0x11111111, 0x11111111, 0x11111111, 0x11111111
stamp2:
        .long   0x22222222, 0x22222222, 0x22222222, 0x22222222
        .long   0x22222222, 0x22222222, 0x22222222, 0x22222222
        .long   0x22222222, 0x22222222, 0x22222222, 0x22222222
        .long   0x22222222, 0x22222222, 0x22222222, 0x22222222
        .long   0x22222222, 0x22222222, 0x22222222, 0x22222222
        .long   0x22222222, 0x22222222, 0x22222222, 0x22222222
        .long   0x22222222, 0x22222222, 0x22222222, 0x22222222
        .long   0x22222222, 0x22222222, 0x22222222, 0x22222222
