| 2M word RAM hand-over: the sub CPU's read of $080000 suspends it while the
| main CPU owns word RAM; the main CPU then writes a value and gives word
| RAM away with DMNA, and the sub CPU reads that value. Command word 1 gets
| the value as the sub CPU reported it.
        .include "mcd_boot.inc"
        mcd_main_start
start:
        mcd_load_sub
wait1:  cmp.w   #1, 0xA12020            | the sub CPU is at its word RAM read
        bne.s   wait1
        move.w  #2000, d0
delay:  dbra    d0, delay
        move.w  #0x1234, 0x200000
        move.b  #0x02, 0xA12003         | DMNA: word RAM to the sub CPU
wait2:  cmp.w   #2, 0xA12020
        bne.s   wait2
        move.w  0xA12022, 0xA12012
done:   bra.s   done
        mcd_embed_sub "sub_handover.bin"
