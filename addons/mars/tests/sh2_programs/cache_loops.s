! Self-made loops for the cache, access-timing and poll-parking tests. Each
! starts at a fixed offset; a test points a core's PC at one (or copies it
! into SDRAM) and sets the registers it names. The reset vectors idle.

    .text
    .global _start
_start:
    .long idle
    .long 0x06040000
    .long idle
    .long 0x06040000

idle:
    bra idle
    nop

! $100: counts its iterations in r4 while reading the word at r1 (a 32X
! status register); r5 = 0 keeps T clear, so BF always branches.
    .org 0x100
status_loop:
    add #1,r4
    mov.w @r1,r0
    shll r5
    bf status_loop

! $140: waits while the word at r1 is zero.
    .org 0x140
poll_word:
    mov.w @r1,r0
    tst r0,r0
    bt poll_word
1:  bra 1b
    nop

! $180: reads the words at r1 and r2 in turn, forever.
    .org 0x180
alternate:
    mov.w @r1,r0
    mov.w @r2,r0
    bra alternate
    nop

! $1C0: waits while the byte at r1 is zero.
    .org 0x1C0
poll_byte:
    mov.b @r1,r0
    tst r0,r0
    bt poll_byte
1:  bra 1b
    nop
