| The debugger's picture test: a plane A cell row and a 16 x 16 sprite at
| known places from known patterns and palettes, then a KDebug message.
| Interrupts stay masked; the program then counts in D0.
|
|   backdrop          palette 0 colour 2 ($0620)
|   plane A           cells (2..9, 3) = pattern 1 (colour 1, red $000E),
|                     palette 0: pixels x 16..79, y 24..31
|   sprite 0          at (152, 104), 2 x 2 cells, patterns 2-5, palette 2:
|                     patterns 2 and 4 colour 5 (green $00E0), 3 and 5
|                     colour 6 (yellow $00EE); its SAT entry at $F800
|   KDebug            "HELLO" through register 30
        .include "rom_start.inc"
        rom_vectors
        rom_header "(C)ZUDARODI 2026", "DEBUGGER SCENE", 0x1FFFF
        .org    0x200
start:  lea     0xC00004, a1
        lea     0xC00000, a0
        lea     regs, a2
        moveq   #12, d1
1:      move.w  (a2)+, (a1)
        dbra    d1, 1b
        | CRAM: palette 0 colours 0-2, palette 2 colours 5 and 6.
        move.l  #0xC0000000, (a1)
        move.w  #0x0000, (a0)
        move.w  #0x000E, (a0)
        move.w  #0x0620, (a0)
        move.l  #0xC04A0000, (a1)
        move.w  #0x00E0, (a0)
        move.w  #0x00EE, (a0)
        | Patterns 1-5 at $0020: 1 all colour 1, 2 and 4 colour 5, 3 and 5 colour 6.
        move.l  #0x40200000, (a1)
        lea     fills, a2
        moveq   #4, d2
2:      move.w  (a2)+, d0
        moveq   #15, d1
3:      move.w  d0, (a0)
        dbra    d1, 3b
        dbra    d2, 2b
        | Plane A cells (2..9, 3): $C000 + 2 * (3 * 64 + 2) = $C184.
        move.l  #0x41840003, (a1)
        moveq   #7, d1
4:      move.w  #0x0001, (a0)
        dbra    d1, 4b
        | Sprite 0 at $F800.
        move.l  #0x78000003, (a1)
        move.w  #0x00E8, (a0)           | y 104 + 128
        move.w  #0x0500, (a0)           | 2 x 2 cells, no link
        move.w  #0x4002, (a0)           | palette 2, pattern 2
        move.w  #0x0118, (a0)           | x 152 + 128
        | KDebug: "HELLO" and its end.
        lea     hello, a2
5:      move.w  (a2)+, d0
        beq.s   6f
        move.w  d0, (a1)
        bra.s   5b
6:      addq.l  #1, d0                  | busy, so every instruction is probed
        bra.s   6b
regs:   .word   0x8004, 0x8144, 0x8230, 0x8407, 0x857C, 0x8702, 0x8B00, 0x8C81, 0x8D3F, 0x8F02
        .word   0x9001, 0x9100, 0x9200
fills:  .word   0x1111, 0x5555, 0x6666, 0x5555, 0x6666
hello:  .word   0x9E48, 0x9E45, 0x9E4C, 0x9E4C, 0x9E4F, 0x9E00, 0
        .org    0x1FFFF
        .byte   0
