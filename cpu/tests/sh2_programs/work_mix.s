! A self-made SH-2 program for the equivalence tests: a bitwise CRC-32 over
! 64 bytes, the unsigned and signed division idioms, BSR/RTS with working
! delay slots, a DT/BF delay loop, TRAPA, and an interrupt that the test host
! raises on the tenth CRC store (mid-loop). It ends in a BRA-to-itself loop.
! Results are stored from 0x2000 on.

    .set RESULTS, 0x2000
    .set CRC_OUT, 0x2100      ! the host counts stores here
    .set IRQ_ACK, 0x2104      ! a store here withdraws the interrupt

    .text
    .global _start
_start:
    .long main
    .long 0x8000

main:
    mov.l vectors_addr,r0
    ldc r0,vbr
    mov #0,r0
    ldc r0,sr                 ! I = 0: the interrupt may come
    mov.l results_addr,r8

    ! CRC-32 of the 64 data bytes, length passed in the BSR's slot.
    mov.l data_addr,r4
    bsr crc32
    mov #64,r5
    mov.l r0,@r8

    ! Unsigned 64/32: 0x00000012:0x34567890 / 0x00ABCDEF.
    mov.l div_hi,r1
    mov.l div_lo,r2
    mov.l div_divisor,r0
    div0u
    .rept 32
    rotcl r2
    div1 r0,r1
    .endr
    rotcl r2
    mov.l r2,@(4,r8)

    ! Signed 32/32: -1000000 / 37.
    mov.l sdiv_dividend,r2
    mov #37,r0
    mov r2,r3
    rotcl r3
    subc r1,r1
    xor r3,r3
    subc r3,r2
    div0s r0,r1
    .rept 32
    rotcl r2
    div1 r0,r1
    .endr
    rotcl r2
    addc r3,r2
    mov.l r2,@(8,r8)

    ! A delay loop of 500 rounds.
    mov.w loop_count,r1
1:  dt r1
    bf 1b
    mov.l r1,@(12,r8)

    ! Two traps; the handler counts them.
    trapa #0x20
    trapa #0x20

    ! MAC.W over four pairs, products summed.
    clrmac
    mova mac_data,r0
    mov r0,r1
    add #8,r1
    mac.w @r0+,@r1+
    mac.w @r0+,@r1+
    mac.w @r0+,@r1+
    mac.w @r0+,@r1+
    sts macl,r0
    mov.l r0,@(16,r8)

    ! Done: idle.
2:  bra 2b
    nop

! r4 = data, r5 = length -> r0 = CRC-32 (reflected, polynomial 0xEDB88320)
crc32:
    mov #-1,r0
    mov.l poly,r6
    mov.l crc_out_addr,r3
3:  mov.b @r4+,r1
    extu.b r1,r1
    xor r1,r0
    mov #8,r2
4:  shlr r0
    bf 5f
    xor r6,r0
5:  dt r2
    bf 4b
    mov.l r0,@r3
    dt r5
    bf 3b
    rts
    not r0,r0

trap_handler:
    mov.l @(20,r8),r0
    add #1,r0
    rte
    mov.l r0,@(20,r8)

irq_handler:
    mov.l r0,@-r15
    mov.l irq_ack_addr,r0
    mov.l r0,@r0              ! withdraw the request
    mov.l @(24,r8),r0
    add #1,r0
    mov.l r0,@(24,r8)
    mov.l @r15+,r0
    rte
    nop

bad:
    bra bad
    nop

loop_count:
    .word 500

    .align 2
vectors_addr:   .long vectors
results_addr:   .long RESULTS
data_addr:      .long data
crc_out_addr:   .long CRC_OUT
irq_ack_addr:   .long IRQ_ACK
poly:           .long 0xEDB88320
div_hi:         .long 0x00000012
div_lo:         .long 0x34567890
div_divisor:    .long 0x00ABCDEF
sdiv_dividend:  .long -1000000
    .align 2
mac_data:       .word 3, -7, 1000, -32768, 11, 13, -17, 32767

data:
    .byte 0x31,0x32,0x33,0x34,0x35,0x36,0x37,0x38,0x39
    .rept 55
    .byte 0xA5
    .endr

    .align 2
vectors:
    .rept 0x20
    .long bad
    .endr
    .long trap_handler        ! 0x20
    .rept 0x50 - 0x21
    .long bad
    .endr
    .long irq_handler         ! 0x50
