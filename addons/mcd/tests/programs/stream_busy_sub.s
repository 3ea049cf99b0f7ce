| The stream program (stream_sub.s) kept busy: the drive plays from 00:02:00
| and every decoded sector is moved by DMA into 2M word RAM, 64 sectors
| round, but between sectors and while each transfer runs the sub CPU goes
| round a loop of PRG-RAM, register and PCM accesses instead of waiting in
| STOP, with the timer's level 3 interrupt on the side and a PCM channel
| playing. Status word 2 counts the sectors moved, status word 1 the passes,
| PRG-RAM $10004 the timer's interrupts. The main program
| (stream_busy_main.s) gives word RAM to the sub CPU.
        .include "mcd_boot.inc"
        .org    0
        move.l  #level3, 0x6C
        move.l  #level4, 0x70
        move.l  #level5, 0x74
        lea     cmd_play(pc), a0
        lea     0xFF8042, a1
        moveq   #4, d0
1:      move.w  (a0)+, (a1)+
        dbra    d0, 1b
        lea     0x10000, a0
        move.b  #0xC0, 0xFF000F         | PCM on, channel 0 selected
        move.b  #0xFF, 0xFF0001         | its envelope
        move.b  #0xFF, 0xFF0003         | and pan
        move.b  #0x04, 0xFF0007         | step 0x400
        move.b  #0xFE, 0xFF0011         | channel 0 plays
        move.w  #0x0038, 0xFF8032       | mask: levels 3, 4 and 5
        move.w  #1, 0xFF8030            | timer: every 2 x 1,536 ticks
        move.w  #0x2000, sr
        moveq   #0, d7
next:   addq.w  #1, (a0)
        move.w  0xFF800C, 2(a0)         | stopwatch
        move.w  0xFF0020, 8(a0)         | channel 0's place, low byte
        move.w  (a0), 0xFF8022          | status word 1
        tst.b   flag5
        beq.s   next
        clr.b   flag5
        mcd_sector_dma
3:      addq.w  #1, (a0)                | busy beside the transfer
        move.w  (a0), 0xFF8022
        move.w  0xFF8004, d0            | EDT
        bpl.s   3b
        addq.w  #1, d7
        move.w  d7, 0xFF8024
        bra     next

level3: addq.w  #1, 4(a0)
        rte
level4: rte
level5: st      flag5
        rte

cmd_play:
        .word   0x0300, 0x0000, 0x0002, 0x0000, 0x000A  | play 00:02:00
flag5:  .byte   0
        .balign 2
