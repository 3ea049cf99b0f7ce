| Loads a Z80 program through the bus request, releases the Z80, lets it
| run, then takes the bus back and copies what the Z80 wrote to work RAM.
| The Z80 writes 0x5A to 0x1000 and copies a byte it reads through its
| bank window (bank 0x1FF, 68000 0xFF8020) to 0x1001.
| Work RAM: 0xFF0010 = Z80 0x1000, 0xFF0011 = Z80 0x1001, 0xFF0012 = 1 when done.
        .include "rom_start.inc"
        rom_vectors
        .org    0x200
start:
        move.b  #0xA5, 0xFF8020
        rom_z80_start                   | load z80prog .. z80end and run it
        move.w  #4000, d0
4:      dbra    d0, 4b                  | let the Z80 work
        move.w  #0x100, 0xA11100
5:      btst    #0, 0xA11100
        bne.s   5b
        move.b  0xA01000, 0xFF0010
        move.b  0xA01001, 0xFF0011
        move.w  #0, 0xA11100
        move.b  #1, 0xFF0012
6:      bra.s   6b

z80prog:
        .byte   0x3E, 0x5A              | ld a,0x5A
        .byte   0x32, 0x00, 0x10        | ld (0x1000),a
        .byte   0x21, 0x00, 0x60        | ld hl,0x6000
        .byte   0x3E, 0x01              | ld a,1
        .byte   0x06, 0x09              | ld b,9
        .byte   0x77                    | loop: ld (hl),a
        .byte   0x10, 0xFD              | djnz loop
        .byte   0x3A, 0x20, 0x80        | ld a,(0x8020)
        .byte   0x32, 0x01, 0x10        | ld (0x1001),a
        .byte   0x18, 0xFE              | jr $
z80end:
        .even
