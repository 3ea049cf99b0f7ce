| Folds the port-1 pad of every frame into a RAM checksum, so that any input
| that differs on any frame shows. The V-int handler reads the pad with the
| six-button sequence and keeps:
|   0xFF0000  checksum (long): rol 5, xor with the three pad bytes, plus them
|   0xFF0004  frames seen (word)
|   0xFF0006  the three pad bytes of the last frame (TH high, TH low, X Y Z Mode)
|   0xFF000A  a word the backdrop colour is XORed with: 0 from power-on and
|             never written, so that a RAM cheat there shows in the picture
| The pad also sets the backdrop colour and the PSG tone, so the picture and
| the sound depend on it too.
        .include "rom_start.inc"
        rom_vectors 0, vint
        .org    0x200
start:
        lea     0xC00004, a0
        move.w  #0x8004, (a0)
        move.w  #0x8164, (a0)           | display, V-int, mode 5
        move.w  #0x8F02, (a0)           | auto-increment 2
        move.b  #0x40, 0xA10009         | port 1: TH is an output
        move.b  #0x40, 0xA10003
        lea     0xC00011, a1            | PSG: channel 0 loud, the rest silent
        move.b  #0x90, (a1)
        move.b  #0xBF, (a1)
        move.b  #0xDF, (a1)
        move.b  #0xFF, (a1)
        moveq   #0, d0
        move.l  d0, 0xFF0000
        move.l  d0, 0xFF0004
        move.l  d0, 0xFF0008
        move.w  #0x2000, sr
loop:   bra.s   loop

vint:   movem.l d0-d3/a0-a1, -(sp)
        | Read after every TH change: the pad counts the changes it answers.
        lea     0xA10003, a0
        move.b  (a0), d0                | TH high: C B R L D U
        move.b  #0x00, (a0)
        nop
        move.b  (a0), d1                | TH low: Start A
        move.b  #0x40, (a0)
        nop
        move.b  (a0), d2
        move.b  #0x00, (a0)
        nop
        move.b  (a0), d2                | second TH low
        move.b  #0x40, (a0)
        nop
        move.b  (a0), d2
        move.b  #0x00, (a0)
        nop
        move.b  (a0), d2                | third TH low
        move.b  #0x40, (a0)
        nop
        move.b  (a0), d2                | Mode X Y Z
        move.b  #0x00, (a0)
        nop
        move.b  (a0), d3
        move.b  #0x40, (a0)
        nop
        move.b  (a0), d3                | back to the first phase
        move.b  d0, 0xFF0006
        move.b  d1, 0xFF0007
        move.b  d2, 0xFF0008
        | d3 = TH-high byte << 16 | TH-low byte << 8 | extra byte
        moveq   #0, d3
        move.b  d0, d3
        swap    d3
        move.b  d1, d3
        lsl.w   #8, d3
        move.b  d2, d3
        move.l  0xFF0000, d1
        rol.l   #5, d1
        eor.l   d3, d1
        add.l   d3, d1
        move.l  d1, 0xFF0000
        addq.w  #1, 0xFF0004
        | Backdrop colour from the pad bits.
        move.w  d3, d1
        lsl.w   #4, d1
        or.b    d0, d1
        move.w  0xFF000A, d2
        eor.w   d2, d1
        andi.w  #0x0EEE, d1
        move.l  #0xC0000000, 0xC00004
        move.w  d1, 0xC00000
        | PSG channel 0 tone from the pad bits (never 0).
        move.b  d0, d1
        andi.w  #0x3F, d1
        lsl.w   #2, d1
        addi.w  #0x20, d1
        lea     0xC00011, a1
        move.b  d1, d2
        andi.b  #0x0F, d2
        ori.b   #0x80, d2
        move.b  d2, (a1)
        lsr.w   #4, d1
        move.b  d1, (a1)
        movem.l (sp)+, d0-d3/a0-a1
        rte
