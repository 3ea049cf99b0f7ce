| Copies both pads' raw port reads into work RAM once a frame, in the
| V-interrupt: 0xFF0000 port 1 with TH high, 0xFF0001 port 1 with TH low,
| 0xFF0002 and 0xFF0003 the same for port 2, 0xFF0004 a word counting the
| V-interrupts (the frames the program saw). The same pass goes on through
| the six-button sequence: 0xFF0006 port 1 with TH low after the third
| falling edge (a six-button pad reads 0 in bits 0-3), 0xFF0007 port 1 with
| TH high after it (bits 0-3 Z, Y, X, Mode, low when pressed), 0xFF0008 and
| 0xFF0009 the same for port 2.
        .include "rom_start.inc"
        rom_vectors 0, vint
        rom_header "(C)ZUDARODI 2026", "PAD READS", 0x3FF
        .org    0x200
start:
        move.w  #0x2700, sr
        lea     0xC00004, a0
        move.w  #0x8004, (a0)
        move.w  #0x8164, (a0)           | display, V-int, mode 5
        move.w  #0x8C81, (a0)           | H40
        move.b  #0x40, 0xA10009         | TH is an output on both ports
        move.b  #0x40, 0xA1000B
        move.b  #0x40, 0xA10003
        move.b  #0x40, 0xA10005
        moveq   #0, d0
        move.l  d0, 0xFF0000
        move.l  d0, 0xFF0004
        move.l  d0, 0xFF0008
        move.w  #0x2000, sr
        bra.s   loop
        .org    0x260                   | the tests single-step this loop
loop:   nop
        bra.s   loop

vint:   movem.l d0/a0-a2, -(sp)
        lea     0xA10003, a0
        lea     0xFF0000, a1
        lea     0xFF0006, a2
        bsr.s   readport
        lea     0xA10005, a0
        bsr.s   readport
        addq.w  #1, 0xFF0004
        movem.l (sp)+, d0/a0-a2
        rte

| (a0) the port's data register; the three-button bytes to (a1)+, the
| six-button bytes to (a2)+. The pad counts a TH edge when it is read, so
| every write is followed by a read.
readport:
        move.b  #0x40, (a0)
        bsr.s   settle
        move.b  (a0), (a1)+             | TH high
        move.b  #0x00, (a0)
        bsr.s   settle
        move.b  (a0), (a1)+             | TH low: the first falling edge
        move.b  #0x40, (a0)
        bsr.s   settle
        move.b  (a0), d0
        move.b  #0x00, (a0)
        bsr.s   settle
        move.b  (a0), d0                | the second
        move.b  #0x40, (a0)
        bsr.s   settle
        move.b  (a0), d0
        move.b  #0x00, (a0)
        bsr.s   settle
        move.b  (a0), (a2)+             | the third: the six-button mark
        move.b  #0x40, (a0)
        bsr.s   settle
        move.b  (a0), (a2)+             | X, Y, Z and Mode
        move.b  #0x00, (a0)
        bsr.s   settle
        move.b  (a0), d0
        move.b  #0x40, (a0)
        bsr.s   settle
        move.b  (a0), d0                | back at the first step
        rts

settle: nop
        nop
        rts
        .org    0x400
