| The Z80 reads the VDP's H/V counter and status through its ports
| (0x7F08, 0x7F09, 0x7F05) over and over and keeps every byte it read in a
| 256-byte ring at Z80 0x1000, while the 68000 only loops: each read must
| see the VDP brought up to the Z80's own position in the line.
        .include "rom_start.inc"
        rom_vectors
        .org    0x200
start:
        move.w  #0x8004, 0xC00004
        move.w  #0x8144, 0xC00004       | display on, mode 5
        move.w  #0x8C81, 0xC00004       | H40
        rom_z80_start                   | load z80prog .. z80end and run it
4:      bra.s   4b

z80prog:
        .byte   0x21, 0x00, 0x10        | ld hl,0x1000
        .byte   0x3A, 0x08, 0x7F        | loop: ld a,(0x7F08)  V counter
        .byte   0x77                    | ld (hl),a
        .byte   0x2C                    | inc l
        .byte   0x3A, 0x09, 0x7F        | ld a,(0x7F09)  H counter
        .byte   0x77                    | ld (hl),a
        .byte   0x2C                    | inc l
        .byte   0x3A, 0x05, 0x7F        | ld a,(0x7F05)  status, low byte
        .byte   0x77                    | ld (hl),a
        .byte   0x2C                    | inc l
        .byte   0x18, 0xEF              | jr loop
z80end:
        .even
