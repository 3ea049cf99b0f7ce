| Polls what the board changes on its own clock while working in PRG-RAM:
| the fader's busy bit while it ramps between two volumes (a new target at
| every round), with the stopwatch, status words and the round count written
| between the polls; the timer's level 3 interrupt on the side, and a STOP
| every 8 rounds until it comes.
        .include "mcd_boot.inc"
        mcd_sub_start level3=tick
start:  lea     0x10000, a0
        move.w  #0x0008, 0xFF8032       | mask: level 3
        move.w  #2, 0xFF8030            | timer: every 3 x 1,536 ticks
        move.w  #0x2000, sr
        moveq   #0, d2
round:  eori.w  #0x0400, d2             | fader target 64 or 0
        move.w  d2, 0xFF8034            | (64 steps of 1,100 ticks)
wait:   addq.w  #1, (a0)                | passes
        move.w  0xFF800C, d1            | stopwatch
        move.w  d1, 2(a0)
        move.w  (a0), 0xFF8022          | status word 1
        tst.w   0xFF8034                | the fader still moving?
        bmi.s   wait
        addq.w  #1, 6(a0)               | rounds
        move.w  6(a0), 0xFF8020         | status word 0
        moveq   #7, d0
        and.w   6(a0), d0
        bne.s   round
        stop    #0x2000                 | until the timer
        bra.s   round
tick:   addq.w  #1, 4(a0)
        move.w  4(a0), 0xFF8024         | status word 2
        rte
