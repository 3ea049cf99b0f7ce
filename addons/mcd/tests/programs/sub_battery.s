| Reports backup RAM byte 0 in status word 0 (0x100 | byte), then writes
| backup RAM bytes 0 and 1 (the odd bytes at $FE0001 and $FE0003).
        .include "mcd_boot.inc"
        mcd_sub_start
start:  moveq   #0, d0
        move.b  0xFE0001, d0
        move.b  #0xB7, 0xFE0001
        move.b  #0x21, 0xFE0003
        or.w    #0x100, d0
        move.w  d0, 0xFF8020
loop:   bra.s   loop
