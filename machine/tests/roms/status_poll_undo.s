| The sprites and the Z80 of status_poll.s, with a loop that reads the H/V
| counter (which brings the VDP up, past any slot that raised a sprite flag)
| and then the status in instructions that go on to a store the 68000's
| direct window does not take (the EXT port's data register) or may not
| take yet (work RAM past the sound side's run-ahead).
| Work RAM: 0xFF0000 passes, 0xFF0008 every status seen ORed together,
| 0xFF000A and 0xFF000C the passes that saw a sprite flag through the port
| and through work RAM, 0xFF0010 the last long read.
        .include "status_poll_setup.inc"

        move.b  #0x7F, 0xA1000D         | EXT port: every data bit an output
        lea     0xFF0010, a4
poll:   move.w  4(a0), d5               | H/V counter
        move.l  (a0), 0xA10006          | EXT data (the first read), port 1's
                                        | control (the second)
        move.b  0xA10007, d3
        andi.b  #0x60, d3
        beq.s   1f
        addq.w  #1, 0xFF000A            | a sprite flag came through the port
1:      move.w  4(a0), d5
        move.l  (a0), (a4)
        move.w  (a4), d7
        or.w    d7, 0xFF0008
        andi.w  #0x60, d7
        beq.s   2f
        addq.w  #1, 0xFF000C            | a sprite flag came through work RAM
2:      addq.w  #1, 0xFF0000
        bra.s   poll

        status_poll_z80prog
