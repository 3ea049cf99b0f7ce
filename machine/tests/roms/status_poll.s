| Polls the VDP status word without end while the Z80 runs (reading the
| YM2612's status now and then, which ends each of its run-aheads), with
| 24 overlapping one-cell sprites on lines 50-61, so that the sprite
| overflow and collision flags rise on those lines, the H-blank bit turns
| twice a line and the V-blank bit once a frame.
| Work RAM: 0xFF0000 changes seen, 0xFF0002 the status of the last change,
| 0xFF0004 the long read right after it, 0xFF0008 every status seen ORed
| together, 0xFF0100.. a ring of the last 128.
        .include "status_poll_setup.inc"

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

        status_poll_z80prog
