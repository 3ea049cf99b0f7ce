| A still picture with known scroll values, for the developer traces: plane
| A scrolled 0x123 down and 16 right, plane B 0x45 down and 32 right (one
| full-screen value each), D0 = 0x12345678 in the main loop, and the V-int
| handler counting frames in the word at 0xFF0004 (and reading the H/V
| counter), an H-interrupt on every
| line (register 10 at 0) counting them in the word at 0xFF0006, and, while
| the display is off, one DMA of 8 words from the ROM to VRAM 0x8000 and a
| fill of 8 bytes at VRAM 0x9000, then one control write and one data read
| of port 1 (a mouse there logs both). The Z80
| reads the YM2612 status once, writes its register 0x22 (address, then data
| 0) and the PSG once (0x9F), then spins.
        .include "rom_start.inc"
        rom_vectors hint, vint
        .org    0x200
start:
        rom_z80_start
        lea     0xC00004, a0
        lea     0xC00000, a1
        move.w  #0x8004, (a0)
        move.w  #0x8104, (a0)           | mode 5, display off while set up
        move.w  #0x8D3F, (a0)           | horizontal scroll table at 0xFC00
        move.w  #0x8B00, (a0)           | full-screen scroll both ways
        move.w  #0x8F02, (a0)           | auto-increment 2
        move.l  #0x40000010, (a0)       | VSRAM 0
        move.w  #0x0123, (a1)
        move.w  #0x0045, (a1)
        move.l  #0x7C000003, (a0)       | VRAM 0xFC00
        move.w  #0x0010, (a1)
        move.w  #0x0020, (a1)
        move.w  #0x8114, (a0)           | DMA on, display still off
        move.w  #0x9308, (a0)           | 8 words
        move.w  #0x9400, (a0)
        move.w  #0x9500, (a0)           | source 0x400 (halved)
        move.w  #0x9602, (a0)
        move.w  #0x9700, (a0)
        move.l  #0x40000082, (a0)       | VRAM 0x8000 from the ROM
        move.w  #0x9308, (a0)           | then 8 bytes
        move.w  #0x9780, (a0)           | filled
        move.l  #0x50000082, (a0)       | at VRAM 0x9000
        move.w  #0xAB00, (a1)           | with 0xAB
4:      move.w  (a0), d2                | until the fill is done
        btst    #1, d2
        bne.s   4b
        moveq   #0, d1
        move.w  d1, 0xFF0004
        move.w  d1, 0xFF0006
        move.w  #0x8014, (a0)           | H-int on
        move.w  #0x8164, (a0)           | display, V-int, mode 5, DMA off
        move.b  #0x60, 0xA10009         | port 1: TH and TR driven
        move.b  0xA10003, d3
        move.l  #0x12345678, d0
        move.w  #0x2000, sr
loop:   bra.s   loop

vint:   addq.w  #1, 0xFF0004
        move.w  0xC00008, 0xFF0008      | the H/V counter, on the V-blank line
        rte

hint:   addq.w  #1, 0xFF0006
        rte

z80prog:
        .byte   0x3A, 0x00, 0x40        | ld a,(0x4000)
        .byte   0x3E, 0x22, 0x32, 0x00, 0x40 | ld a,0x22; ld (0x4000),a
        .byte   0x3E, 0x00, 0x32, 0x01, 0x40 | ld a,0; ld (0x4001),a
        .byte   0x3E, 0x9F, 0x32, 0x11, 0x7F | ld a,0x9F; ld (0x7F11),a
        .byte   0x18, 0xFE              | jr $
z80end:
        .even

        .org    0x400                   | the DMA's source words
        .word   0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888
