| The paired disc's main program (work RAM $FF0000; it only branches
| relative to itself, so it is linked at 0): the 32X adapter enabled and
| both SH-2s released over the boot ROM's 256-pixel picture with its blue
| backdrop. The SH-2 boot ROM stand-ins draw and sound the rest; "PAIR" in
| command words 0-1 says the main program got this far.
        .globl  _start
        .org    0
_start: move.w  #0x0003, 0xA15100       | ADEN and RES
        move.l  #0x50414952, 0xA12010   | "PAIR"
idle:   bra.s   idle
