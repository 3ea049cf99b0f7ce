| A self-made image whose header claims a Virtua Racing cartridge. Its digest
| matches no known dump, so loading it must be refused.
        .include "rom_start.inc"
        rom_vectors
        rom_header "(C)TEST 2026.DEC", "VIRTUA RACING"
        .org    0x200
start:  bra.s   start
        .org 0x400
