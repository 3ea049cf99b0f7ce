| The reads disc's main program: gives word RAM (2M) to the sub CPU for its
| DMA and idles.
        .org    0
        move.b  #0x02, 0xA12003         | DMNA
idle:   bra.s   idle
