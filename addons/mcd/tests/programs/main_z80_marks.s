| The Z80 writes its RAM in a tight loop while the main CPU runs divisions
| (so that the scheduler's own points lie far apart) and posts a level 2
| request every few of them. The sub CPU enables level 2 for a few
| instructions at a time, so whether it takes a request depends on where
| the board's steps end, and a Z80 access ends one wherever the main CPU's
| points leave a gap. Assembled with Z80_STATUS defined (main_z80_status),
| the Z80 polls the YM2612's status instead: each read ends a step too.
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

        .ifdef  Z80_STATUS
        mcd_z80_status_poller
        .else
        mcd_z80_ram_writer
        .endif
        mcd_embed_sub "sub_z80_marks.bin"
