| The Z80 of ym_status_poll.s (it polls the YM2612 status through timer A's
| waits and busy flags) beside a 68000 that only runs and touches work RAM:
| each pass waits a few cycles more than the last (a DBRA count and up to
| three NOPs, so its accesses fall on every 68000 cycle between two of the
| Z80's reads, among them on, just before and just after a read), then
| stores, reads, reads and stores in one instruction, and stores and reads
| longs with MOVEM. Work RAM: 0xFF0000 the sweeps, 0xFF0100 on the words
| the passes touch.
        .include "status_poll_setup.inc"

        lea     0xFF0100, a1
        moveq   #0, d3
pass:
        move.w  d3, d4
        andi.w  #15, d4
1:      dbra    d4, 1b                  | 10 cycles a turn, 14 for the last
        btst    #4, d3
        beq.s   2f
        nop
2:      btst    #5, d3
        beq.s   3f
        nop
        nop
3:      move.w  d3, (a1)                | a store
        add.w   (a1), d5                | a read
        addq.w  #1, 2(a1)               | a read, then a store
        movem.l d3-d5, 8(a1)            | six word stores
        movem.l 8(a1), d4-d6            | six word reads
        addq.w  #1, d3
        andi.w  #63, d3
        bne.s   pass
        addq.w  #1, 0xFF0000
        bra.s   pass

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
