| The rotation disc's main program (work RAM $FF0000): hands 2M word RAM to
| the sub program, waits for its picture (programs/asic_sub.s), moves the
| 256 x 224 image buffer into VRAM by DMA (tiles 0-895, column by column)
| and shows it on plane A in H32, each cell naming its tile.
        .org    0
        lea     0xC00004, a4
        lea     0xC00000, a5
        move.w  #0x8004, (a4)
        move.w  #0x8114, (a4)           | display off, DMA on
        move.w  #0x8230, (a4)           | plane A at $C000
        move.w  #0x8407, (a4)           | plane B at $E000
        move.w  #0x857C, (a4)           | sprites at $F800 (all zero)
        move.w  #0x8D3F, (a4)           | scroll table at $FC00 (all zero)
        move.w  #0x8700, (a4)
        move.w  #0x8C00, (a4)           | 256 pixels wide
        move.w  #0x8F02, (a4)
        move.w  #0x9000, (a4)           | 32 x 32 cells
        move.l  #0xC0000000, (a4)
        move.w  #0x0000, (a5)           | 0 black, 1 blue, 2 yellow, 3 white
        move.w  #0x0E00, (a5)
        move.w  #0x00EE, (a5)
        move.w  #0x0EEE, (a5)
        move.l  #0x40000003, (a4)       | plane A: cell (c, r) shows tile c x 28 + r
        moveq   #0, d1                  | row
1:      moveq   #0, d2                  | column
2:      move.w  d2, d0
        mulu    #28, d0
        add.w   d1, d0
        cmp.w   #28, d1
        bcs.s   3f
        moveq   #0, d0
3:      move.w  d0, (a5)
        addq.w  #1, d2
        cmp.w   #32, d2
        bne.s   2b
        addq.w  #1, d1
        cmp.w   #32, d1
        bne.s   1b
        move.b  #0x02, 0xA12003         | DMNA: word RAM to the sub CPU
4:      cmp.w   #0xA51C, 0xA12022
        bne.s   4b
5:      btst    #0, 0xA12003            | RET: back with the main CPU
        beq.s   5b
        move.w  #0x9300, (a4)           | 14,336 words
        move.w  #0x9438, (a4)
        move.w  #0x9501, (a4)           | from $220002: word RAM reads trail by a word
        move.w  #0x9600, (a4)
        move.w  #0x9711, (a4)
        move.l  #0x40000080, (a4)       | to VRAM 0
        move.w  #0x8154, (a4)           | display on
        move.w  #0x0A5C, 0xA12010
idle:   bra.s   idle
