| A VDP DMA from word RAM to VRAM: two words from $200002 land at VRAM 0
| and are read back into command words 0 and 1. A word RAM source reads the
| word two bytes below the one asked for.
        .include "mcd_boot.inc"
        mcd_main_start
start:  move.w  #0x1111, 0x200000
        move.w  #0x2222, 0x200002
        move.w  #0x3333, 0x200004
        move.w  #0x4444, 0x200006
        move.w  #0x8114, 0xC00004       | DMA on, display off
        move.w  #0x8F02, 0xC00004       | auto-increment 2
        move.w  #0x9302, 0xC00004       | length: 2 words
        move.w  #0x9400, 0xC00004
        move.w  #0x9501, 0xC00004       | source $200002 / 2 = $100001
        move.w  #0x9600, 0xC00004
        move.w  #0x9710, 0xC00004
        move.l  #0x40000080, 0xC00004   | VRAM write at 0 by DMA
        move.l  #0x00000000, 0xC00004   | VRAM read at 0
        move.w  0xC00000, 0xA12010
        move.w  0xC00000, 0xA12012
done:   bra.s   done
