| Enables level 2 for a few instructions at a time; counts the requests
| taken at $10000 and the passes at $10002, and folds the pass and the
| place each request was taken at into d7.
        .include "mcd_boot.inc"
        mcd_sub_start level2=request
start:  lea     0x10000, a0
        move.w  #0, 0xFF8032            | mask: none
        move.w  #0x2000, sr
        move.w  #1, 0xFF8020            | ready
loop:   move.w  #0x0004, 0xFF8032       | mask: level 2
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
