| A Z80 program reads PRG-RAM through its bank window: the main CPU puts a
| byte at PRG-RAM $000100 (through its window, the sub CPU being held), loads
| the Z80 program, lets it run, and copies what it read into command word 0.
        .include "mcd_boot.inc"
        mcd_main_start
start:  move.b  #0x67, 0x020100
        mcd_start_z80 z80_code, z80_end
        move.w  #5000, d0
delay:  dbra    d0, delay
        move.w  #0x0100, 0xA11100
wait2:  btst    #0, 0xA11100
        bne.s   wait2
        moveq   #0, d1
        move.b  0xA01000, d1
        move.w  d1, 0xA12010
done:   bra.s   done

| ld hl,$6000; bank bits 0-8 = 0,0,1,0,0,0,0,0,0 (68000 address $020000);
| ld a,($8100); ld ($1000),a; jr $
z80_code:
        .byte   0x21, 0x00, 0x60
        .byte   0x36, 0x00, 0x36, 0x00, 0x36, 0x01
        .byte   0x36, 0x00, 0x36, 0x00, 0x36, 0x00, 0x36, 0x00, 0x36, 0x00, 0x36, 0x00
        .byte   0x3A, 0x00, 0x81
        .byte   0x32, 0x00, 0x10
        .byte   0x18, 0xFE
z80_end:
        .balign 2
