| Counts H-ints and V-ints. H-int every active line (register 10 = 0).
| Work RAM: 0xFF0000 H-int count this frame, 0xFF0002 V-int count,
| 0xFF0004 H-int count of the last whole frame, 0xFF0006 HV counter read
| first thing in the V-int handler, 0xFF0100.. the V counter byte seen by
| each H-int handler of the frame (up to 256).
        .include "rom_start.inc"
        rom_vectors hint, vint
        .org    0x200
start:
        lea     0xC00004, a0
        move.w  #0x8014, (a0)           | H-int enabled
        move.w  #0x8164, (a0)           | display, V-int, mode 5
        move.w  #0x8A00, (a0)           | H-int on every line
        move.w  #0x8C81, (a0)           | H40
        moveq   #0, d0
        move.l  d0, 0xFF0000
        move.l  d0, 0xFF0004
        move.w  #0x2000, sr
loop:   bra.s   loop

hint:   move.w  d0, -(sp)
        move.w  0xC00008, d0            | HV counter
        move.l  a0, -(sp)
        move.w  0xFF0000, a0
        adda.l  #0xFF0100, a0
        lsr.w   #8, d0
        move.b  d0, (a0)
        move.l  (sp)+, a0
        addq.w  #1, 0xFF0000
        move.w  (sp)+, d0
        rte

vint:   move.w  0xC00008, 0xFF0006
        addq.w  #1, 0xFF0002
        move.w  0xFF0000, 0xFF0004
        clr.w   0xFF0000
        rte
