| Counts level 3 (timer) interrupts into status word 2, waiting in STOP
| between them.
        .include "mcd_boot.inc"
        mcd_sub_start level3=tick
start:  lea     0x10000, a0
        move.w  #0x0008, 0xFF8032       | mask: level 3
        move.w  #9, 0xFF8030            | timer: every 10 x 1,536 ticks
        move.w  #0x2000, sr
loop:   stop    #0x2000
        bra.s   loop
tick:   addq.w  #1, (a0)
        move.w  (a0), 0xFF8024
        rte
