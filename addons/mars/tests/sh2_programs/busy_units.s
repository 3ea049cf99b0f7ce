! A self-made master boot ROM for mars_bench: an ALU loop (add #1,r2) with
! busy on-chip units chosen by the byte at $3FF (bit 0 the timers, bit 1
! the DMA): the FRT's compare match A every 1,024 cycles (CKS 0, OCRA 128, CCLRA), the watchdog
! as an interval timer every 32,768 cycles (CKS 2), and DMA channel 0
! copying 4,096 SDRAM words by auto request, re-armed by its end interrupt.
! Each unit's interrupt handler clears its flag and counts in SDRAM: FRT
! matches at $06000100, watchdog overflows at $06000104, DMA ends at
! $06000108.

    .text
    .global _start
_start:
    .long main
    .long 0x06040000
    .long main
    .long 0x06040000

    .org 0x104
    .long frt_match         ! vector 65
    .long wdt_overflow      ! vector 66
    .long dma_end           ! vector 67

    .org 0x200
main:
    mov.l flag,r1
    mov.b @r1,r0
    mov r0,r3
    tst #1,r0
    bt dma
    ! FRT: OCRA 128, CCLRA, OCIAE; level 6, vector 65
    mov.l frt,r1
    mov #0,r0
    mov.b r0,@(4,r1)
    mov.w ocra,r0
    mov.b r0,@(5,r1)
    mov #1,r0
    mov.b r0,@(1,r1)
    mov #8,r0
    mov.b r0,@(0,r1)
    mov.l iprb,r1
    mov.w frtlevel,r0
    mov.w r0,@r1
    mov #65,r0
    mov.w r0,@(6,r1)        ! VCRC
    ! watchdog level 5, DMA level 7; vector 66; interval mode, TME, CKS 2
    mov.l ipra,r1
    mov.w levels,r0
    mov.w r0,@r1
    mov.w wdtvector,r0
    mov.w r0,@(2,r1)
    mov.l wtcsr,r1
    mov.w wdton,r0
    mov.w r0,@r1
dma:
    mov r3,r0
    tst #2,r0
    bt go
    ! DMA channel 0
    mov.l dmac,r1
    mov #67,r0
    mov.l r0,@(32,r1)       ! VCRDMA0
    mov #1,r0
    mov.l r0,@(48,r1)       ! DMAOR: DME
    bsr arm
    nop
go:
    mov #0,r0
    ldc r0,sr
run:
    bra run
    add #1,r2

! Channel 0: 4,096 words from $06010000 to $06020000.
arm:
    mov.l src,r0
    mov.l r0,@r1
    mov.l dst,r0
    mov.l r0,@(4,r1)
    mov.w count,r0
    mov.l r0,@(8,r1)
    mov.l @(12,r1),r0       ! shows TE, so the write below clears it
    mov.w chcr,r0
    rts
    mov.l r0,@(12,r1)

frt_match:
    mov.l r0,@-r15
    mov.l r1,@-r15
    mov.l frt,r1
    mov.b @(1,r1),r0        ! shows OCFA
    mov #1,r0
    mov.b r0,@(1,r1)        ! OCFA cleared, CCLRA kept
    mov.l counts,r1
    mov.l @r1,r0
    add #1,r0
    mov.l r0,@r1
    mov.l @r15+,r1
    mov.l @r15+,r0
    rte
    nop

wdt_overflow:
    mov.l r0,@-r15
    mov.l r1,@-r15
    mov.l wtcsr,r1
    mov.w wdton,r0
    mov.w r0,@r1            ! OVF written 0
    mov.l counts,r1
    mov.l @(4,r1),r0
    add #1,r0
    mov.l r0,@(4,r1)
    mov.l @r15+,r1
    mov.l @r15+,r0
    rte
    nop

dma_end:
    mov.l r0,@-r15
    mov.l r1,@-r15
    sts.l pr,@-r15
    mov.l dmac,r1
    bsr arm
    nop
    mov.l counts,r1
    mov.l @(8,r1),r0
    add #1,r0
    mov.l r0,@(8,r1)
    lds.l @r15+,pr
    mov.l @r15+,r1
    mov.l @r15+,r0
    rte
    nop

    .align 2
flag: .long 0x000003FF
frt: .long 0xFFFFFE10
iprb: .long 0xFFFFFE60
ipra: .long 0xFFFFFEE2
wtcsr: .long 0xFFFFFE80
dmac: .long 0xFFFFFF80
counts: .long 0x26000100
src: .long 0x06010000
dst: .long 0x06020000
ocra: .word 128
frtlevel: .word 0x0600
levels: .word 0x0750
wdtvector: .word 0x4200
wdton: .word 0xA522
count: .word 4096
chcr: .word 0x5605          ! DM and SM increment, words, auto request, IE, DE

    .org 0x3FF
    .byte 3
