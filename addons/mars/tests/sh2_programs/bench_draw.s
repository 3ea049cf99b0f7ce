! A self-made master boot ROM for mars_cache_bench: it takes the frame
! buffer in packed-pixel mode and, frame after frame, fills the 224 lines
! of the frame it draws into with longs of a colour that changes each
! frame, sums a 256-byte table in SDRAM, asks for the frame to be shown
! and waits for the vertical blank on the status byte.

    .text
    .global _start
_start:
    .long main
    .long 0x06040000
    .long main
    .long 0x06040000

main:
    mov.l sys,r1
    mov.l fm,r0
    mov.w r0,@r1
    mov.l vdp,r9
    mov #1,r0
    mov.w r0,@r9
    ! the line table: line l at word 0x100 + 160 l
    mov.l fb,r1
    mov.l first,r2
    mov.l lines,r3
    mov.l step,r4
1:  mov.w r2,@r1
    add #2,r1
    add r4,r2
    dt r3
    bf 1b
    mov #0,r8
frame:
    ! the colour byte four times over
    mov r8,r3
    extu.b r3,r3
    mov r3,r0
    shll8 r0
    or r0,r3
    mov r3,r0
    shll16 r0
    or r0,r3
    mov.l pixels,r1
    mov.l longs,r2
2:  mov.l r3,@r1
    add #4,r1
    dt r2
    bf 2b
    ! a table in SDRAM, read through the cache when CE is set
    mov.l table,r4
    mov #64,r5
3:  mov.l @r4+,r0
    add r0,r6
    dt r5
    bf 3b
    add #1,r8
    ! show this frame, draw into the other one after the blank
    mov.w @(10,r9),r0
    xor #1,r0
    mov.w r0,@(10,r9)
4:  mov.b @(10,r9),r0
    cmp/pz r0
    bt 4b
    bra frame
    nop

    .align 2
sys: .long 0x20004000
fm: .long 0x8000
vdp: .long 0x20004100
fb: .long 0x24000000
first: .long 0x100
lines: .long 224
step: .long 160
pixels: .long 0x24000200
longs: .long 17920
table: .long 0x06001000
