! A self-made boot ROM for the on-chip unit tests. The master divides
! 100 by 7 into $26000000 (quotient) and $26000004 (remainder), copies four
! words from $26000100 to $26000200 with an auto-requested DMA channel 0,
! then lets the free-running timer clear itself at OCRA = 100 (CKS 0) and
! counts the compare-match interrupts (level 10, vector $50) at $26000010.

    .text
    .global _start
_start:
    .long main
    .long 0x06040000
    .long main
    .long 0x06040000

main:
    mov.l sdram,r8
    mov #0,r0
    mov.l r0,@(16,r8)
    ! The divider: a long write of DVDNT starts the division.
    mov.l divu,r1
    mov #7,r0
    mov.l r0,@r1
    mov #100,r0
    mov.l r0,@(4,r1)
    mov.l @(20,r1),r0
    mov.l r0,@r8
    mov.l @(16,r1),r0
    mov.l r0,@(4,r8)
    ! Four source words for the DMA copy, then channel 0.
    mov.l source,r9
    mov.l pattern1,r0
    mov.l r0,@r9
    mov.l pattern2,r0
    mov.l r0,@(4,r9)
    mov.l dmac,r1
    mov.l r9,@r1
    mov.l dest,r0
    mov.l r0,@(4,r1)
    mov #4,r0
    mov.l r0,@(8,r1)
    mov.l chcr,r0
    mov.l r0,@(12,r1)
    mov #1,r0
    mov.l r0,@(48,r1)
    ! The free-running timer: level 10, vector $50, OCRA 100, CCLRA.
    mov.l iprb,r1
    mov.w iprbValue,r0
    mov.w r0,@r1
    mov #0x50,r0
    mov.w r0,@(6,r1)
    mov.l frt,r1
    mov #0,r0
    mov.b r0,@(4,r1)
    mov #100,r0
    mov.b r0,@(5,r1)
    mov #0,r0
    mov.b r0,@(6,r1)
    mov.b r0,@(2,r1)
    mov.b r0,@(3,r1)
    mov #1,r0
    mov.b r0,@(1,r1)
    mov #8,r0
    mov.b r0,@(0,r1)
    mov #0,r0
    ldc r0,sr
loop:
    bra loop
    nop

frt_compare:
    mov.l r0,@-r15
    mov.l r1,@-r15
    mov.l frt,r1
    mov.b @(1,r1),r0
    mov #1,r0
    mov.b r0,@(1,r1)
    mov.l sdram,r1
    mov.l @(16,r1),r0
    add #1,r0
    mov.l r0,@(16,r1)
    mov.l @r15+,r1
    mov.l @r15+,r0
    rte
    nop

    .align 2
sdram: .long 0x26000000
source: .long 0x26000100
dest: .long 0x26000200
pattern1: .long 0x11112222
pattern2: .long 0x33334444
divu: .long 0xFFFFFF00
dmac: .long 0xFFFFFF80
chcr: .long 0x00005601
iprb: .long 0xFFFFFE60
frt: .long 0xFFFFFE10
iprbValue: .word 0x0A00

    .org 0x140
    .long frt_compare
