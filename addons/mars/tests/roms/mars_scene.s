| A still picture for merging the 32X picture: on lines 16-23 a low-priority
| sprite at x 40-47 (palette 0 colour 2), a low-priority plane A tile at
| x 80-87 (colour 1), the backdrop (colour 0) everywhere else. The test
| patches `mode12` (0x8C81 H40) to 0x8C00 for H32. With MARS_CART set it is
| the 32X cartridge of mars_scene_cart.s.
        .include "rom_start.inc"
        rom_vectors
        .ifdef  MARS_CART
        .org    0x100
        .ascii  "SEGA 32X        "
        .endif
        .org    0x200
start:
        lea     0xC00004, a0
        lea     0xC00000, a1
        move.w  #0x8004, (a0)           | no H-int
        move.w  #0x8104, (a0)           | mode 5, display off while loading
        move.w  #0x8230, (a0)           | plane A at 0xC000
        move.w  #0x8407, (a0)           | plane B at 0xE000
        move.w  #0x857C, (a0)           | sprites at 0xF800
        move.w  #0x8700, (a0)           | backdrop: palette 0 colour 0
        move.w  #0x8B00, (a0)           | full-screen scroll
        move.w  mode12, (a0)
        move.w  #0x8D3F, (a0)           | H scroll at 0xFC00
        move.w  #0x8F02, (a0)           | auto-increment 2
        move.w  #0x9000, (a0)           | 32x32 planes
        | CRAM 0-2: blue backdrop, red tile, green sprite
        move.l  #0xC0000000, (a0)
        move.w  #0x0E00, (a1)
        move.w  #0x000E, (a1)
        move.w  #0x00E0, (a1)
        | VRAM: tile 1 all colour 1, tile 2 all colour 2
        move.l  #0x40200000, (a0)
        moveq   #7, d0
1:      move.l  #0x11111111, (a1)
        dbra    d0, 1b
        moveq   #7, d0
2:      move.l  #0x22222222, (a1)
        dbra    d0, 2b
        | Plane A cell (10, 2): tile 1, low priority
        move.l  #0x40940003, (a0)
        move.w  #0x0001, (a1)
        | Sprite 0 at (40, 16): 1x1, tile 2, low priority, last sprite
        move.l  #0x78000003, (a0)
        move.w  #144, (a1)
        move.w  #0x0000, (a1)
        move.w  #0x0002, (a1)
        move.w  #168, (a1)
        move.w  #0x8144, (a0)           | display on
        .ifdef  MARS_CART
        moveq   #0, d1
        move.b  delay, d1
        bra.s   3f
1:      move.w  (a0), d0                | VBlank over
        btst    #3, d0
        bne.s   1b
2:      move.w  (a0), d0                | the next one begins
        btst    #3, d0
        beq.s   2b
3:      dbra    d1, 1b
        move.w  #0x0003, 0xA15100       | ADEN and RES
        .endif
loop:   bra.s   loop

        .org    0x300
mode12: .word   0x8C81
        .ifdef  MARS_CART
delay:  .byte   0
        .endif
