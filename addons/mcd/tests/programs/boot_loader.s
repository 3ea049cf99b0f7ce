| The boot ROM's disc loader on the sub CPU (PRG-RAM 0). It waits in STOP
| for the drive's level 4 and the decoder's level 5, plays the disc from
| 00:02:00, moves sectors 0-15 (the boot area) by DMA into word RAM at
| sector x 2,048, pauses the drive, checks "SEGADISCSYSTEM", copies the
| boot area's sub program to $006000, hands word RAM back and reports in
| status word 0: 1 booted, 0xE001 no disc, 0xE002 not a boot area.
        .globl  _start
        .org    0
_start: .long   0x00080000
        .long   start
        .org    0x70
        .long   level4
        .long   level5
        .org    0x100
start:
        move.w  #0x2700, sr
        move.w  #0x0030, 0xFF8032       | levels 4 and 5
        move.w  #0x0004, 0xFF8036       | HOCK: the drive's clock on
        bsr     tick                    | the first, all-zero frame
        bsr     tick                    | the drive's status
        move.w  0xFF8038, d0
        lsr.w   #8, d0
        and.w   #0xF, d0
        cmp.w   #11, d0
        bne.s   disc
        move.w  #0xE001, d0
        moveq   #0, d6
        bra     report

disc:   move.w  #0x000F, 0xFF8004       | RESET the controller
        move.w  #0, 0xFF8006
        move.b  #1, 0xFF8005
        move.w  #0x0022, 0xFF8006       | IFCTRL: DECIEN, DOUTEN
        move.b  #10, 0xFF8005
        move.w  #0x0084, 0xFF8006       | CTRL0: DECEN, WRRQ
        move.w  #0x0000, 0xFF8006       | CTRL1: data sectors only
        lea     cmd_play, a0
        bsr     command
        moveq   #0, d7                  | sectors moved, one bit each

next:   bsr     sector
        move.b  #4, 0xFF8005
        move.w  0xFF8006, d0            | HEAD0-HEAD3, PTL, PTH
        move.w  0xFF8006, d1
        move.w  0xFF8006, d2
        move.w  0xFF8006, d3
        move.w  0xFF8006, d4
        move.w  0xFF8006, d5
        move.b  #15, 0xFF8005
        move.w  0xFF8006, d3            | STAT3 ends the decoder interrupt
        and.w   #0xFF, d0
        bne.s   next
        cmp.b   #2, d1                  | 00:02:ff is sector ff
        bne.s   next
        and.w   #0xFF, d2
        cmp.w   #0x16, d2
        bcc.s   next
        move.w  d2, d3
        lsr.w   #4, d3
        mulu    #10, d3
        and.w   #0xF, d2
        add.w   d3, d2                  | the sector
        and.w   #0xFF, d4
        lsl.w   #8, d5
        or.w    d4, d5
        addq.w  #4, d5                  | DAC: the data after the header
        move.w  #0x0702, 0xFF8004       | to word RAM, pointer at DBCL
        move.w  d2, d3
        lsl.w   #8, d3
        move.w  d3, 0xFF800A            | sector x 2,048 in 8-byte units
        move.w  #0xFF, 0xFF8006         | DBC: 2,048 bytes
        move.w  #0x07, 0xFF8006
        move.w  d5, 0xFF8006            | DAC
        lsr.w   #8, d5
        move.w  d5, 0xFF8006
        move.w  #0, 0xFF8006            | DTTRG
edt:    move.w  0xFF8004, d0
        bpl.s   edt
        bset    d2, d7
        cmp.w   #0xFFFF, d7
        bne     next

        lea     cmd_pause, a0
        bsr     command
        lea     0x080000, a0
        lea     magic, a1
        moveq   #13, d0
check:  cmpm.b  (a0)+, (a1)+
        bne.s   bad
        dbra    d0, check
        moveq   #1, d0
        moveq   #0, d6
        move.l  0x08020C, d1            | sub program length
        beq.s   report
        movea.l 0x080208, a0
        adda.l  #0x080000, a0
        lea     0x006000, a1
        addq.l  #1, d1
        lsr.l   #1, d1
        subq.l  #1, d1
copy:   move.w  (a0)+, (a1)+
        subq.l  #1, d1
        bpl.s   copy
        moveq   #1, d6
        bra.s   report
bad:    move.w  #0xE002, d0
        moveq   #0, d6
report: move.b  #0x01, 0xFF8003         | RET: word RAM to the main CPU
        move.w  d0, 0xFF8020
        tst.w   d6
        beq.s   idle
        move.w  #0x2700, sr
        lea     0x080000, sp
        jmp     0x006000
idle:   bra.s   idle

| Waits for the next level 4 (one sector tick of the drive).
tick:   clr.b   flag4
1:      stop    #0x2000
        tst.b   flag4
        beq.s   1b
        rts

| Waits for a decoded sector (level 5).
sector: tst.b   flag5
        bne.s   1f
        stop    #0x2000
        bra.s   sector
1:      clr.b   flag5
        rts

| Five command words from a0 into $FF8042-$FF804A (the last one sends).
command:
        lea     0xFF8042, a1
        moveq   #4, d0
1:      move.w  (a0)+, (a1)+
        dbra    d0, 1b
        rts

level4: st      flag4
        rte
level5: st      flag5
        rte

cmd_play:
        .word   0x0300, 0x0000, 0x0002, 0x0000, 0x000A  | play 00:02:00
cmd_pause:
        .word   0x0600, 0x0000, 0x0000, 0x0000, 0x0009
magic:  .ascii  "SEGADISCSYSTEM"
flag4:  .byte   0
flag5:  .byte   0
