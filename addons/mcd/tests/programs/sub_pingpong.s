| Copies command word 0 into status word 0 whenever it changes.
        .include "mcd_boot.inc"
        mcd_sub_start
start:
        moveq   #0, d0
loop:   move.w  0xFF8010, d1
        cmp.w   d0, d1
        beq.s   loop
        move.w  d1, d0
        move.w  d1, 0xFF8020
        bra.s   loop
