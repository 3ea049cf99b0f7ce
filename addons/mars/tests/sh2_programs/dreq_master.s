! A self-made master boot ROM for the console's DREQ test: DMA channel 0
! takes 64 words from the DREQ FIFO ($4012, word units, DREQ0) into SDRAM
! from $06010000 with its end interrupt (VCRDMA0 72, level 10). "DM" in
! communication port 0 tells the 68000 to start pushing; the interrupt
! handler counts at $06000104 and turns the channel off.

    .text
    .global _start
_start:
    .long main
    .long 0x06040000
    .long main
    .long 0x06040000

    .org 0x120
    .long dma_end           ! vector 72

    .org 0x200
main:
    mov.l dmac,r1
    mov.l fifo,r0
    mov.l r0,@r1            ! SAR0
    mov.l dest,r0
    mov.l r0,@(4,r1)        ! DAR0
    mov #64,r0
    mov.l r0,@(8,r1)        ! TCR0
    mov #72,r0
    mov.l r0,@(32,r1)       ! VCRDMA0
    mov.l ipra,r2
    mov.w level,r0
    mov.w r0,@r2            ! DMAC level 10
    mov #1,r0
    mov.l r0,@(48,r1)       ! DMAOR: DME
    mov.w chcr,r0
    mov.l r0,@(12,r1)       ! CHCR0
    mov #0,r0
    ldc r0,sr
    mov.l comm,r1
    mov.w ready,r0
    mov.w r0,@r1
1:  bra 1b
    nop

dma_end:
    mov.l r0,@-r15
    mov.l r1,@-r15
    mov.l dmac,r1
    mov.l @(12,r1),r0       ! shows TE
    mov.w chcr_off,r0
    mov.l r0,@(12,r1)       ! TE and DE cleared
    mov.l count,r1
    mov.l @r1,r0
    add #1,r0
    mov.l r0,@r1
    mov.l @r15+,r1
    mov.l @r15+,r0
    rte
    nop

    .align 2
dmac: .long 0xFFFFFF80
fifo: .long 0x20004012
dest: .long 0x06010000
ipra: .long 0xFFFFFEE2
comm: .long 0x20004020
count: .long 0x26000104
level: .word 0x0A00
chcr: .word 0x4405          ! DM increment, SM fixed, words, IE, DE
chcr_off: .word 0x4404
ready: .word 0x444D         ! "DM"
