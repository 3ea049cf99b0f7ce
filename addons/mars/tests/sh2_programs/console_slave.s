! A self-made slave boot ROM for the console tests: it starts the PWM with
! both channels on and a cycle of 1047 (a tick every 1046 SH-2 cycles) and
! keeps the mono FIFO full with a square wave, 50 pulses of 200 then 50 of
! 800.

    .text
    .global _start
_start:
    .long main
    .long 0x06040000
    .long main
    .long 0x06040000

main:
    mov.l pwm,r1
    mov #5,r0
    mov.w r0,@r1
    mov.w cycle,r0
    mov.w r0,@(2,r1)
    mov.w low,r2
    mov.w high,r4
    xor r2,r4
    mov #50,r3
1:  mov.w @(8,r1),r0
    cmp/pz r0
    bf 1b
    mov r2,r0
    mov.w r0,@(8,r1)
    dt r3
    bf 1b
    mov #50,r3
    bra 1b
    xor r4,r2

    .align 2
pwm: .long 0x20004030
cycle: .word 1047
low: .word 200
high: .word 800
