| The Z80 writes its RAM in a tight loop while the main CPU runs divisions
| (so that the scheduler's own points lie far apart) and posts a level 2
| request every few of them. The sub CPU enables level 2 for a few
| instructions at a time, so whether it takes a request depends on where
| the board's steps end, and a Z80 access ends one wherever the main CPU's
| points leave a gap.
        .include "mcd_boot.inc"
        mcd_main_start
start:
        mcd_load_sub
        move.w  #0x0100, 0xA11100       | Z80 bus request
        move.w  #0x0100, 0xA11200       | Z80 out of reset
wait1:  btst    #0, 0xA11100
        bne.s   wait1
        lea     z80_code, a0
        lea     0xA00000, a1
        move.w  #z80_end - z80_code - 1, d0
copy:   move.b  (a0)+, (a1)+
        dbra    d0, copy
        move.w  #0x0000, 0xA11200       | reset the Z80
        move.w  #0x0000, 0xA11100       | and give its bus back
        move.w  #0x0100, 0xA11200       | run
wait2:  cmp.w   #1, 0xA12020            | the sub CPU is ready
        bne.s   wait2
post:   move.w  #0x0101, 0xA12000       | level 2, sub CPU kept running
        moveq   #7, d0
long:   move.l  #0x12345678, d1
        divu    #0x7FFF, d1
        dbra    d0, long
        bra.s   post

| ld a,0; loop: ld ($1000),a; inc a; jr loop
z80_code:
        .byte   0x3E, 0x00
        .byte   0x32, 0x00, 0x10
        .byte   0x3C
        .byte   0x18, 0xFA
z80_end:
        .balign 2
        mcd_embed_sub "sub_z80_marks.bin"
