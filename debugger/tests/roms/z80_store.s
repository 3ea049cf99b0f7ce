| The debugger's Z80 RAM breakpoint test: the 68000 copies a small Z80
| program into Z80 RAM and lets the Z80 run it; the Z80 stores $42 at its
| address $1000 and then loops. Interrupts stay masked.
|
|   Z80 $0000  3E 42      ld   a, $42
|   Z80 $0002  32 00 10   ld   ($1000), a
|   Z80 $0005  18 FE      jr   $
        .include "rom_start.inc"
        rom_vectors
        rom_header "(C)ZUDARODI 2026", "DEBUGGER Z80", 0x1FFFF
        .org    0x200
start:  move.w  #0x0100, 0xA11100       | bus request
        move.w  #0x0100, 0xA11200       | reset released
wait:   btst    #0, 0xA11100
        bne.s   wait
        lea     z80code, a0
        lea     0xA00000, a1
        moveq   #6, d0
copy:   move.b  (a0)+, (a1)+
        dbra    d0, copy
        move.w  #0x0000, 0xA11200       | reset held
        move.w  #0x0000, 0xA11100       | bus released
        move.w  #0x0100, 0xA11200       | reset released: the Z80 starts at 0
idle:   bra.s   idle
z80code:
        .byte   0x3E, 0x42, 0x32, 0x00, 0x10, 0x18, 0xFE
        .org    0x1FFFF
        .byte   0
