! A self-made slave boot ROM for the console's PWM DMA test: it writes ten
! periods of a square wave (50 words of 200, 50 of 800) to SDRAM at
! $06020000, starts the PWM with a cycle of 1047 and RTP (a DMA request at
! every tick), and lets DMA channel 1 (DRCR1 0, word units, source
! incrementing) move the table into the mono FIFO, re-arming it each time
! TE shows.

    .text
    .global _start
_start:
    .long main
    .long 0x06030000
    .long main
    .long 0x06030000

main:
    mov.l table,r1
    mov.w low,r2
    mov.w high,r4
    mov #10,r3
1:  mov #50,r5
2:  mov.w r2,@r1
    dt r5
    bf/s 2b
    add #2,r1
    mov #50,r5
3:  mov.w r4,@r1
    dt r5
    bf/s 3b
    add #2,r1
    dt r3
    bf 1b

    mov.l dmac,r1
    mov #1,r0
    mov.l r0,@(48,r1)       ! DMAOR: DME
    mov.l pwm,r6
    mov.w cycle,r0
    mov.w r0,@(2,r6)
    mov.w control,r0
    mov.w r0,@r6
rearm:
    mov.l table,r0
    mov.l r0,@(16,r1)       ! SAR1
    mov.l mono,r0
    mov.l r0,@(20,r1)       ! DAR1
    mov.w words,r0
    mov.l r0,@(24,r1)       ! TCR1
    mov.l @(28,r1),r0       ! shows TE, so the write below clears it
    mov.w chcr,r0
    mov.l r0,@(28,r1)       ! CHCR1
4:  mov.l @(28,r1),r0
    tst #2,r0
    bt 4b
    bra rearm
    nop

    .align 2
table: .long 0x26020000
dmac: .long 0xFFFFFF80
pwm: .long 0x20004030
mono: .long 0x20004038
cycle: .word 1047
control: .word 0x0185       ! RTP at every tick (interval 1), both outputs on
words: .word 1000
chcr: .word 0x1401          ! DM fixed, SM increment, words, DE
low: .word 200
high: .word 800
