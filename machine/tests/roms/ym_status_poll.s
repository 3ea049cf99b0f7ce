| The sprites of status_poll.s with a Z80 that keeps the YM2612 busy: each
| pass it writes timer A (its period set from the pass count, 5 to 8
| samples), waiting out the busy flag before every write, then polls the
| status until timer A's flag rises; every fourth pass it also reads the
| 68000's ROM through its bank window and writes the PSG. The 68000 waits
| for the V-blank's end and start and for sixteen H-blanks by polling the
| VDP status, so its reads fall past where the Z80's run-aheads stop at its
| status reads. Once a frame it reads the YM2612 status itself, takes the
| Z80's bus to copy its counters and write its RAM, and gives it back.
| Work RAM: 0xFF0000 frames, 0xFF0002 the Z80's passes, 0xFF0004 the polls
| of its last timer wait, 0xFF0006 the YM2612 status the 68000 read,
| 0xFF0007 the held status the Z80 read last, 0xFF0008 the ROM byte it read.
        .include "status_poll_setup.inc"

        lea     0xC00006, a5
frame:
1:      move.w  (a0), d7
        btst    #3, d7
        bne.s   1b                      | wait for the V-blank to end
        moveq   #15, d2
3:      move.w  (a5), d6
        btst    #2, d6
        beq.s   3b                      | wait for an H-blank
4:      move.w  (a5), d6
        btst    #2, d6
        bne.s   4b                      | and for its end
        dbra    d2, 3b
5:      move.w  (a0), d7
        btst    #3, d7
        beq.s   5b                      | wait for the V-blank to begin
        addq.w  #1, 0xFF0000
        move.b  0xA04000, 0xFF0006
        move.w  #0x100, 0xA11100
6:      btst    #0, 0xA11100
        bne.s   6b
        move.b  0xA01F01, 0xFF0002      | the Z80's words are little-endian
        move.b  0xA01F00, 0xFF0003
        move.b  0xA01F03, 0xFF0004
        move.b  0xA01F02, 0xFF0005
        move.b  0xA01F04, 0xFF0007
        move.b  0xA01F05, 0xFF0008
        move.b  0xFF0001, 0xA01F10
        move.w  #0, 0xA11100
        bra     frame

z80prog:
        .byte   0xF3                    | di
        .byte   0x31, 0x00, 0x20        | ld sp,0x2000
        .byte   0x2A, 0x00, 0x1F        | loop: ld hl,(0x1F00)
        .byte   0x23                    | inc hl
        .byte   0x22, 0x00, 0x1F        | ld (0x1F00),hl
        .byte   0x06, 0x25              | ld b,0x25
        .byte   0x4D                    | ld c,l
        .byte   0xCD, 0x45, 0x00        | call ymwrite
        .byte   0x06, 0x24              | ld b,0x24
        .byte   0x0E, 0xFE              | ld c,0xFE
        .byte   0xCD, 0x45, 0x00        | call ymwrite
        .byte   0x06, 0x27              | ld b,0x27
        .byte   0x0E, 0x15              | ld c,0x15: load A, flag A on, reset flag A
        .byte   0xCD, 0x45, 0x00        | call ymwrite
        .byte   0x11, 0x00, 0x00        | ld de,0
        .byte   0x13                    | wait: inc de
        .byte   0x3A, 0x00, 0x40        | ld a,(0x4000)
        .byte   0x0F                    | rrca
        .byte   0x30, 0xF9              | jr nc,wait
        .byte   0xED, 0x53, 0x02, 0x1F  | ld (0x1F02),de
        .byte   0x3A, 0x03, 0x40        | ld a,(0x4003)
        .byte   0x32, 0x04, 0x1F        | ld (0x1F04),a
        .byte   0x7D                    | ld a,l
        .byte   0xE6, 0x03              | and 3
        .byte   0x20, 0xCC              | jr nz,loop
        .byte   0x3A, 0x00, 0x80        | ld a,(0x8000)
        .byte   0x32, 0x05, 0x1F        | ld (0x1F05),a
        .byte   0x3E, 0x9F              | ld a,0x9F
        .byte   0x32, 0x11, 0x7F        | ld (0x7F11),a
        .byte   0x18, 0xBF              | jr loop
        .byte   0x3A, 0x00, 0x40        | ymwrite: ld a,(0x4000)
        .byte   0x07                    | rlca
        .byte   0x38, 0xFA              | jr c,ymwrite
        .byte   0x78                    | ld a,b
        .byte   0x32, 0x00, 0x40        | ld (0x4000),a
        .byte   0x3A, 0x00, 0x40        | busy: ld a,(0x4000)
        .byte   0x07                    | rlca
        .byte   0x38, 0xFA              | jr c,busy
        .byte   0x79                    | ld a,c
        .byte   0x32, 0x01, 0x40        | ld (0x4001),a
        .byte   0xC9                    | ret
z80end:
        .even
