| Requests level 2 as soon as the sub CPU is ready (its mask holds the
| request off until its timer handler enables it), then, after a delay that
| leaves the board alone (so that only the scheduler's steps reach it),
| copies the passes the sub CPU counted until it took the request to command
| word 1.
        .include "mcd_boot.inc"
        mcd_main_start
start:
        mcd_load_sub
wait1:  cmp.w   #1, 0xA12020
        bne.s   wait1
        move.w  #0x0101, 0xA12000       | level 2, sub CPU kept running
        move.w  #3000, d0
delay:  dbra    d0, delay
wait2:  cmp.w   #2, 0xA12020
        bne.s   wait2
        move.w  0xA12022, 0xA12012
done:   bra.s   done
        mcd_embed_sub "sub_late_mask.bin"
