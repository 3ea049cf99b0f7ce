        .include "mcd_boot.inc"
        mcd_sub_start
start:  move.b  #0x04, 0xFF8003         | 1M mode, RET 0: the sub CPU has bank 1
        move.w  #0xAAAA, 0x0C0000
        move.w  #1, 0xFF8020
wait:   cmp.w   #1, 0xFF8010
        bne.s   wait
        move.b  #0x05, 0xFF8003         | RET 1: the banks swap
        move.w  0x0C0000, 0xFF8022
        move.w  #2, 0xFF8020
loop:   bra.s   loop
