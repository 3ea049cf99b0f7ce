| The drive's host clock leaves level 4 pending at every sector tick; the
| program enables it for a few instructions at a time, so where a request is
| taken depends on where the board's steps start. Counts the requests taken
| at $10000 and the passes at $10002, and folds the pass and the place each
| request was taken at into d7.
        .include "mcd_boot.inc"
        .globl  _start
        .org    0
_start: .long   0x00080000
        .long   start
        .org    0x70
        .long   request
        .org    0x100
start:  lea     0x10000, a0
        move.w  #0, 0xFF8032            | mask: none
        move.w  #4, 0xFF8036            | HOCK on
        move.w  #0x2000, sr
loop:   move.w  #0x0010, 0xFF8032       | mask: level 4
        nop
        nop
        move.w  #0, 0xFF8032            | mask: none
        addq.w  #1, 2(a0)
        bra.s   loop
request:
        move.w  2(a0), d0
        rol.l   #5, d7
        eor.w   d0, d7
        move.l  2(sp), d0               | the return address
        eor.l   d0, d7
        addq.w  #1, (a0)
        rte
