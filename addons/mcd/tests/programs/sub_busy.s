| A busy loop of PRG-RAM and register accesses, with the timer's level 3
| interrupt every 3,072 ticks counted on the side.
        .include "mcd_boot.inc"
        mcd_sub_start level3=tick
start:  lea     0x10000, a0
        move.w  #0x0008, 0xFF8032       | mask: level 3
        move.w  #1, 0xFF8030            | timer 1
        move.w  #0x2000, sr
loop:   addq.w  #1, (a0)
        move.w  0xFF800C, 2(a0)
        move.w  (a0), 0xFF8020
        bra.s   loop
tick:   addq.w  #1, 4(a0)
        rte
