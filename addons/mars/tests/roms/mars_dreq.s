| A self-made 32X cartridge for the DREQ test: the 68000 enables the adapter
| and releases the SH-2s, waits for "DM" in communication port 0
| (dreq_master.s has set up DMA channel 0), then sets 68S with a length of
| 64 and writes 64 words $A000, $A103, $A206, ... to the FIFO, each when
| the FIFO is not full, and idles.
        .include "rom_start.inc"
        rom_vectors
        .org    0x100
        .ascii  "SEGA 32X        "
        .org    0x200
start:
        move.w  #0x2700, sr
        move.w  #0x0003, 0xA15100       | ADEN and RES
1:      cmp.w   #0x444D, 0xA15120
        bne.s   1b
        move.w  #64, 0xA15110           | DREQ length
        move.w  #0x0004, 0xA15106       | 68S
        move.w  #0xA000, d0
        moveq   #63, d1
2:      move.w  0xA15106, d2
        btst    #7, d2                  | FULL
        bne.s   2b
        move.w  d0, 0xA15112
        add.w   #0x0103, d0
        dbra    d1, 2b
loop:   bra.s   loop
