! A self-made SH-2 program for the decoded-instruction tests: it rewrites
! instructions that it has run before and runs them again (an ADD inside a
! loop, and the ADD in the delay slot of a BSR), and stores what they
! computed, so that running a stale decoded word shows in the results. It
! ends in a counting loop whose ADD the test rewrites from outside.
! Results are stored from 0x2000 on.

    .set RESULTS, 0x2000

    .text
    .global _start
_start:
    .long main
    .long 0x8000

main:
    mov.l results_addr,r8

    ! ADD #i,R3 written before each of 16 runs: R3 = 0 + 1 + ... + 15.
    mov.l patch_loop_addr,r2
    mov #0,r3
    mov #0,r1
1:  mov #0x73,r6
    shll8 r6
    or r1,r6
    mov.w r6,@r2
patch_loop:
    add #0,r3
    add #1,r1
    mov r1,r0
    cmp/eq #16,r0
    bf 1b
    mov.l r3,@r8

    ! ADD #i,R4 in a BSR's delay slot, written before each of 8 calls:
    ! R4 = 0 + 1 + ... + 7.
    mov.l patch_slot_addr,r2
    mov #0,r4
    mov #0,r1
2:  mov #0x74,r6
    shll8 r6
    or r1,r6
    mov.w r6,@r2
    bsr leaf
patch_slot:
    add #0,r4
    add #1,r1
    mov r1,r0
    cmp/eq #8,r0
    bf 2b
    mov.l r4,@(4,r8)

    ! Counts in R5 for the rest of the run (ADD #1,R5 and DMULU.L until a
    ! test rewrites them).
    mov #0,r5
3:  add #1,r5
    mov.l r5,@(8,r8)
    dmulu.l r5,r5
    bra 3b
    nop

leaf:
    rts
    nop

    .align 2
results_addr:       .long RESULTS
patch_loop_addr:    .long patch_loop
patch_slot_addr:    .long patch_slot
