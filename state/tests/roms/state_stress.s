| A program that keeps every part of the console busy at once, so that a
| state taken at any master clock catches something in flight: 68000 to
| VRAM DMA, DMA fill and copy, write-FIFO stalls, an H-interrupt that
| changes colours and scroll inside the picture, the Z80 reading the
| 68000 ROM through its bank window (its instructions stop part-way) while
| feeding the YM2612 DAC and the PSG, and a serial EEPROM (declared in the
| header, SDA on bit 0 and SCL on bit 1 at 0x200001) written bit by bit.
        .include "rom_start.inc"
        rom_vectors hint, vint
        rom_header "(C)ZUDA 2026.DEC", "STATE STRESS", 0x3FFFF, eeprom=1
        .org    0x200
start:
        move.w  #0x2700, sr
        lea     0xC00004, a0
        lea     0xC00000, a1
        move.w  #0x8014, (a0)           | H-interrupt on
        move.w  #0x8174, (a0)           | display, V-int, DMA on, mode 5
        move.w  #0x8230, (a0)           | plane A at 0xC000
        move.w  #0x8407, (a0)           | plane B at 0xE000
        move.w  #0x8578, (a0)           | sprites at 0xF000
        move.w  #0x8A05, (a0)           | H-interrupt every 6 lines
        move.w  #0x8B00, (a0)
        move.w  #0x8C81, (a0)           | H40
        move.w  #0x8D3F, (a0)           | H scroll at 0xFC00
        move.w  #0x8F02, (a0)
        move.w  #0x9001, (a0)           | 64 x 32 planes
        | Palette: 16 colours.
        move.l  #0xC0000000, (a0)
        moveq   #15, d1
        move.w  #0x0000, d0
1:      move.w  d0, (a1)
        add.w   #0x0123, d0
        and.w   #0x0EEE, d0
        dbra    d1, 1b
        | Plane A names: a mix of tiles 0-31.
        move.l  #0x40000003, (a0)       | VRAM write 0xC000
        move.w  #2047, d1
        moveq   #0, d0
2:      move.w  d0, (a1)
        addq.w  #1, d0
        and.w   #0x201F, d0
        dbra    d1, 2b
        | A sprite list of eight linked sprites.
        move.l  #0x70000003, (a0)       | VRAM write 0xF000
        moveq   #7, d1
        moveq   #1, d2
3:      move.w  d2, d0
        lsl.w   #4, d0
        add.w   #0x90, d0
        move.w  d0, (a1)                | y
        move.w  #0x0500, d0
        or.w    d2, d0
        cmp.w   #8, d2
        bne.s   4f
        move.w  #0x0500, d0             | the last one ends the list
4:      move.w  d0, (a1)                | size 2x2, link
        move.w  d2, (a1)                | tile
        move.w  d2, d0
        lsl.w   #5, d0
        add.w   #0x80, d0
        move.w  d0, (a1)                | x
        addq.w  #1, d2
        dbra    d1, 3b

        | Z80: take the bus, copy the program, run it.
        move.w  #0x100, 0xA11100
        move.w  #0x100, 0xA11200
5:      btst    #0, 0xA11100
        bne.s   5b
        lea     z80prog, a2
        lea     0xA00000, a3
        moveq   #z80end - z80prog - 1, d0
6:      move.b  (a2)+, (a3)+
        dbra    d0, 6b
        move.w  #0, 0xA11200
        move.w  #0, 0xA11100
        moveq   #20, d0
7:      dbra    d0, 7b
        move.w  #0x100, 0xA11200
        move.w  #0x2000, sr             | interrupts on

main:
        addq.w  #1, 0xFF0000            | frame-independent loop counter
        | 68000 to VRAM DMA: 512 words of ROM to 0x0000.
        move.w  #0x9300, (a0)
        move.w  #0x9402, (a0)           | length 0x200 words
        move.w  #0x9500, (a0)
        move.w  #0x9600, (a0)
        move.w  #0x9700, (a0)           | source 0x000000
        move.l  #0x40000080, (a0)       | VRAM write 0x0000, DMA
        | DMA fill of 256 bytes at 0x2000.
        move.w  #0x9300, (a0)
        move.w  #0x9401, (a0)
        move.w  #0x9780, (a0)
        move.l  #0x60000080, (a0)       | VRAM 0x2000, DMA
        move.w  0xFF0000, (a1)          | the fill value
9:      move.w  (a0), d0
        btst    #1, d0
        bne.s   9b
        | VRAM copy of 128 bytes from 0x0000 to 0x3000.
        move.w  #0x9380, (a0)
        move.w  #0x9400, (a0)
        move.w  #0x9500, (a0)
        move.w  #0x9600, (a0)
        move.w  #0x97C0, (a0)
        move.l  #0x700000C0, (a0)       | VRAM 0x3000, copy
10:     move.w  (a0), d0
        btst    #1, d0
        bne.s   10b
        | A burst of writes that fills the FIFO.
        move.l  #0x50000000, (a0)       | VRAM write 0x1000
        move.w  #47, d1
        move.w  0xFF0000, d0
11:     move.w  d0, (a1)
        addq.w  #3, d0
        dbra    d1, 11b
        | V scroll from the loop counter.
        move.l  #0x40000010, (a0)
        move.w  0xFF0000, (a1)
        | One byte written to the EEPROM: start, device 0xA0, address, data, stop.
        lea     0x200001, a4
        moveq   #3, d0                  | SDA high, SCL high
        move.b  d0, (a4)
        moveq   #2, d0                  | SDA low: start
        move.b  d0, (a4)
        move.b  #0xA0, d2
        bsr     eebyte
        move.w  0xFF0000, d2
        and.b   #0x7F, d2
        bsr     eebyte
        move.w  0xFF0000, d2
        bsr     eebyte
        moveq   #0, d0
        move.b  d0, (a4)
        moveq   #2, d0
        move.b  d0, (a4)
        moveq   #3, d0                  | SDA up while SCL high: stop
        move.b  d0, (a4)
        | Reads back through the EEPROM window and the VDP counters.
        move.b  (a4), 0xFF0010
        move.w  0xC00008, 0xFF0012
        bra     main

| Clocks out d2's eight bits, most significant first, then one ack clock.
eebyte: moveq   #7, d3
12:     moveq   #0, d0
        btst    d3, d2
        beq.s   13f
        moveq   #1, d0
13:     move.b  d0, (a4)                | SCL low, data
        bset    #1, d0
        move.b  d0, (a4)                | SCL high
        bclr    #1, d0
        move.b  d0, (a4)
        dbra    d3, 12b
        moveq   #1, d0                  | release SDA for the ack
        move.b  d0, (a4)
        moveq   #3, d0
        move.b  d0, (a4)
        moveq   #1, d0
        move.b  d0, (a4)
        rts

| Colour 0 and the plane A scroll change inside the picture.
hint:   move.l  d0, -(sp)
        move.l  #0xC0000000, 0xC00004
        move.w  0xFF0002, d0
        add.w   #0x0111, d0
        and.w   #0x0EEE, d0
        move.w  d0, 0xFF0002
        move.w  d0, 0xC00000
        move.l  #0x7C000003, 0xC00004   | H scroll at 0xFC00
        move.w  d0, 0xC00000
        move.l  (sp)+, d0
        rte

vint:   addq.w  #1, 0xFF0004
        move.w  0xFF0004, 0xFF0002
        rte

z80prog:
        .byte   0xF3                    | di
        .byte   0x31, 0x00, 0x20        | ld sp,0x2000
        .byte   0x3E, 0x2B              | ld a,0x2B
        .byte   0x32, 0x00, 0x40        | ld (0x4000),a
        .byte   0x3E, 0x80              | ld a,0x80
        .byte   0x32, 0x01, 0x40        | ld (0x4001),a: DAC on
        .byte   0x06, 0x00              | ld b,0
        .byte   0x00                    | nop
        .byte   0x3A, 0x00, 0x81        | loop: ld a,(0x8100): 68000 ROM through the bank window
        .byte   0x3E, 0x2A              | ld a,0x2A
        .byte   0x32, 0x00, 0x40        | ld (0x4000),a
        .byte   0x78                    | ld a,b
        .byte   0x32, 0x01, 0x40        | ld (0x4001),a: DAC data
        .byte   0xE6, 0x0F              | and 0x0F
        .byte   0xF6, 0x90              | or 0x90
        .byte   0x32, 0x11, 0x7F        | ld (0x7F11),a: PSG attenuation
        .byte   0x04                    | inc b
        .byte   0x18, 0xEA              | jr loop
z80end:
        .even
        .org 0x3FFFE
        .word 0
