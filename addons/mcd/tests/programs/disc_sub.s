| The demo disc's sub program (PRG-RAM $006000): reports 0x5AB5 in status
| word 1 and idles.
        .org    0
        move.w  #0x5AB5, 0xFF8022
idle:   bra.s   idle
