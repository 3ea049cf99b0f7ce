| A sub CPU waiting in STOP is woken by a level 2 request from the main CPU.
        .include "mcd_boot.inc"
        mcd_main_start
start:
        mcd_load_sub
wait1:  cmp.w   #1, 0xA12020            | about to stop
        bne.s   wait1
        move.w  #2000, d0
delay:  dbra    d0, delay
        move.w  #0x0101, 0xA12000       | level 2, sub CPU kept running
wait2:  cmp.w   #2, 0xA12020
        bne.s   wait2
        move.w  0xA12026, 0xA12012
done:   bra.s   done
        mcd_embed_sub "sub_stop.bin"
