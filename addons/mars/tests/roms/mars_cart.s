| A self-made 32X cartridge: the 68000 turns its display on (H40, an empty
| picture over a black backdrop), enables the adapter, releases the SH-2s
| from reset and idles. The SH-2 boot ROM
| stand-ins (console_master.s, console_slave.s) do the rest.
        .include "rom_start.inc"
        rom_vectors
        .org    0x100
        .ascii  "SEGA 32X        "
        .org    0x200
start:
        move.w  #0x2700, sr
        lea     0xC00004, a0
        move.w  #0x8004, (a0)           | no H-int
        move.w  #0x8144, (a0)           | mode 5 (first: mode 4 ignores register 12), display on
        move.w  #0x8C81, (a0)           | H40
        move.w  #0x8700, (a0)           | backdrop: palette 0 colour 0
        move.w  #0x0003, 0xA15100       | ADEN and RES
loop:   bra.s   loop
