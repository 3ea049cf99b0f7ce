| The debugger's VDP tests: two writes to one CRAM entry, a DMA of ROM bytes
| into VRAM with one of its words written again through the data port, and
| a DMA from work RAM, beyond the ROM. Interrupts stay masked.
|
|   CRAM $4A       $0222, then $0444
|   VRAM $0020     32 words by DMA from ROM $001000
|   VRAM $0040     then $1234 through the data port
|   VRAM $0060     2 words by DMA from work RAM $FF0000
        .include "rom_start.inc"
        rom_vectors
        rom_header "(C)ZUDARODI 2026", "DEBUGGER VDP", 0x1FFFF
        .org    0x200
start:  lea     0xC00004, a1
        lea     0xC00000, a0
        move.w  #0x8114, (a1)           | mode 5, DMA on, display off
        move.w  #0x8F02, (a1)           | auto-increment 2
        move.l  #0xC04A0000, (a1)       | CRAM $4A
        move.w  #0x0222, (a0)
        move.l  #0xC04A0000, (a1)
        move.w  #0x0444, (a0)
        move.w  #0x9320, (a1)           | 32 words
        move.w  #0x9400, (a1)
        move.w  #0x9500, (a1)           | from $001000
        move.w  #0x9608, (a1)
        move.w  #0x9700, (a1)
        move.l  #0x40200080, (a1)       | to VRAM $0020 by DMA
        move.l  #0x40400000, (a1)       | VRAM $0040
        move.w  #0x1234, (a0)
        move.w  #0x9302, (a1)           | 2 words
        move.w  #0x9400, (a1)
        move.w  #0x9500, (a1)           | from $FF0000
        move.w  #0x9680, (a1)
        move.w  #0x977F, (a1)
        move.l  #0x40600080, (a1)       | to VRAM $0060 by DMA
        bra.s   .
        .org    0x1000
        .rept   32
        .word   0x1111
        .endr
        .org    0x1FFFF
        .byte   0
