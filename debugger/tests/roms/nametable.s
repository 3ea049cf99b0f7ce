| The debugger's name-table test: two entries of plane A's name table at
| $C000 written through the data port with the display off. Interrupts stay
| masked.
|
|   00021E  30BC 0123   move.w  #0x0123, (a0)     the entry at $C000
|   000222  7001        moveq   #1, d0
|   000224  7002        moveq   #2, d0
|   000226  7003        moveq   #3, d0
|   000228  30BC 0456   move.w  #0x0456, (a0)     the entry at $C002
|   00022C  60FE        bra.s   .
        .include "rom_start.inc"
        rom_vectors
        rom_header "(C)ZUDARODI 2026", "DEBUGGER NAMETABLE", 0x1FFFF
        .org    0x200
start:  lea     0xC00004, a1
        lea     0xC00000, a0
        move.w  #0x8104, (a1)           | mode 5, display off
        move.w  #0x8230, (a1)           | plane A at $C000
        move.w  #0x8F02, (a1)           | auto-increment 2
        move.l  #0x40000003, (a1)       | VRAM $C000
        move.w  #0x0123, (a0)
        moveq   #1, d0
        moveq   #2, d0
        moveq   #3, d0
        move.w  #0x0456, (a0)
        bra.s   .
        .org    0x1FFFF
        .byte   0
