! A self-made SH-2 program for the decoded-instruction tests: delayed
! branches of every kind with an instruction in the slot that only computes
! on registers, placed so that the slot's order against its branch shows in
! the results: a JMP whose slot moves the register it jumps through, a BSR
! and a JSR whose slots read PR, MOVA in a slot (taken from the target),
! BRAF and BSRF through a register their slot changes, RTS, and BT/S and
! BF/S taken and not taken. Each pass stores what it computed from 0x2000
! on, and the passes repeat forever.

    .set RESULTS, 0x2000

    .text
    .global _start
_start:
    .long main
    .long 0x8000

main:
    mov.l results_addr,r8
    mov #0,r9
pass:
    ! JMP goes where R1 was before its slot moved it.
    mov.l jmp_target_addr,r1
    jmp @r1
    add #64,r1
    bra main
    nop
    .align 2
jmp_target:
    mov.l r1,@r8

    ! The slot of a call reads the PR the call set.
    bsr leaf
    sts pr,r2
    mov.l r2,@(4,r8)
    mov.l leaf_addr,r4
    jsr @r4
    sts pr,r3
    mov.l r3,@(8,r8)

    ! MOVA in a slot counts from the branch's target.
    bra 1f
    mova pool,r0
    nop
1:  mov.l r0,@(12,r8)

    ! BRAF and BSRF add the register before their slot changes it.
    mov #6,r5
    braf r5
    add #2,r5
    nop
    nop
    add #1,r9
    mov.l r5,@(16,r8)
    mov #4,r5
    bsrf r5
    add #8,r5
    bra 2f
    nop
    nop
    nop
    rts
    add r5,r9
2:  mov.l r9,@(20,r8)

    ! BT/S and BF/S, taken and not: the slot runs once either way.
    mov #5,r6
    mov #0,r7
3:  add #1,r7
    dt r6
    bf/s 3b
    add r7,r9
    cmp/eq r7,r7
    bf/s 4f
    add #3,r9
    bt/s 4f
    shll r9
    nop
4:  mov.l r9,@(24,r8)
    bra pass
    add #1,r9

leaf:
    rts
    add #1,r9

    .align 2
pool:
    .long 0
results_addr:
    .long RESULTS
jmp_target_addr:
    .long jmp_target
leaf_addr:
    .long leaf
