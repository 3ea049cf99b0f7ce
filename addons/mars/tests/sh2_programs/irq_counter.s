! A self-made boot ROM for the interrupt tests: it unmasks V, H, CMD and PWM
! in $4000, lowers SR's mask to 0 and idles. Each board interrupt counts
! itself in a communication port (VRES 5, V 2, H 3, CMD 4, PWM 6) and clears
! its source before returning.

    .text
    .global _start
_start:
    .long main
    .long 0x06040000
    .long main
    .long 0x06040000

main:
    mov.l sys,r1
    mov #15,r0
    mov.w r0,@r1
    mov #0,r0
    ldc r0,sr
loop:
    bra loop
    nop

! r1 = port, r2 = clear register
count:
    mov.w @r1,r0
    add #1,r0
    mov.w r0,@r1
    mov.w r0,@r2
    mov.l @r15+,r2
    mov.l @r15+,r1
    mov.l @r15+,r0
    rte
    nop

    .macro handler name, port, clear
\name:
    mov.l r0,@-r15
    mov.l r1,@-r15
    mov.l r2,@-r15
    mov.l 1f,r1
    mov.l 2f,r2
    bra count
    nop
    .align 2
1:  .long \port
2:  .long \clear
    .endm

    handler irq_pwm, 0x2000402C, 0x2000401C
    handler irq_cmd, 0x20004028, 0x2000401A
    handler irq_h, 0x20004026, 0x20004018
    handler irq_v, 0x20004024, 0x20004016
    handler irq_vres, 0x2000402A, 0x20004014

    .align 2
sys: .long 0x20004000

    .org 0x10C
    .long irq_pwm, irq_cmd, irq_h, irq_v, irq_vres
