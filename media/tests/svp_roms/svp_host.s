| The 68000 side of a self-made SVP cartridge. The DSP program (below, at
| byte 0x800 = DSP word address 0x400, its reset PC) computes 123 x 45 x 2,
| leaves it in DRAM word 0x10 through the PM4 address generator and hands it
| over in XST; then it waits for a number from the 68000 and answers its
| square. Work RAM results: 0xFF0000 the XST value, 0xFF0002 the DRAM word,
| 0xFF0004 the square of 100, 0xFF0006 0x600D when done.
        .include "rom_start.inc"
        rom_vectors
        rom_header "(C)TEST 2026.DEC", "SVP SELF TEST"
        .org    0x200
start:
        move.w  #0x2700, sr
wait1:  move.w  0xA15004, d0            | reading clears the DSP-wrote bit
        btst    #0, d0
        beq.s   wait1
        move.w  0xA15000, 0xFF0000
        move.w  0x300020, 0xFF0002
        move.w  #100, 0xA15000          | wakes the DSP parked on its status poll
wait2:  move.w  0xA15004, d0
        btst    #0, d0
        beq.s   wait2
        move.w  0xA15000, 0xFF0004
        move.w  #0x600D, 0xFF0006
done:   bra.s   done

| SSP1601 program, hand-encoded.
        .org 0x800
        .word   0x0810, 0x007B          | 400 ldi X, 123
        .word   0x0820, 0x002D          | 402 ldi Y, 45
        .word   0x0037                  | 404 ld A, P        (A = 11070)
        .word   0x08E0, 0x0010          | 405 ldi PMC, 0x0010 (address)
        .word   0x08E0, 0x0018          | 407 ldi PMC, 0x0018 (mode: DRAM, no step)
        .word   0x00C0                  | 409 ld PM4, -      (program PM4 write)
        .word   0x00CF                  | 40A ld PM4, AL     (DRAM word 0x10)
        .word   0x00BF                  | 40B ld XST, AL
        .word   0x0038                  | 40C poll: ld A, PM0 (status)
        .word   0xB802                  | 40D andi 2         (68000 wrote XST?)
        .word   0x4D50, 0x040C          | 40E bra Z, poll
        .word   0x003B                  | 410 ld A, XST
        .word   0x0013                  | 411 ld X, A
        .word   0x0023                  | 412 ld Y, A
        .word   0x0037                  | 413 ld A, P
        .word   0x9002                  | 414 shr
        .word   0x00BF                  | 415 ld XST, AL
        .word   0x4C00, 0x0416          | 416 bra 416
        .org 0x1000
