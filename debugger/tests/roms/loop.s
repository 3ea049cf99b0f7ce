| The debugger's tests: a counting loop whose stop points are known from
| its listing (m68k-linux-gnu-as -a). Interrupts stay masked (the reset
| leaves SR at 0x2700).
|
|   000200  7000             moveq   #0, d0
|   000202  5280       loop: addq.l  #1, d0
|   000204  23C0 00FF 1000   move.l  d0, 0xFF1000
|   00020A  0C80 0001 86A0   cmpi.l  #100000, d0
|   000210  66F0             bne.s   loop
|   000212  60FE             bra.s   .
        .include "rom_start.inc"
        rom_vectors
        rom_header "(C)ZUDARODI 2026", "DEBUGGER LOOP", 0x1FFFF
        .org    0x200
start:  moveq   #0, d0
loop:   addq.l  #1, d0
        move.l  d0, 0xFF1000
        cmpi.l  #100000, d0
        bne.s   loop
        bra.s   .
        .org    0x1FFFF
        .byte   0
