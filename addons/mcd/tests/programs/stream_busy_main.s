| The busy stream disc's main program: gives word RAM (2M) to the sub CPU
| for its DMA, then idles while the Z80 writes its RAM in a tight loop, whose
| accesses cut the board's steps finely.
        .include "mcd_boot.inc"
        .org    0
        move.b  #0x02, 0xA12003         | DMNA
        mcd_start_z80 z80_code, z80_end
idle:   bra.s   idle

        mcd_z80_ram_writer
