| As main_z80_marks, with the Z80 polling the YM2612's status in place of
| writing its RAM: each status read ends a board step where it falls, so
| whether the sub CPU takes a request depends on where the reads lie.
        .include "mcd_boot.inc"
        mcd_main_start
start:
        mcd_load_sub
        mcd_start_z80 z80_code, z80_end
wait2:  cmp.w   #1, 0xA12020            | the sub CPU is ready
        bne.s   wait2
post:   move.w  #0x0101, 0xA12000       | level 2, sub CPU kept running
        moveq   #7, d0
long:   move.l  #0x12345678, d1
        divu    #0x7FFF, d1
        dbra    d0, long
        bra.s   post

        mcd_z80_status_poller
        mcd_embed_sub "sub_z80_marks.bin"
