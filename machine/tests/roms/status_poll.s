| Polls the VDP status word without end while the Z80 runs (reading the
| YM2612's status now and then, which ends each of its run-aheads), with
| 24 overlapping one-cell sprites on lines 50-61, so that the sprite
| overflow and collision flags rise on those lines, the H-blank bit turns
| twice a line and the V-blank bit once a frame.
| Work RAM: 0xFF0000 changes seen, 0xFF0002 the status of the last change,
| 0xFF0004 the long read right after it, 0xFF0008 every status seen ORed
| together, 0xFF0100.. a ring of the last 128.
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

        lea     0xFF0100, a2
        moveq   #0, d4                  | ring offset
        moveq   #0, d6                  | the last status seen
poll:   move.w  (a0), d7
        cmp.w   d7, d6
        beq.s   poll
        move.w  d7, d6
        addq.w  #1, 0xFF0000
        move.w  d7, 0xFF0002
        or.w    d7, 0xFF0008
        move.w  d7, 0(a2, d4.w)
        addq.b  #2, d4
        move.l  (a0), 0xFF0004          | two reads in one instruction
        bra.s   poll

z80prog:
        .byte   0x06, 0x28              | loop: ld b,40
        .byte   0x10, 0xFE              | djnz $
        .byte   0x3A, 0x00, 0x40        | ld a,(0x4000)
        .byte   0x18, 0xF7              | jr loop
z80end:
        .even
