| The battery files from both sides: the sub program reports backup RAM
| byte 0 and then writes bytes 0 and 1; this stand-in BIOS reports RAM cart
| byte 0 in command word 1 (0x100 | byte) and then writes cart bytes 0 and
| 1. Command word 0 reads 0xDDDD when both are done.
        .include "mcd_boot.inc"
        mcd_main_start
start:
        moveq   #0, d0
        move.b  0x600001, d0            | RAM cart byte 0
        or.w    #0x100, d0
        move.w  d0, 0xA12012
        move.b  #1, 0x700001            | cart writes allowed
        move.b  #0x5C, 0x600001
        move.b  #0x77, 0x600003
        move.b  #0, 0x700001
        mcd_load_sub
wait:   move.w  0xA12020, d0
        and.w   #0x100, d0
        beq.s   wait
        move.w  #0xDDDD, 0xA12010
done:   bra.s   done
        mcd_embed_sub "sub_battery.bin"
