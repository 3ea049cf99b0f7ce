| A lower cartridge titled SONIC & KNUCKLES for lock-on tests. It copies the
| upper cartridge's byte at 0x280200 to 0xFF0000, switches the chip image in
| (0xA130F1 = 1) and copies its bytes at 0x300000 and 0x3FFFFF to 0xFF0001
| and 0xFF0002, stores 0x77 in the upper cartridge's SRAM at 0x200001 and
| reads it back to 0xFF0003, then sets the done flag at 0xFF0010.
        .include "rom_start.inc"
        rom_vectors
        rom_header "(C)ZDRO 2026.DEC", "SONIC & KNUCKLES", 0x3FF
        .org    0x200
start:
        move.w  #0x2700, sr
        move.b  0x280200, 0xFF0000
        move.b  #1, 0xA130F1
        move.b  0x300000, 0xFF0001
        move.b  0x3FFFFF, 0xFF0002
        move.b  #0x77, 0x200001
        move.b  0x200001, 0xFF0003
        move.b  #1, 0xFF0010
idle:   bra.s   idle
