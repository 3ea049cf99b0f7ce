! A self-made master boot ROM for the memory-map tests: it reads what the
! tests ask about through the cache-through area and stores each result as a
! word at $26001000 onwards, then writes $600D to communication port 0.

    .text
    .global _start
_start:
    .long main          ! power-on PC
    .long 0x06040000    ! power-on stack
    .long manual        ! manual-reset PC
    .long 0x06020000    ! manual-reset stack

main:
    mov.l out,r10
    ! The frame buffer reads 0 while the 68000 owns it ...
    mov.l fb0,r1
    mov.w @r1,r0
    mov.w r0,@r10
    add #2,r10
    ! ... and its first word once FM = 1 (byte write of $4000).
    mov.l sys,r2
    mov #-128,r0
    mov.b r0,@r2
    mov.w @r1,r0
    mov.w r0,@r10
    add #2,r10
    ! $1234, then $00FF through the overwrite image: $12FF.
    mov.l fb10,r4
    mov.l ow10,r5
    mov.w k1234,r3
    mov.w r3,@r4
    mov.w k00ff,r3
    mov.w r3,@r5
    mov.w @r4,r0
    mov.w r0,@r10
    add #2,r10
    ! $0000 through the overwrite image changes nothing.
    mov #0,r3
    mov.w r3,@r5
    mov.w @r4,r0
    mov.w r0,@r10
    add #2,r10
    ! A zero byte stores nothing in the frame buffer; $34 does.
    mov.b r3,@r4
    mov.w @r4,r0
    mov.w r0,@r10
    add #2,r10
    mov #0x34,r3
    mov.b r3,@r4
    mov.w @r4,r0
    mov.w r0,@r10
    add #2,r10
    ! The cartridge past its 512-byte image, then its first word.
    mov.l cartEnd,r6
    mov.w @r6,r0
    mov.w r0,@r10
    add #2,r10
    mov.l cart0,r6
    mov.w @r6,r0
    mov.w r0,@r10
    add #2,r10
    ! SDRAM repeats every 256 KiB.
    mov.l sd10,r7
    mov.w kabcd,r3
    mov.w r3,@r7
    mov.l sdMirror,r7
    mov.w @r7,r0
    mov.w r0,@r10
    add #2,r10
    ! Palette bytes read 0 and are not stored.
    mov.l pal,r8
    mov.w k7fff,r3
    mov.w r3,@r8
    mov.b @r8,r0
    mov.w r0,@r10
    add #2,r10
    mov #0x55,r3
    mov.b r3,@r8
    mov.w @r8,r0
    mov.w r0,@r10
    add #2,r10
    ! Done.
    mov.l comm0,r9
    mov.w kdone,r3
    mov.w r3,@r9
loop:
    bra loop
    nop
manual:
    bra manual
    nop

    .align 1
k1234:  .word 0x1234
k00ff:  .word 0x00FF
kabcd:  .word 0xABCD
k7fff:  .word 0x7FFF
kdone:  .word 0x600D
    .align 2
out:      .long 0x26001000
fb0:      .long 0x24000000
sys:      .long 0x20004000
fb10:     .long 0x24000010
ow10:     .long 0x24020010
cartEnd:  .long 0x22000200
cart0:    .long 0x22000000
sd10:     .long 0x26000010
sdMirror: .long 0x26040010
pal:      .long 0x20004200
comm0:    .long 0x20004020
