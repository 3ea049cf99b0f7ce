| The debugger's interrupt tests: a main loop counting in D0 while the
| V-interrupt, enabled, counts in D1. Addresses, from the listing
| (m68k-linux-gnu-as -a):
|
|   000200  46FC 2700        move.w  #0x2700, sr
|   000204  33FC 8164 00C0   move.w  #0x8164, 0xC00004   (display, V-int on)
|           0004
|   00020C  7000             moveq   #0, d0
|   00020E  7200             moveq   #0, d1
|   000210  46FC 2000        move.w  #0x2000, sr         (every level taken)
|   000214  5280       loop: addq.l  #1, d0
|   000216  60FC             bra.s   loop
|   000218  5281       vint: addq.l  #1, d1
|   00021A  4E73             rte
        .include "rom_start.inc"
        rom_vectors 0, vint
        rom_header "(C)ZUDARODI 2026", "DEBUGGER VINT", 0x1FFFF
        .org    0x200
start:  move.w  #0x2700, sr
        move.w  #0x8164, 0xC00004
        moveq   #0, d0
        moveq   #0, d1
        move.w  #0x2000, sr
loop:   addq.l  #1, d0
        bra.s   loop
vint:   addq.l  #1, d1
        rte
        .org    0x1FFFF
        .byte   0
