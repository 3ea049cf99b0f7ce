        .include "mcd_boot.inc"
        mcd_sub_start level2=request
start:  move.w  #0x0004, 0xFF8032       | mask: level 2
        move.w  #1, 0xFF8020
        stop    #0x2000
        move.w  #2, 0xFF8020
loop:   bra.s   loop
request:
        move.w  #0xBEEF, 0xFF8026
        rte
