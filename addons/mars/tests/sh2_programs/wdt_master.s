! A self-made master boot ROM for the console's watchdog test: the watchdog
! runs as an interval timer (level 5, vector 80) with the clock select held
! at $06000108 by the test's copy of this ROM (byte at $3FF); each
! overflow's handler counts at $06000100 and clears OVF.

    .text
    .global _start
_start:
    .long main
    .long 0x06040000
    .long main
    .long 0x06040000

    .org 0x140
    .long overflow          ! vector 80

    .org 0x200
main:
    mov.l ipra,r1
    mov #0x50,r0
    mov.w r0,@r1            ! IPRA: watchdog level 5
    mov.w vector,r0
    mov.w r0,@(2,r1)        ! VCRWDT
    mov.l cks,r2
    mov.b @r2,r0
    mov.w key,r3
    or r3,r0
    mov.l wtcsr,r1
    mov.w r0,@r1            ! interval mode, TME, CKS
    mov r0,r4
    mov #0,r0
    ldc r0,sr
1:  bra 1b
    nop

overflow:
    mov.l r0,@-r15
    mov.l r1,@-r15
    mov.l wtcsr,r1
    mov.w r4,@r1            ! OVF written 0, TME and CKS kept
    mov.l count,r1
    mov.l @r1,r0
    add #1,r0
    mov.l r0,@r1
    mov.l @r15+,r1
    mov.l @r15+,r0
    rte
    nop

    .align 2
ipra: .long 0xFFFFFEE2
wtcsr: .long 0xFFFFFE80
count: .long 0x26000100
cks: .long 0x000003FF
vector: .word 0x5000
key: .word 0xA520

    .org 0x3FF
    .byte 4
