| The Z80 reads the 68000's ROM through its bank window without pause while
| the 68000 polls a work-RAM byte in a loop from ROM: the Z80's bank accesses
| keep holding the 68000's bus, so the 68000's accesses are often refused and
| its instructions suspended and resumed.
| Work RAM: 0xFF0000 counts the 68000's polls.
        .include "rom_start.inc"
        rom_vectors
        .org    0x200
start:
        rom_z80_start                   | load z80prog .. z80end and run it
        lea     0xFF0000, a2
4:      addq.w  #1, (a2)
        tst.b   0xFF0010
        beq.s   4b
5:      bra.s   5b

z80prog:
        .byte   0x21, 0x00, 0x60        | ld hl,0x6000: bank 0 (68000 0x000000)
        .byte   0x3E, 0x00              | ld a,0
        .byte   0x06, 0x09              | ld b,9
        .byte   0x77                    | 1: ld (hl),a
        .byte   0x10, 0xFD              | djnz 1b
        .byte   0x3A, 0x00, 0x82        | 2: ld a,(0x8200)
        .byte   0x18, 0xFB              | jr 2b
z80end:
        .even
