! The SH-2 benchmark's instruction mix (cpu/bench/sh2_bench.cpp embeds the
! assembled words): loads and stores on a buffer, ALU work, taken and untaken
! branches, a BF/S loop with its slot, MAC.W over eight pairs, a 16-step DIV1
! loop and a BSR/RTS call, forever.

    .text
    .global _start
_start:
    .long main
    .long 0x8000

main:
    mov.l buf_addr,r8
    mov #0,r9
outer:
    mov #64,r7
    mov r8,r1
inner:
    mov.l @r1,r2
    add r7,r2
    xor r9,r2
    shll2 r2
    mov.l r2,@r1
    cmp/pz r2
    bt 1f
    add #1,r9
1:  mov.w @r1,r3
    add #4,r1
    extu.w r3,r3
    dt r7
    bf/s inner
    add r3,r9

    clrmac
    mov r8,r4
    mov r8,r5
    add #32,r5
    .rept 8
    mac.w @r4+,@r5+
    .endr
    sts macl,r0
    add r0,r9

    mov r9,r1
    mov #77,r0
    shll16 r0
    div0u
    mov #16,r6
2:  div1 r0,r1
    rotcl r2
    dt r6
    bf 2b
    mov.l r1,@(4,r8)

    bsr sub
    nop
    bra outer
    nop

sub:
    mov.l r9,@-r15
    mov.l @r15+,r10
    rts
    add #1,r10

    .align 2
buf_addr:   .long 0x4000
