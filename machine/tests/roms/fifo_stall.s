| With the display on, writes 64 words to VRAM back to back: the write FIFO
| fills and the 68000 must wait. Then marks 0xFF0030 = 1.
        .include "rom_start.inc"
        rom_vectors
        .org    0x200
start:
        lea     0xC00004, a0
        lea     0xC00000, a1
        move.w  #0x8144, (a0)           | display on, mode 5
        move.w  #0x8F02, (a0)           | auto-increment 2
        move.w  #0x8C81, (a0)
        move.l  #0x40000000, (a0)       | VRAM write at 0
        move.w  #0x1000, d0
        moveq   #63, d1
1:      move.w  d0, (a1)
        addq.w  #1, d0
        dbra    d1, 1b
        move.b  #1, 0xFF0030
2:      bra.s   2b
