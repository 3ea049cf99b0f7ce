! A self-made master boot ROM for the ping-pong tests: it copies each new
! word of communication port 0 (from the 68000) into SDRAM at $1000 and
! passes it on to the slave through port 2.

    .text
    .global _start
_start:
    .long main
    .long 0x06040000
    .long main
    .long 0x06040000

main:
    mov.l in,r1
    mov.l out,r2
    mov.l buf,r10
    mov #0,r3
wait:
    mov.w @r1,r0
    cmp/eq r0,r3
    bt wait
    mov r0,r3
    mov.w r0,@r10
    add #2,r10
    bra wait
    mov.w r0,@r2

    .align 2
in: .long 0x20004020
out: .long 0x20004024
buf: .long 0x26001000
