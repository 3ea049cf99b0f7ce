! A self-made SH-2 program for the equivalence tests: a little arithmetic,
! then a poll loop on a byte (MOV.B/TST/BT inside one 16-byte block) that the
! flag never releases, so the loop runs for the rest of the test.

    .text
    .global _start
_start:
    .long main
    .long 0x8000

main:
    mov.l flag_addr,r2
    mov #0,r3
    mov #20,r1
1:  add r1,r3
    dt r1
    bf 1b
    mov.l r3,@(8,r2)
    .align 4
poll:
    mov.b @(1,r2),r0
    tst #0x80,r0
    bt poll
    mov #-1,r4
    bra poll
    nop

    .align 2
flag_addr:  .long 0x2000
