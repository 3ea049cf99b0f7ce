| For the RAM search and cheat tests: keeps the word 0x1234 at 0xFF0020 and
| adds one to the byte at 0xFF0010 in every V-interrupt (once a frame).
        .include "rom_start.inc"
        rom_vectors 0, vint
        rom_header "(C)ZUDARODI 2026", "RAM COUNTER", 0x3FF
        .org    0x200
start:
        move.w  #0x2700, sr
        lea     0xC00004, a0
        move.w  #0x8004, (a0)
        move.w  #0x8164, (a0)           | display, V-int, mode 5
        move.w  #0x8C81, (a0)           | H40
        move.w  #0x1234, 0xFF0020
        clr.b   0xFF0010
        move.w  #0x2000, sr
loop:   nop
        bra.s   loop

vint:   addq.b  #1, 0xFF0010
        rte
        .org    0x400
