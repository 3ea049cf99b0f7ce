! A self-made master boot ROM for the console tests: it writes "M_OK" to
! communication port 0, takes the frame buffer (FM), loads palette entries
! 1-8, draws eight vertical bars 40 pixels wide (colours 1-8) on 224 lines
! of packed pixels into the frame it owns, shows it and idles.

    .text
    .global _start
_start:
    .long main
    .long 0x06040000
    .long main
    .long 0x06040000

main:
    mov.l comm0,r1
    mov.l mok,r0
    mov.l r0,@r1
    mov.l sys,r1
    mov.l fm,r0
    mov.w r0,@r1
    ! palette entries 1-8
    mov.l pal,r1
    mova colours,r0
    mov r0,r2
    mov #8,r3
1:  mov.w @r2+,r0
    mov.w r0,@r1
    add #2,r1
    dt r3
    bf 1b
    ! line table word l = 0x100 + 160 l; line data from byte 0x200
    mov.l fb,r1
    mov.l fbdata,r5
    mov.l first,r6
    mov.l lines,r7
2:  mov r6,r0
    mov.w r0,@r1
    add #2,r1
    mov #1,r8
3:  mov r8,r0
    shll8 r0
    or r8,r0
    mov #20,r9
4:  mov.w r0,@r5
    add #2,r5
    dt r9
    bf 4b
    add #1,r8
    mov #9,r0
    cmp/eq r0,r8
    bf 3b
    mov.l step,r0
    add r0,r6
    dt r7
    bf 2b
    ! packed pixels, then show frame 1
    mov.l vdp,r1
    mov #1,r0
    mov.w r0,@r1
    mov.w r0,@(10,r1)
idle:
    bra idle
    nop

    .align 2
comm0: .long 0x20004020
mok: .long 0x4D5F4F4B
sys: .long 0x20004000
fm: .long 0x8000
pal: .long 0x20004202
fb: .long 0x24000000
fbdata: .long 0x24000200
first: .long 0x100
lines: .long 224
step: .long 160
vdp: .long 0x20004100
colours:
    .word 0x001F, 0x03E0, 0x7C00, 0x03FF, 0x7C1F, 0x7FE0, 0x7FFF, 0x0210
