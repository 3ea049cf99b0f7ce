        .include "mcd_boot.inc"
        mcd_sub_start
start:  move.w  #1, 0xFF8020
        move.w  0x080000, d0            | suspended until the main CPU's DMNA
        move.w  d0, 0xFF8022
        move.w  #2, 0xFF8020
loop:   bra.s   loop
