| A loop of the accesses the sub CPU's direct form makes itself: PRG-RAM and
| backup RAM writes (word, byte, MOVEM), register reads without side
| effects (and one with, left to the transcript), status and comm-flag
| writes, a PCM read, and long writes that run from the comm flag into a
| command word (left to the transcript after the flag was written, so the
| flag must be taken back first); with the timer's level 3 interrupt on
| the side.
        .include "mcd_boot.inc"
        mcd_sub_start level3=tick
start:  lea     0x10000, a0
        lea     0xFE0000, a1
        move.l  #0x00010000, d2         | one more on the comm flag
        move.w  #0x0008, 0xFF8032       | mask: level 3
        move.w  #1, 0xFF8030            | timer: every 2 x 1,536 ticks
        move.w  #0x2000, sr
loop:   addq.w  #1, (a0)
        move.w  (a0), d0
        move.b  d0, 0xFF800F            | sub comm flag
        move.w  d0, 0xFF8022            | status word 1
        move.b  d0, 0xFF8025            | status word 2, low byte
        move.l  0xFF8020, 6(a0)         | status words 0 and 1 back
        move.w  0xFF8034, 10(a0)        | fader
        move.w  0xFF800C, d1            | stopwatch
        move.w  #0x0001, 0xFF8004       | controller register pointer 1
        move.w  0xFF8006, 34(a0)        | its register (moves the pointer on)
        move.b  d1, 1(a1)               | backup RAM byte
        move.w  d1, 2(a1)               | and word (its low byte)
        move.b  0xFE0001, 12(a0)
        move.w  0xFF2000, 14(a0)        | PCM wave RAM (the chip is off)
        movem.l d0-d1/a0-a1, 16(a0)
        move.l  d0, 0xFF800E            | comm flag, then command word 0
        add.l   d2, 0xFF800E            | the same after reading both back
        bra.s   loop
tick:   addq.w  #1, 4(a0)
        rte
