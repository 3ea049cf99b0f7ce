| The sprites and the Z80 of status_poll.s, with a loop that reads the H/V
| counter (which brings the VDP up, past any slot that raised a sprite flag)
| and then the status in instructions that go on to a store the 68000's
| direct window does not take (the EXT port's data register) or may not
| take yet (work RAM past the sound side's run-ahead).
| Work RAM: 0xFF0000 passes, 0xFF0008 every status seen ORed together,
| 0xFF000A and 0xFF000C the passes that saw a sprite flag through the port
| and through work RAM, 0xFF0010 the last long read.
        .include "rom_start.inc"
        rom_vectors
        .org    0x200
start:
        lea     0xC00004, a0
        lea     0xC00000, a1
        move.w  #0x8004, (a0)
        move.w  #0x8144, (a0)           | display on, mode 5
        move.w  #0x856C, (a0)           | sprite table at 0xD800
        move.w  #0x8C81, (a0)           | H40
        move.w  #0x8F02, (a0)           | auto-increment 2
        move.l  #0xC0000000, (a0)       | CRAM 0: black, 1: white
        move.w  #0x0000, (a1)
        move.w  #0x0EEE, (a1)
        move.l  #0x40200000, (a0)       | pattern 1: every pixel colour 1
        moveq   #15, d1
1:      move.w  #0x1111, (a1)
        dbra    d1, 1b
        move.l  #0x58000003, (a0)       | sprite table
        moveq   #0, d2                  | sprite number
2:      move.w  d2, d0
        andi.w  #1, d0
        lsl.w   #2, d0
        addi.w  #0x80+50, d0            | lines 50-57 or 54-61
        move.w  d0, (a1)
        move.w  d2, d0
        addq.w  #1, d0
        cmpi.w  #24, d0
        bne.s   3f
        moveq   #0, d0                  | the last one ends the list
3:      move.w  d0, (a1)                | one cell, link
        move.w  #1, (a1)                | pattern 1
        move.w  d2, d0
        lsl.w   #2, d0
        addi.w  #0x80+20, d0            | four pixels apart: they overlap
        move.w  d0, (a1)
        addq.w  #1, d2
        cmpi.w  #24, d2
        bne.s   2b

        move.w  #0x100, 0xA11100        | request the Z80 bus
        move.w  #0x100, 0xA11200        | release the Z80 reset
4:      btst    #0, 0xA11100
        bne.s   4b
        lea     z80prog, a2
        lea     0xA00000, a3
        moveq   #z80end - z80prog - 1, d0
5:      move.b  (a2)+, (a3)+
        dbra    d0, 5b
        move.w  #0, 0xA11200            | reset the Z80 so it starts at 0
        move.w  #0, 0xA11100            | give the bus back
        moveq   #20, d0
6:      dbra    d0, 6b
        move.w  #0x100, 0xA11200        | run

        move.b  #0x7F, 0xA1000D         | EXT port: every data bit an output
        lea     0xFF0010, a4
poll:   move.w  4(a0), d5               | H/V counter
        move.l  (a0), 0xA10006          | EXT data (the first read), port 1's
                                        | control (the second)
        move.b  0xA10007, d3
        andi.b  #0x60, d3
        beq.s   1f
        addq.w  #1, 0xFF000A            | a sprite flag came through the port
1:      move.w  4(a0), d5
        move.l  (a0), (a4)
        move.w  (a4), d7
        or.w    d7, 0xFF0008
        andi.w  #0x60, d7
        beq.s   2f
        addq.w  #1, 0xFF000C            | a sprite flag came through work RAM
2:      addq.w  #1, 0xFF0000
        bra.s   poll

z80prog:
        .byte   0x06, 0x28              | loop: ld b,40
        .byte   0x10, 0xFE              | djnz $
        .byte   0x3A, 0x00, 0x40        | ld a,(0x4000)
        .byte   0x18, 0xF7              | jr loop
z80end:
        .even
