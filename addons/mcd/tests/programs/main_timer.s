| The main CPU counts frames (V interrupts) into command word 1 while the
| sub CPU counts its timer interrupts (T = 9) into status word 2.
        .include "mcd_boot.inc"
        mcd_main_start vint
start:
        mcd_load_sub
        move.w  #0x8164, 0xC00004       | display and V interrupt on
        move.w  #0x2000, sr
done:   bra.s   done
vint:   addq.w  #1, 0xFF0000
        move.w  0xFF0000, 0xA12012
        rte
        mcd_embed_sub "sub_timer.bin"
