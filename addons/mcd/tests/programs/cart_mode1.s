| A cartridge for Mode 1: it looks for the Mega-CD's BIOS at $400000, puts
| a sub program into PRG-RAM through the window at $420000, gives word RAM
| to the sub CPU with a value in it, releases the sub CPU and reads back
| through word RAM at $600000 what the sub CPU made of it.
| Work RAM $FF0000 gets the result: 1 when every step worked, 0xE0 when no
| Mega-CD answers at $400100; $FF0004 the long the sub CPU wrote.
        .include "mcd_boot.inc"
        mcd_main_start
start:
        cmp.l   #0x53454741, 0x400100   | "SEGA" in the BIOS header
        bne.s   nocd
        move.w  #0x0002, 0xA12000       | sub CPU held, bus ours
        lea     sub_image, a0
        lea     0x420000, a1
        move.w  #(sub_image_end - sub_image + 1) / 2 - 1, d0
1:      move.w  (a0)+, (a1)+
        dbra    d0, 1b
        move.w  #0x4321, 0x600000
        move.b  #0x02, 0xA12003         | DMNA: word RAM to the sub CPU
        move.w  #0x0001, 0xA12000       | released: it starts from PRG-RAM
wait:   cmp.w   #2, 0xA12020
        bne.s   wait
ret:    btst    #0, 0xA12003            | RET: word RAM back with us
        beq.s   ret
        move.l  0x600004, 0xFF0004
        move.w  #1, 0xFF0000
done:   bra.s   done
nocd:   move.w  #0xE0, 0xFF0000
        bra.s   done
        mcd_embed_sub "sub_mode1.bin"
