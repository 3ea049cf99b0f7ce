! A self-made master boot ROM for the console tests: it takes the video chip
! (FM), unmasks V and H with an H count of 0, and counts in SDRAM the rising
! edges of VBLK it sees polling $410A (at $06000100), the V interrupts (at
! $06000104) and the H interrupts (at $06000108).

    .text
    .global _start
_start:
    .long main
    .long 0x06040000
    .long main
    .long 0x06040000

main:
    mov.l sys,r1
    mov #0,r0
    mov.w r0,@(4,r1)
    mov.l fmmask,r0
    mov.w r0,@r1
    mov #0,r0
    ldc r0,sr
    mov.l vdp,r3
    mov.l edges,r4
    mov #1,r5           ! taken as in VBLK until it is seen clear
loop:
    mov.w @(10,r3),r0
    cmp/pz r0
    bt clear
    tst r5,r5
    bf loop
    mov.l @r4,r0
    add #1,r0
    mov.l r0,@r4
    bra loop
    mov #1,r5
clear:
    bra loop
    mov #0,r5

    .macro handler name, counter, clear
\name:
    mov.l r0,@-r15
    mov.l r1,@-r15
    mov.l 1f,r1
    mov.w r0,@r1
    mov.l 2f,r1
    mov.l @r1,r0
    add #1,r0
    mov.l r0,@r1
    mov.l @r15+,r1
    mov.l @r15+,r0
    rte
    nop
    .align 2
1:  .long \clear
2:  .long \counter
    .endm

    handler irq_h, 0x26000108, 0x20004018
    handler irq_v, 0x26000104, 0x20004016

    .align 2
sys: .long 0x20004000
fmmask: .long 0x800C
vdp: .long 0x20004100
edges: .long 0x26000100

    .org 0x114
    .long irq_h, irq_v
