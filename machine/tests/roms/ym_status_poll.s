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

        ym_status_poll_z80prog
