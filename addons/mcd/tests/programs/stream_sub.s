| A sub program (PRG-RAM $006000) that streams the disc: the drive plays
| from 00:02:00 and every decoded sector is moved by DMA into 2M word RAM,
| 64 sectors round. Status word 2 counts the sectors moved. The main
| program (reads_main.s) gives word RAM to the sub CPU.
        .include "mcd_boot.inc"
        .org    0
        move.l  #level4, 0x70
        move.l  #level5, 0x74
        lea     cmd_play(pc), a0
        lea     0xFF8042, a1
        moveq   #4, d0
1:      move.w  (a0)+, (a1)+
        dbra    d0, 1b
        moveq   #0, d7
next:   tst.b   flag5
        bne.s   2f
        stop    #0x2000
        bra     next
2:      clr.b   flag5
        mcd_sector_dma
3:      move.w  0xFF8004, d0            | EDT
        bpl.s   3b
        addq.w  #1, d7
        move.w  d7, 0xFF8024
        bra     next

level4: rte
level5: st      flag5
        rte

cmd_play:
        .word   0x0300, 0x0000, 0x0002, 0x0000, 0x000A  | play 00:02:00
flag5:  .byte   0
        .balign 2
