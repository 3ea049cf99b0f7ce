| The Z80 of ym_status_poll.s (it polls the YM2612 status through timer A's
| waits and busy flags) beside a 68000 that only runs and touches work RAM:
| each pass waits a few cycles more than the last (a DBRA count and up to
| three NOPs, so its accesses fall on every 68000 cycle between two of the
| Z80's reads, among them on, just before and just after a read), then
| stores, reads, reads and stores in one instruction, and stores and reads
| longs with MOVEM. Work RAM: 0xFF0000 the sweeps, 0xFF0100 on the words
| the passes touch.
        .include "status_poll_setup.inc"

        lea     0xFF0100, a1
        moveq   #0, d3
pass:
        move.w  d3, d4
        andi.w  #15, d4
1:      dbra    d4, 1b                  | 10 cycles a turn, 14 for the last
        btst    #4, d3
        beq.s   2f
        nop
2:      btst    #5, d3
        beq.s   3f
        nop
        nop
3:      move.w  d3, (a1)                | a store
        add.w   (a1), d5                | a read
        addq.w  #1, 2(a1)               | a read, then a store
        movem.l d3-d5, 8(a1)            | six word stores
        movem.l 8(a1), d4-d6            | six word reads
        addq.w  #1, d3
        andi.w  #63, d3
        bne.s   pass
        addq.w  #1, 0xFF0000
        bra.s   pass

        ym_status_poll_z80prog
