| 1,000 command/status round trips: the main CPU writes n to command word 0
| and waits until the sub CPU copies it into status word 0. Command word 1
| then holds the count of round trips finished.
        .include "mcd_boot.inc"
        mcd_main_start
start:
        mcd_load_sub
        moveq   #0, d1
loop:   addq.w  #1, d1
        move.w  d1, 0xA12010
wait:   cmp.w   0xA12020, d1
        bne.s   wait
        cmp.w   #1000, d1
        bne.s   loop
        move.w  d1, 0xA12012
done:   bra.s   done
        mcd_embed_sub "sub_pingpong.bin"
