| Reads the main CPU's word at word RAM $080000, writes it plus one and a
| marker at $080004, hands word RAM back (RET) and reports 2 in status
| word 0.
        .include "mcd_boot.inc"
        mcd_sub_start
start:  move.w  0x080000, d0
        addq.w  #1, d0
        move.w  d0, 0x080004
        move.w  #0x5AB1, 0x080006
        move.b  #0x01, 0xFF8003         | RET
        move.w  #2, 0xFF8020
loop:   bra.s   loop
