| A Z80 sound driver's idle loop: it polls a command byte the 68000 writes
| into its RAM and the YM2612's timer A flag. Each command it counts and
| clears, each flag it counts and acknowledges. The 68000 takes the bus to
| write a command after a delay that changes from one command to the next.
| The counts stay in Z80 RAM: 0x1F00 commands, 0x1F02 timer flags.
        .include "rom_start.inc"
        rom_vectors
        .org    0x200
start:
        rom_z80_start
        moveq   #0, d1
next:
        addi.w  #997, d1
        andi.w  #0x1FFF, d1
        move.w  d1, d0
1:      dbra    d0, 1b                  | let the Z80 poll a while
        move.w  #0x100, 0xA11100
2:      btst    #0, 0xA11100
        bne.s   2b
        move.b  #1, 0xA01FFF            | a command
        move.w  #0, 0xA11100
        bra.s   next

z80prog:
        .byte   0xF3                    | di
        .byte   0x31, 0x00, 0x20        | ld sp,0x2000
        .byte   0x3E, 0x24, 0x32, 0x00, 0x40, 0x3E, 0xF0, 0x32, 0x01, 0x40  | timer A's high bits
        .byte   0x3E, 0x25, 0x32, 0x00, 0x40, 0x3E, 0x00, 0x32, 0x01, 0x40  | and low bits
        .byte   0x3E, 0x27, 0x32, 0x00, 0x40, 0x3E, 0x15, 0x32, 0x01, 0x40  | load A, flag A on
        .byte   0x3A, 0xFF, 0x1F        | poll: ld a,(0x1FFF)
        .byte   0xB7                    | or a
        .byte   0x20, 0x19              | jr nz,command
        .byte   0x3A, 0x00, 0x40        | ld a,(0x4000)
        .byte   0x0F                    | rrca
        .byte   0x30, 0xF4              | jr nc,poll
        .byte   0x2A, 0x02, 0x1F        | ld hl,(0x1F02)
        .byte   0x23                    | inc hl
        .byte   0x22, 0x02, 0x1F        | ld (0x1F02),hl
        .byte   0x3E, 0x27, 0x32, 0x00, 0x40, 0x3E, 0x15, 0x32, 0x01, 0x40  | reset flag A
        .byte   0x18, 0xE1              | jr poll
        .byte   0x2A, 0x00, 0x1F        | command: ld hl,(0x1F00)
        .byte   0x23                    | inc hl
        .byte   0x22, 0x00, 0x1F        | ld (0x1F00),hl
        .byte   0xAF                    | xor a
        .byte   0x32, 0xFF, 0x1F        | ld (0x1FFF),a
        .byte   0x18, 0xD4              | jr poll
z80end:
        .even
