| The busy stream disc's main program: gives word RAM (2M) to the sub CPU
| for its DMA, then idles while the Z80 writes its RAM in a tight loop, whose
| accesses cut the board's steps finely.
        .include "mcd_boot.inc"
        .org    0
        move.b  #0x02, 0xA12003         | DMNA
        mcd_start_z80 z80_code, z80_end
idle:   bra.s   idle

| ld a,0; loop: ld ($1000),a; inc a; jr loop
z80_code:
        .byte   0x3E, 0x00
        .byte   0x32, 0x00, 0x10
        .byte   0x3C
        .byte   0x18, 0xFA
z80_end:
        .balign 2
