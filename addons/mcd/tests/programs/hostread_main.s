| A state test's disc main program: keeps 2M word RAM for about a second
| (450,000 turns of 18 cycles) while the sub program waits on it, then gives
| it over (DMNA) and idles.
        .org    0
        move.l  #450000, d0
1:      subq.l  #1, d0
        bne.s   1b
        move.b  #0x02, 0xA12003         | DMNA
idle:   bra.s   idle
