| The sprites and the Z80 of status_poll.s, with the wait loops a game's
| frame loop spends its time in, each a status read, a bit test and a branch
| back: for the V-blank to end and to begin (bit 3), for a sprite collision
| (bit 5, raised on lines 50-61) and for sixteen H-blanks and their ends
| (bit 2, which turns twice a line, read through the status port's mirror).
| Work RAM: 0xFF0000 frames, 0xFF0002 H-blanks waited, 0xFF0004 collisions
| waited, 0xFF0006 the status that ended the last V-blank wait.
        .include "status_poll_setup.inc"

        lea     0xC00006, a5
frame:
1:      move.w  (a0), d7
        btst    #3, d7
        bne.s   1b                      | wait for the V-blank to end
2:      move.w  (a0), d0
        btst    #5, d0
        beq.s   2b                      | wait for a sprite collision
        addq.w  #1, 0xFF0004
        moveq   #15, d2
3:      move.w  (a5), d6
        btst    #2, d6
        beq.s   3b                      | wait for an H-blank
4:      move.w  (a5), d6
        btst    #2, d6
        bne.s   4b                      | and for its end
        addq.w  #1, 0xFF0002
        dbra    d2, 3b
5:      move.w  (a0), d7
        btst    #3, d7
        beq.s   5b                      | wait for the V-blank to begin
        move.w  d7, 0xFF0006
        addq.w  #1, 0xFF0000
        bra.s   frame

        status_poll_z80prog
