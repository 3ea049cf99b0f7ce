| Feeds the debugger's hardware event logs. Once: prints two KDebug messages
| through VDP register 30 ("HELLO", then 256 '=' and 44 '#' in one line),
| writes two YM2612 data bytes back to back without reading the status, and
| starts a Z80 that reads its bank window 8 times at every vertical
| interrupt. Then every frame: writes CRAM entry 5 in the middle of line 100,
| and on line 222 starts a 1,000-word DMA from work RAM 0xFF0000 to VRAM
| 0x8000, which runs on into vertical blanking. H40, 224 lines.
        .include "rom_start.inc"
        rom_vectors
        .org    0x200
start:
        lea     0xC00004, a0
        lea     0xC00000, a1
        move.w  #0x8104, (a0)           | display off while setting up, mode 5
        move.w  #0x8C81, (a0)           | H40
        move.w  #0x8F02, (a0)           | auto-increment 2

        lea     hello, a2
1:      moveq   #0, d0
        move.b  (a2)+, d0
        ori.w   #0x9E00, d0
        move.w  d0, (a0)                | KDebug byte; the 0 ends the message
        cmpi.w  #0x9E00, d0
        bne.s   1b
        move.w  #255, d1
2:      move.w  #0x9E3D, (a0)           | '='
        dbra    d1, 2b
        moveq   #43, d1
3:      move.w  #0x9E23, (a0)           | '#': past the 256 a message keeps
        dbra    d1, 3b
        move.w  #0x9E00, (a0)

        move.w  #0x100, 0xA11100        | request the Z80 bus
        move.w  #0x100, 0xA11200        | release the Z80 reset
4:      btst    #0, 0xA11100
        bne.s   4b
        move.b  #0x30, 0xA04000
        move.b  #0x01, 0xA04001
        move.b  #0x02, 0xA04001         | the chip is still busy: a BusyNoPoll
        lea     z80prog, a2
        lea     0xA00000, a3
        move.w  #z80end - z80prog - 1, d0
5:      move.b  (a2)+, (a3)+
        dbra    d0, 5b
        move.w  #0, 0xA11200            | reset the Z80 so it starts at 0
        move.w  #0, 0xA11100            | give the bus back
        moveq   #20, d0
6:      dbra    d0, 6b
        move.w  #0x100, 0xA11200        | run

        lea     0xFF0000, a2            | the DMA's source words: 0, 1, 2, ...
        move.w  #999, d0
        moveq   #0, d1
7:      move.w  d1, (a2)+
        addq.w  #1, d1
        dbra    d0, 7b
        move.w  #0x8154, (a0)           | display and DMA on

frame:
        move.l  #0xC00A0000, (a0)       | CRAM write at entry 5
8:      cmpi.b  #100, 0xC00008
        bne.s   8b
        moveq   #15, d0
9:      dbra    d0, 9b                  | on into the middle of the line
        move.w  #0x0E0E, (a1)
10:     cmpi.b  #222, 0xC00008
        bne.s   10b
        move.w  #0x93E8, (a0)           | 1,000 words
        move.w  #0x9403, (a0)
        move.w  #0x9500, (a0)           | from 0xFF0000
        move.w  #0x9680, (a0)
        move.w  #0x977F, (a0)
        move.l  #0x40000082, (a0)       | to VRAM 0x8000: the 68000 waits for it
        bra.s   frame

hello:  .asciz  "HELLO"

z80prog:
        .byte   0xF3                    | di
        .byte   0x31, 0x00, 0x20        | ld sp,0x2000
        .byte   0xED, 0x56              | im 1
        .byte   0xFB                    | 6: ei
        .byte   0x76                    | halt
        .byte   0x18, 0xFC              | jr 6
        .fill   0x38 - (. - z80prog), 1, 0
        .byte   0x06, 0x08              | 0x38: ld b,8
        .byte   0x3A, 0x00, 0x80        | ld a,(0x8000): the bank window
        .byte   0x10, 0xFB              | djnz 0x3A
        .byte   0xFB                    | ei
        .byte   0xC9                    | ret
z80end:
        .even
