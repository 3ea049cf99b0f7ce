| Starts YM2612 timer A and polls the status until its flag rises.
| Work RAM: 0xFF0020 status before the timer runs, 0xFF0022 polls until the
| flag (word), 0xFF0024 status after the flag, 0xFF0026 status after the
| flag was reset, 0xFF0028 = 1 when done.
        .include "rom_start.inc"
        rom_vectors
        .org    0x200
start:
        lea     0xA04000, a0
        move.b  (a0), 0xFF0020
        move.b  #0x24, (a0)             | timer A high bits
        nop
        move.b  #0xF0, 1(a0)            | NA = 0x3C0: 64 samples
        nop
        move.b  #0x25, (a0)
        nop
        move.b  #0x00, 1(a0)
        nop
        move.b  #0x27, (a0)
        nop
        move.b  #0x05, 1(a0)            | load A, flag A enabled
        moveq   #0, d1
1:      addq.w  #1, d1
        btst    #0, (a0)
        beq.s   1b
        move.w  d1, 0xFF0022
        move.b  (a0), 0xFF0024
        move.b  #0x27, (a0)
        nop
        move.b  #0x15, 1(a0)            | reset flag A, keep running
        nop
        nop
        move.b  (a0), 0xFF0026
        move.b  #1, 0xFF0028
2:      bra.s   2b
