| A self-made image whose header claims a Virtua Racing cartridge. Its digest
| matches no known dump, so loading it must be refused.
        .globl  _start
        .org 0
_start:
        .long 0x00FFFFF0
        .long start
        .org 0x100
        .ascii  "SEGA MEGA DRIVE "
        .ascii  "(C)TEST 2026.DEC"
        .ascii  "VIRTUA RACING                                   "
        .ascii  "VIRTUA RACING                                   "
        .org 0x200
start:  bra.s   start
        .org 0x400
