| 1M banks: each CPU writes its own bank, the sub CPU toggles RET, and each
| reads what the other wrote. Command word 1 gets what the main CPU read.
        .include "mcd_boot.inc"
        mcd_main_start
start:
        mcd_load_sub
wait1:  cmp.w   #1, 0xA12020            | 1M mode set, sub bank written
        bne.s   wait1
        move.w  #0x5555, 0x200000       | the main CPU's bank (RET 0)
        move.w  #1, 0xA12010
wait2:  cmp.w   #2, 0xA12020            | RET toggled
        bne.s   wait2
        move.w  0x200000, 0xA12012
done:   bra.s   done
        mcd_embed_sub "sub_swap.bin"
