| One instruction that is suspended on 2M word RAM and then reads the
| register block: a0 in word RAM, a1 at the stopwatch.
        .include "mcd_boot.inc"
        mcd_sub_start
start:  lea     0x080000, a0
        lea     0xFF800C, a1
        cmpm.w  (a0)+, (a1)+
loop:   bra.s   loop
