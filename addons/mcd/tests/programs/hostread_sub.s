| A state test's disc sub program (PRG-RAM $006000): with the drive playing
| from 00:02:20, sector 20 is read through the host port (destination 3)
| straight into 2M word RAM at $080000, which the main CPU still keeps: the
| first `move.w 0xFF8008, (a1)+` takes a word from the port, then waits on
| word RAM until the main program gives it over. Status word 1 reads 0xD0E5
| once the sector is in.
        .org    0
        move.l  #level4, 0x70
        move.l  #level5, 0x74
        lea     cmd_play(pc), a0
        bsr     command
        moveq   #0x20, d2               | sector 20
        bsr     waitfor
        move.w  #0x0302, 0xFF8004       | destination 3
        move.w  #0xFF, 0xFF8006         | DBC 0x7FF
        move.w  #0x07, 0xFF8006
        addq.w  #4, d5
        move.w  d5, 0xFF8006            | DAC: the data after the header
        lsr.w   #8, d5
        move.w  d5, 0xFF8006
        move.w  #0, 0xFF8006            | DTTRG
        lea     0x080000, a1
        move.w  #1023, d0
1:      btst    #6, 0xFF8004            | DSR
        beq.s   1b
        move.w  0xFF8008, (a1)+
        dbra    d0, 1b
        lea     cmd_pause(pc), a0
        bsr     command
        move.w  #0xD0E5, 0xFF8022
idle:   bra.s   idle

| Waits for the decoded sector whose header frame is the BCD in d2; leaves
| its PT in d5.
waitfor:
        tst.b   flag5
        bne.s   1f
        stop    #0x2000
        bra.s   waitfor
1:      clr.b   flag5
        move.b  #4, 0xFF8005
        move.w  0xFF8006, d0            | HEAD0-HEAD3, PTL, PTH
        move.w  0xFF8006, d1
        move.w  0xFF8006, d6
        move.w  0xFF8006, d3
        move.w  0xFF8006, d4
        move.w  0xFF8006, d5
        move.b  #15, 0xFF8005
        move.w  0xFF8006, d3            | STAT3
        tst.w   d0
        bne.s   waitfor
        cmp.w   #2, d1
        bne.s   waitfor
        cmp.w   d2, d6
        bne.s   waitfor
        and.w   #0xFF, d4
        lsl.w   #8, d5
        or.w    d4, d5
        rts

command:
        lea     0xFF8042, a1
        moveq   #4, d0
1:      move.w  (a0)+, (a1)+
        dbra    d0, 1b
        rts

level4: rte
level5: st      flag5
        rte

cmd_play:
        .word   0x0300, 0x0000, 0x0002, 0x0200, 0x0008  | play 00:02:20
cmd_pause:
        .word   0x0600, 0x0000, 0x0000, 0x0000, 0x0009
flag5:  .byte   0
        .balign 2
