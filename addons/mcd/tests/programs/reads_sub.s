| The reads disc's sub program (PRG-RAM $006000): with the drive playing
| from 00:02:20, sector 20 is read through the host port (destination 3)
| into PRG-RAM $010000, sector 21 by DMA into PRG-RAM $012000, sector 22
| into 2M word RAM $1000, sector 23 (after a switch to 1M) into the sub
| CPU's bank at $2000 and sector 24 into PCM wave RAM 0. Then, for sector
| 25, the decoder interrupt is left alone and timed through IFSTAT with the
| stopwatch. Status word 1 reads 0xD0E5 when done, status word 2 the
| stopwatch count.
| Assembled with HOSTREAD set (hostread_sub, for a state test), sector 20 goes
| straight into 2M word RAM at $080000, which the main CPU still keeps: the
| first `move.w 0xFF8008, (a1)+` takes a word from the port, then waits on
| word RAM until the main program gives it over; the program then pauses and
| reports 0xD0E5.
        .org    0
        move.l  #level4, 0x70
        move.l  #level5, 0x74
        lea     cmd_play(pc), a0
        bsr     command
        moveq   #0x20, d2               | sector 20: the host port
        bsr     waitfor
        move.w  #0x0302, 0xFF8004
        move.w  #0xFF, 0xFF8006         | DBC 0x7FF
        move.w  #0x07, 0xFF8006
        addq.w  #4, d5
        move.w  d5, 0xFF8006            | DAC
        lsr.w   #8, d5
        move.w  d5, 0xFF8006
        move.w  #0, 0xFF8006            | DTTRG
        .ifdef  HOSTREAD
        lea     0x080000, a1
        .else
        lea     0x010000, a1
        .endif
        move.w  #1023, d0
1:      btst    #6, 0xFF8004            | DSR
        beq.s   1b
        move.w  0xFF8008, (a1)+
        dbra    d0, 1b
        .ifndef HOSTREAD
        moveq   #0x21, d2               | PRG-RAM $012000
        bsr     waitfor
        move.w  #0x0500, d3
        move.w  #0x012000 / 8, d4
        bsr     dma
        moveq   #0x22, d2               | 2M word RAM $1000
        bsr     waitfor
        move.w  #0x0700, d3
        move.w  #0x1000 / 8, d4
        bsr     dma
        move.b  #0x04, 0xFF8003         | 1M mode
        moveq   #0x23, d2               | the sub CPU's bank, $2000
        bsr     waitfor
        move.w  #0x0700, d3
        move.w  #0x2000 / 8, d4
        bsr     dma
        moveq   #0x24, d2               | PCM wave RAM 0
        bsr     waitfor
        move.w  #0x0400, d3
        moveq   #0, d4
        bsr     dma
deci:   tst.b   flag5                   | the next decoded sector, unacknowledged
        bne.s   2f
        stop    #0x2000
        bra.s   deci
2:      move.w  0xFF800C, d6            | stopwatch
3:      move.b  #1, 0xFF8005
        move.w  0xFF8006, d0            | IFSTAT: bit 5 is DECI, low active
        btst    #5, d0
        beq.s   3b
        move.w  0xFF800C, d0
        sub.w   d6, d0
        and.w   #0xFFF, d0
        move.w  d0, 0xFF8024
        .endif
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

        .ifndef HOSTREAD
| One sector (2,048 bytes after the header at PT in d5) by DMA to the
| destination in d3 (high byte) at the DMA address in d4.
dma:    or.w    #2, d3
        move.w  d3, 0xFF8004
        move.w  d4, 0xFF800A
        move.w  #0xFF, 0xFF8006
        move.w  #0x07, 0xFF8006
        addq.w  #4, d5
        move.w  d5, 0xFF8006
        lsr.w   #8, d5
        move.w  d5, 0xFF8006
        move.w  #0, 0xFF8006
1:      move.w  0xFF8004, d0            | EDT
        bpl.s   1b
        rts
        .endif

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
