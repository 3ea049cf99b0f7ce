| Instruction mix of the 68000 benchmark (cpu/bench/m68k_bench.cpp embeds its
| words): moves, ALU, branches, MOVEM, MULU/DIVU. Assembled at 0x200 with
| m68k-linux-gnu-as -m68000 --register-prefix-optional.
start:
    move.l  #0x00FF0000,a0
    move.l  #0x00FF8000,a1
    moveq   #0,d7
    move.w  #199,d6
loop:
    move.l  d7,d0
    addq.l  #3,d0
    move.w  d0,(a0)+
    move.l  (a1),d1
    add.l   d0,d1
    and.w   #0x7FF,d1
    lsl.w   #2,d1
    eor.w   d1,d0
    move.w  d1,4(a1)
    cmp.w   #100,d1
    bge.s   skip
    addq.w  #1,d2
skip:
    movem.l d0-d3/a0,-(a7)
    movem.l (a7)+,d0-d3/a0
    mulu.w  d1,d3
    move.w  #1234,d4
    addq.w  #1,d4
    divu.w  d4,d3
    swap    d3
    tst.b   d3
    beq.s   z
    not.l   d5
z:
    lea     8(a1),a2
    bsr.s   sub
    dbra    d6,loop
    move.l  #0x00FF0000,a0
    move.w  #199,d6
    addq.l  #1,d7
    bra     loop
sub:
    move.b  (a2)+,d5
    or.b    d5,d2
    rts
