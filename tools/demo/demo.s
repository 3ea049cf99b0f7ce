| ZudaroDI demo: a small Mega Drive program of our own, and a first example
| for homebrew developers. It shows:
|   - the title "ZUDARODI" in 16x16 letters built at start-up from an 8x8
|     font, and help lines in the same font at 8x8;
|   - plane B: a checkerboard waving by per-line horizontal scroll;
|   - plane A: the title over a brick ground whose lines scroll at rising
|     speeds (parallax), again by per-line scroll;
|   - four balls circling the title, and a fifth one moved with the D-pad;
|     A, B and C give it palette 1, 2 or 3; Start pauses the scrolling;
|   - a looping tune: melody and bass on two YM2612 channels, a PSG line.
| Everything moves by one clock of 1/300 s, advanced by 5 per frame at
| 60 Hz (NTSC) and 6 at 50 Hz (PAL), so both run at the same speed.
|
| Assembled with m68k-linux-gnu-as (register names without %), linked at 0.

        .equ    VDP_DATA,   0xC00000
        .equ    VDP_CTRL,   0xC00004
        .equ    PSG,        0xC00011
        .equ    YM_ADDR1,   0xA04000
        .equ    YM_DATA1,   0xA04001
        .equ    VERSION,    0xA10001
        .equ    PAD1_DATA,  0xA10003
        .equ    PAD1_CTRL,  0xA10009
        .equ    Z80_BUSREQ, 0xA11100
        .equ    Z80_RESET,  0xA11200
        .equ    TMSS,       0xA14000

| VRAM layout: patterns from 0, plane A 0xC000, plane B 0xE000 (64x32
| cells each), sprites 0xF000, horizontal scroll 0xFC00.
        .equ    TILE_STRIPE_A, 1
        .equ    TILE_STRIPE_B, 2
        .equ    TILE_GRASS,    3
        .equ    TILE_BRICK,    4
        .equ    TILE_BALL,     8        | 2x2 sprite tiles, column by column
        .equ    TILE_PLAYER,   12
        .equ    TILE_SMALL,    32       | + glyph number: 8x8 letters
        .equ    TILE_BIG,      64       | + 4 x glyph number: 16x16 letters
        .equ    GLYPHS,        22

        .equ    GROUND_LINE,   184      | plane A rows 23-27 are the ground
        .equ    VDP_REGISTER_COUNT, 14
        .equ    PLAIN_TILE_LONGS, 32

| Work RAM variables.
        .equ    RAM,        0xFF0000
        .equ    vblanks,    RAM+0x00    | word: counted by the V-interrupt
        .equ    step,       RAM+0x02    | word: clock units per frame (5 or 6)
        .equ    scrollT,    RAM+0x04    | word: scroll clock (stops on pause)
        .equ    freeT,      RAM+0x06    | word: clock that never stops
        .equ    paused,     RAM+0x08    | byte
        .equ    padNow,     RAM+0x09    | byte: SACBRLDU, 1 = held
        .equ    padBefore,  RAM+0x0A    | byte
        .equ    playerPal,  RAM+0x0B    | byte: 1-3
        .equ    playerX,    RAM+0x0C    | word: in fifths of a pixel
        .equ    playerY,    RAM+0x0E
        .equ    musicT,     RAM+0x10    | word: clock units into the row
        .equ    musicRow,   RAM+0x12    | word
        .equ    psgVolume,  RAM+0x14    | word: 0 loudest, 15 silent
        .equ    dmaCommand, RAM+0x16    | word: the DMA's second control word
        .equ    sprites,    RAM+0x20    | 5 sprites x 8 bytes
        .equ    hscroll,    RAM+0x100   | 224 lines x (plane A, plane B)

        .equ    ROW_UNITS,  40          | a tune row lasts 40/300 s
        .equ    PSG_LOUD,   6

        .globl  _start
        .org    0
_start:
        .long   0x00FFFE00              | stack
        .long   start                   | reset
        .rept   28
        .long   ignore                  | bus errors .. level 5
        .endr
        .long   vblank                  | level 6: V-interrupt (0x78)
        .rept   33
        .long   ignore
        .endr

        .org    0x100
        .ascii  "SEGA MEGA DRIVE "
        .ascii  "(C)ZDRD 2026.DEC"
        .ascii  "ZUDARODI DEMO                                   "
        .ascii  "ZUDARODI DEMO                                   "
        .ascii  "GM 00000001-00"
        .word   HEADER_CHECKSUM         | the sum of the words from 0x200, set at link time
        .ascii  "J               "
        .long   0, rom_end-1            | ROM
        .long   0xFF0000, 0xFFFFFF      | RAM
        .ascii  "            "          | no battery RAM
        .ascii  "            "
        .ascii  "                                        "
        .ascii  "JUE             "

        .org    0x200
start:
        move.w  #0x2700, sr
        move.b  VERSION, d0             | consoles with TMSS want "SEGA" first
        andi.b  #0x0F, d0
        beq.s   1f
        move.l  #0x53454741, TMSS
1:
        lea     RAM, a0                 | clear the variables
        move.w  #(0x500/4)-1, d0
2:      clr.l   (a0)+
        dbra    d0, 2b

        moveq   #5, d0                  | 60 Hz: 5/300 s a frame
        btst    #6, VERSION
        beq.s   3f
        moveq   #6, d0                  | 50 Hz: 6/300 s a frame
3:      move.w  d0, step
        move.b  #3, playerPal
        move.w  #152*5, playerX
        move.w  #168*5, playerY
        move.w  #15, psgVolume

        bsr     init_vdp
        bsr     load_patterns
        bsr     draw_planes
        bsr     init_sound
        move.b  #0x40, PAD1_CTRL        | TH is an output on port 1

        move.w  #0x8174, VDP_CTRL       | display on, V-interrupt, DMA
        move.w  #0x2500, sr             | take level 6 and above

main_loop:
        move.w  vblanks, d0
1:      cmp.w   vblanks, d0             | wait for the next V-interrupt
        beq.s   1b

        bsr     upload_frame            | inside the blanking: scroll, sprites
        bsr     read_pad
        bsr     update_clocks
        bsr     move_player
        bsr     place_sprites
        bsr     compute_scroll
        bsr     play_music
        bra.s   main_loop

vblank:
        addq.w  #1, vblanks
ignore:
        rte

| ---- VDP set-up ---------------------------------------------------------

init_vdp:
        move.w  VDP_CTRL, d0            | drop any half-written command
        lea     vdp_registers(pc), a0
        lea     VDP_CTRL, a1
        moveq   #VDP_REGISTER_COUNT-1, d0
1:      move.w  (a0)+, (a1)
        dbra    d0, 1b

        move.l  #0x40000000, (a1)       | clear all 64 KiB of VRAM
        lea     VDP_DATA, a2
        moveq   #0, d1
        move.w  #0x4000-1, d0
2:      move.l  d1, (a2)
        dbra    d0, 2b

        move.l  #0x40000010, (a1)       | clear the vertical scroll
        moveq   #19, d0
3:      move.l  d1, (a2)
        dbra    d0, 3b

        move.l  #0xC0000000, (a1)       | the four palettes
        lea     palettes(pc), a0
        moveq   #63, d0
4:      move.w  (a0)+, (a2)
        dbra    d0, 4b
        rts

vdp_registers:
        .word   0x8004                  | no H-interrupt
        .word   0x8134                  | display off while we set up
        .word   0x8230                  | plane A at 0xC000
        .word   0x832C                  | window at 0xB000 (unused)
        .word   0x8407                  | plane B at 0xE000
        .word   0x8578                  | sprites at 0xF000
        .word   0x8700                  | backdrop: palette 0, colour 0
        .word   0x8B03                  | whole-screen vertical, per-line horizontal scroll
        .word   0x8C81                  | 40 cells wide
        .word   0x8D3F                  | horizontal scroll table at 0xFC00
        .word   0x8F02                  | auto-increment 2
        .word   0x9001                  | planes 64x32 cells
        .word   0x9100                  | no window
        .word   0x9200

| Colours are 0000 BBB0 GGG0 RRR0.
palettes:
        | 0: backdrop, the title's yellow-to-red rows, white text
        .word   0x0400, 0x00EE, 0x00CE, 0x00AE, 0x008E, 0x006E, 0x004E, 0x002E
        .word   0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0EEE
        | 1: the checkerboard's two bands; the player's blue
        .word   0x0000, 0x0400, 0x0600, 0x0800, 0x0A00, 0x0402, 0x0604, 0x0806
        .word   0x0A08, 0x0600, 0x0C40, 0x0EA8, 0x0000, 0x0000, 0x0000, 0x0000
        | 2: grass and bricks; the player's green
        .word   0x0000, 0x0060, 0x00A0, 0x0046, 0x0024, 0x0000, 0x0000, 0x0000
        .word   0x0000, 0x0040, 0x04C0, 0x0AEA, 0x0000, 0x0000, 0x0000, 0x0000
        | 3: the circling balls; the player's magenta
        .word   0x0000, 0x0028, 0x006E, 0x08CE, 0x0000, 0x0000, 0x0000, 0x0000
        .word   0x0000, 0x0404, 0x0C0C, 0x0E8E, 0x0000, 0x0000, 0x0000, 0x0000

| ---- Patterns -------------------------------------------------------------

| Sets VRAM write address d0 (0-0xFFFF); keeps every register.
set_vram_write:
        movem.l d0-d1, -(sp)
        move.l  d0, d1
        andi.l  #0x3FFF, d1
        swap    d1
        ori.l   #0x40000000, d1
        lsr.w   #8, d0                  | address bits 14-15 go last
        lsr.w   #6, d0
        or.w    d0, d1
        move.l  d1, VDP_CTRL
        movem.l (sp)+, d0-d1
        rts

load_patterns:
        lea     VDP_DATA, a2
        move.l  #TILE_STRIPE_A*32, d0
        bsr     set_vram_write
        lea     plain_tiles(pc), a0     | stripes, grass, bricks
        moveq   #PLAIN_TILE_LONGS-1, d0
1:      move.l  (a0)+, (a2)
        dbra    d0, 1b

        move.l  #TILE_BALL*32, d0       | the ball, then the player: the same
        bsr     set_vram_write          | shape with colours 9-11 for 1-3
        lea     ball_tiles(pc), a0
        moveq   #31, d0
2:      move.l  (a0)+, (a2)
        dbra    d0, 2b
        lea     ball_tiles(pc), a0
        moveq   #31, d0
3:      move.l  (a0)+, d1
        moveq   #7, d2
4:      rol.l   #4, d1                  | each pixel of the row in turn
        move.b  d1, d3
        andi.b  #0x0F, d3
        beq.s   5f
        ori.b   #0x08, d1
5:      dbra    d2, 4b
        move.l  d1, (a2)
        dbra    d0, 3b

        | 8x8 letters: one font bit becomes one pixel of colour 15.
        move.l  #(TILE_SMALL+1)*32, d0
        bsr     set_vram_write
        lea     font(pc), a0
        lea     nibble_to_pixels(pc), a1
        move.w  #GLYPHS*8-1, d0
6:      moveq   #0, d1
        move.b  (a0)+, d1
        move.w  d1, d2
        lsr.w   #4, d2
        add.w   d2, d2
        move.w  (a1,d2.w), d3           | left four pixels
        swap    d3
        andi.w  #0x0F, d1
        add.w   d1, d1
        move.w  (a1,d1.w), d3           | right four pixels
        move.l  d3, (a2)
        dbra    d0, 6b

        | 16x16 letters: each font bit becomes 2x2 pixels; row r of the
        | font gets colour r + 1, the title's gradient. Four tiles a
        | letter: top-left, top-right, bottom-left, bottom-right.
        move.l  #(TILE_BIG+4)*32, d0
        bsr     set_vram_write
        lea     font(pc), a0
        lea     nibble_to_doubled(pc), a1
        moveq   #GLYPHS-1, d7
7:      moveq   #0, d6                  | tile 0-3 of this letter
8:      move.w  d6, d5
        andi.w  #2, d5                  | bottom tiles start at font row 4
        add.w   d5, d5
        moveq   #3, d4
9:      moveq   #0, d1
        move.b  (a0,d5.w), d1
        btst    #0, d6
        bne.s   10f
        lsr.w   #4, d1                  | left tiles take the high nibble
10:     andi.w  #0x0F, d1
        lsl.w   #2, d1
        move.l  (a1,d1.w), d2
        move.w  d5, d1
        addq.w  #1, d1
        mulu.w  #0x1111, d1             | colour r + 1 in every pixel
        move.l  d1, d3
        swap    d3
        move.w  d1, d3
        and.l   d3, d2
        move.l  d2, (a2)                | each font row twice
        move.l  d2, (a2)
        addq.w  #1, d5
        dbra    d4, 9b
        addq.w  #1, d6
        cmpi.w  #4, d6
        bne.s   8b
        addq.l  #8, a0
        dbra    d7, 7b
        rts

| ---- Planes ----------------------------------------------------------------

| Writes the zero-terminated text at a0 to plane A, cell (d0 column, d1 row).
draw_text:
        lsl.w   #7, d1                  | 128 bytes a row of 64 cells
        add.w   d0, d0
        add.w   d1, d0
        addi.w  #0xC000, d0
        bsr     set_vram_write
1:      moveq   #0, d0
        move.b  (a0)+, d0
        beq.s   3f
        moveq   #0, d1                  | space
        cmpi.b  #'A', d0
        blo.s   2f
        lea     glyph_of_letter(pc), a1
        move.b  -'A'(a1,d0.w), d1
        beq.s   2f
        addi.w  #TILE_SMALL, d1
        ori.w   #0x8000, d1             | in front of the sprites
2:      move.w  d1, VDP_DATA
        bra.s   1b
3:      rts

draw_planes:
        move.l  #0xE000, d0             | plane B: checkerboard of the stripes
        bsr     set_vram_write
        moveq   #0, d1                  | row
1:      moveq   #0, d2                  | column
2:      move.w  d1, d3
        add.w   d2, d3
        andi.w  #1, d3
        addi.w  #0x2000+TILE_STRIPE_A, d3
        move.w  d3, VDP_DATA
        addq.w  #1, d2
        cmpi.w  #64, d2
        bne.s   2b
        addq.w  #1, d1
        cmpi.w  #32, d1
        bne.s   1b

        move.l  #0xC000+23*128, d0      | plane A rows 23-27: the ground
        bsr     set_vram_write
        moveq   #63, d0
3:      move.w  #0x4000+TILE_GRASS, VDP_DATA
        dbra    d0, 3b
        move.w  #4*64-1, d0
4:      move.w  #0x4000+TILE_BRICK, VDP_DATA
        dbra    d0, 4b

        lea     title(pc), a3           | the title, cells 12-27 of rows 5-6
        moveq   #0, d7                  | letter
5:      moveq   #0, d0
        move.b  (a3,d7.w), d0
        lea     glyph_of_letter(pc), a1
        moveq   #0, d4
        move.b  -'A'(a1,d0.w), d4
        lsl.w   #2, d4
        addi.w  #0x8000+TILE_BIG, d4    | top-left tile of the letter
        move.w  d7, d0
        lsl.w   #2, d0                  | two cells of two bytes a letter
        addi.w  #0xC000+5*128+12*2, d0
        bsr     set_vram_write
        move.w  d4, VDP_DATA
        addq.w  #1, d4
        move.w  d4, VDP_DATA
        addi.w  #128, d0                | the row below
        bsr     set_vram_write
        addq.w  #1, d4
        move.w  d4, VDP_DATA
        addq.w  #1, d4
        move.w  d4, VDP_DATA
        addq.w  #1, d7
        cmpi.w  #8, d7
        bne.s   5b

        lea     subtitle(pc), a0
        moveq   #12, d0
        moveq   #8, d1
        bsr     draw_text
        | A blank row between lines, and none on rows 13-16 (plane B alone
        | there, which the demo's check watches scroll).
        lea     help_menu(pc), a0
        moveq   #11, d0
        moveq   #10, d1
        bsr     draw_text
        lea     help_keys(pc), a0
        moveq   #8, d0
        moveq   #12, d1
        bsr     draw_text
        lea     help1(pc), a0
        moveq   #9, d0
        moveq   #18, d1
        bsr     draw_text
        lea     help2(pc), a0
        moveq   #10, d0
        moveq   #20, d1
        bsr     draw_text
        rts

title:    .ascii "ZUDARODI"
subtitle: .asciz "MEGA DRIVE DEMO"
help1:    .asciz "DPAD MOVE   ABC COLOUR"
help2:    .asciz "START PAUSES SCROLL"
help_menu: .asciz "ESC OPENS THE MENU"
help_keys: .asciz "KEYBOARD Z X C ARE A B C"
        .even

| ---- Each frame -----------------------------------------------------------

| In the blanking: the scroll table by DMA from work RAM, then the sprites.
upload_frame:
        lea     VDP_CTRL, a1
        move.w  #0x93C0, (a1)           | 448 words
        move.w  #0x9401, (a1)
        move.w  #0x9500+((hscroll>>1)&0xFF), (a1)
        move.w  #0x9600+((hscroll>>9)&0xFF), (a1)
        move.w  #0x9700+((hscroll>>17)&0x7F), (a1)
        move.w  #0x7C00, (a1)           | VRAM 0xFC00 with DMA
        move.w  #0x0083, dmaCommand     | the word that starts it comes from RAM
        move.w  dmaCommand, (a1)

        move.l  #0x70000003, (a1)       | sprites at 0xF000
        lea     sprites, a0
        moveq   #5*2-1, d0
1:      move.l  (a0)+, VDP_DATA
        dbra    d0, 1b
        rts

| Port 1, three-button pad: TH high gives CBRLDU, TH low gives SA.
read_pad:
        move.b  padNow, padBefore
        move.b  #0x40, PAD1_DATA
        nop
        nop
        move.b  PAD1_DATA, d0
        move.b  #0x00, PAD1_DATA
        nop
        nop
        move.b  PAD1_DATA, d1
        not.b   d0
        not.b   d1
        andi.b  #0x3F, d0
        andi.b  #0x30, d1
        lsl.b   #2, d1
        or.b    d1, d0
        move.b  d0, padNow
        rts

update_clocks:
        move.w  step, d0
        add.w   d0, freeT
        move.b  padNow, d1              | Start pressed (not held): pause
        move.b  padBefore, d2
        not.b   d2
        and.b   d2, d1
        btst    #7, d1
        beq.s   1f
        eori.b  #1, paused
1:      tst.b   paused
        bne.s   2f
        add.w   d0, scrollT
2:      rts

move_player:
        move.w  step, d2
        add.w   d2, d2                  | two pixels a frame at 60 Hz
        move.b  padNow, d1
        move.w  playerX, d0
        btst    #2, d1                  | left
        beq.s   1f
        sub.w   d2, d0
1:      btst    #3, d1                  | right
        beq.s   2f
        add.w   d2, d0
2:      move.w  #304*5, d3
        bsr     clamp
        move.w  d0, playerX
        move.w  playerY, d0
        btst    #0, d1                  | up
        beq.s   3f
        sub.w   d2, d0
3:      btst    #1, d1                  | down
        beq.s   4f
        add.w   d2, d0
4:      move.w  #208*5, d3
        bsr     clamp
        move.w  d0, playerY
        btst    #6, d1                  | A, B, C: palettes 1, 2, 3
        beq.s   5f
        move.b  #1, playerPal
5:      btst    #4, d1
        beq.s   6f
        move.b  #2, playerPal
6:      btst    #5, d1
        beq.s   7f
        move.b  #3, playerPal
7:      rts

| d0 into 0..d3 (signed words).
clamp:
        tst.w   d0
        bpl.s   1f
        moveq   #0, d0
1:      cmp.w   d3, d0
        ble.s   2f
        move.w  d3, d0
2:      rts

| Sprite 0 is the player, 1-4 the balls circling the title.
place_sprites:
        lea     sprites, a0
        moveq   #0, d0
        move.w  playerY, d0
        divu.w  #5, d0
        addi.w  #128, d0
        move.w  d0, (a0)+
        move.w  #0x0501, (a0)+          | 2x2 cells, next sprite 1
        moveq   #0, d0
        move.b  playerPal, d0
        ror.w   #3, d0                  | palette into bits 13-14
        addi.w  #TILE_PLAYER, d0
        move.w  d0, (a0)+
        moveq   #0, d0
        move.w  playerX, d0
        divu.w  #5, d0
        addi.w  #128, d0
        move.w  d0, (a0)+

        lea     sine(pc), a1
        moveq   #0, d7                  | ball
1:      move.w  freeT, d6
        lsr.w   #3, d6
        move.w  d7, d0
        lsl.w   #4, d0                  | a quarter turn apart
        add.w   d0, d6
        move.w  d6, d0                  | y = 56 + cos / 4
        addi.w  #16, d0
        andi.w  #63, d0
        move.b  (a1,d0.w), d0
        ext.w   d0
        asr.w   #2, d0
        addi.w  #128+56, d0
        move.w  d0, (a0)+
        move.w  d7, d0                  | 2x2 cells, linked to the next
        addq.w  #2, d0
        cmpi.w  #5, d0
        bne.s   2f
        moveq   #0, d0                  | the last ends the list
2:      ori.w   #0x0500, d0
        move.w  d0, (a0)+
        move.w  #0x6000+TILE_BALL, (a0)+
        andi.w  #63, d6                 | x = 152 + sin x 3/4
        move.b  (a1,d6.w), d0
        ext.w   d0
        muls.w  #3, d0
        asr.w   #2, d0
        addi.w  #128+152, d0
        move.w  d0, (a0)+
        addq.w  #1, d7
        cmpi.w  #4, d7
        bne.s   1b
        rts

| Plane A: the title rows stand still, the ground rows drift left faster
| the lower they are. Plane B: a sine wave over the lines plus a drift.
compute_scroll:
        lea     hscroll, a0
        lea     sine(pc), a1
        move.w  scrollT, d5
        moveq   #0, d7                  | line
1:      moveq   #0, d0
        cmpi.w  #GROUND_LINE, d7
        blo.s   2f
        move.w  d7, d1
        subi.w  #GROUND_LINE-8, d1
        move.w  d5, d0
        mulu.w  d1, d0
        lsr.l   #6, d0
        neg.w   d0
2:      move.w  d0, (a0)+
        move.w  d5, d0                  | plane B
        lsr.w   #2, d0
        move.w  d7, d1
        add.w   d1, d1
        add.w   d1, d0
        andi.w  #63, d0
        move.b  (a1,d0.w), d0
        ext.w   d0
        asr.w   #3, d0
        move.w  d5, d1
        lsr.w   #3, d1
        add.w   d1, d0
        move.w  d0, (a0)+
        addq.w  #1, d7
        cmpi.w  #224, d7
        bne.s   1b
        rts

| ---- Sound ----------------------------------------------------------------

| YM2612 part 1: register d0, value d1, after the busy flag clears.
ym_write:
1:      btst    #7, YM_ADDR1
        bne.s   1b
        move.b  d0, YM_ADDR1
        nop
        move.b  d1, YM_DATA1
        rts

init_sound:
        move.w  #0x100, Z80_BUSREQ      | the 68000 keeps the Z80's bus
        move.w  #0x100, Z80_RESET       | and lets the YM2612 out of reset
1:      btst    #0, Z80_BUSREQ
        bne.s   1b
        lea     ym_setup(pc), a0
2:      move.b  (a0)+, d0
        beq.s   3f
        move.b  (a0)+, d1
        bsr     ym_write
        bra.s   2b
3:      lea     PSG, a0                 | all four PSG channels silent
        move.b  #0x9F, (a0)
        move.b  #0xBF, (a0)
        move.b  #0xDF, (a0)
        move.b  #0xFF, (a0)
        rts

| Register, value pairs, ending with 0. Channel 1 (melody): algorithm 7
| with only operator 1 sounding, a plain sine. Channel 2 (bass):
| algorithm 4, operator 1 modulating 2. Operator registers go S1, S3,
| S2, S4 at +0, +4, +8, +12.
ym_setup:
        .byte   0x22, 0x00              | no LFO
        .byte   0x27, 0x00              | channel 3 normal
        .byte   0x28, 0x00, 0x28, 0x01, 0x28, 0x02
        .byte   0x2B, 0x00              | no DAC
        | channel 1
        .byte   0xB0, 0x07, 0xB4, 0xC0
        .byte   0x30, 0x01, 0x34, 0x01, 0x38, 0x01, 0x3C, 0x01
        .byte   0x40, 0x12, 0x44, 0x7F, 0x48, 0x7F, 0x4C, 0x7F
        .byte   0x50, 0x1F, 0x54, 0x1F, 0x58, 0x1F, 0x5C, 0x1F
        .byte   0x60, 0x04, 0x64, 0x00, 0x68, 0x00, 0x6C, 0x00
        .byte   0x70, 0x02, 0x74, 0x00, 0x78, 0x00, 0x7C, 0x00
        .byte   0x80, 0x16, 0x84, 0x0F, 0x88, 0x0F, 0x8C, 0x0F
        .byte   0x90, 0x00, 0x94, 0x00, 0x98, 0x00, 0x9C, 0x00
        | channel 2
        .byte   0xB1, 0x24, 0xB5, 0xC0
        .byte   0x31, 0x01, 0x35, 0x01, 0x39, 0x01, 0x3D, 0x01
        .byte   0x41, 0x22, 0x45, 0x7F, 0x49, 0x14, 0x4D, 0x7F
        .byte   0x51, 0x1F, 0x55, 0x1F, 0x59, 0x1F, 0x5D, 0x1F
        .byte   0x61, 0x08, 0x65, 0x00, 0x69, 0x05, 0x6D, 0x00
        .byte   0x71, 0x00, 0x75, 0x00, 0x79, 0x02, 0x7D, 0x00
        .byte   0x81, 0x27, 0x85, 0x0F, 0x89, 0x27, 0x8D, 0x0F
        .byte   0x91, 0x00, 0x95, 0x00, 0x99, 0x00, 0x9D, 0x00
        .byte   0
        .even

| Notes are octave x 12 + semitone (C = 0); 0 keeps what sounds, 0xFF
| stops it.
        .equ    C2, 2*12+0
        .equ    F2, 2*12+5
        .equ    G2, 2*12+7
        .equ    C3, 3*12+0
        .equ    B4, 4*12+11
        .equ    C5, 5*12+0
        .equ    D5, 5*12+2
        .equ    E5, 5*12+4
        .equ    F5, 5*12+5
        .equ    G5, 5*12+7
        .equ    A5, 5*12+9
        .equ    B5, 5*12+11
        .equ    D6, 6*12+2
        .equ    E6, 6*12+4
        .equ    F6, 6*12+5
        .equ    G6, 6*12+7
        .equ    A6, 6*12+9
        .equ    OFF, 0xFF

| 32 rows of melody, bass, PSG. The first note sounds alone for four rows
| the first time through; the bass of the last row carries into the next.
tune:
        .byte   C5, 0, OFF,   0, 0, 0,     0, 0, 0,     0, 0, 0
        .byte   E5, C3, E6,   0, 0, 0,     G5, 0, G6,   0, 0, 0
        .byte   A5, F2, F6,   0, 0, 0,     G5, 0, A6,   0, 0, 0
        .byte   E5, C3, E6,   0, 0, 0,     C5, 0, G6,   0, 0, 0
        .byte   D5, G2, D6,   0, 0, 0,     F5, 0, F6,   0, 0, 0
        .byte   E5, C3, E6,   0, 0, 0,     D5, 0, G6,   0, 0, 0
        .byte   B4, G2, D6,   0, 0, 0,     D5, 0, B5,   0, 0, 0
        .byte   C5, C2, E6,   0, 0, 0,     OFF, 0, OFF, 0, 0, 0
        .even

play_music:
        move.w  step, d0                | PSG notes fade a step a frame
        move.w  psgVolume, d1
        cmpi.w  #15, d1
        beq.s   1f
        addq.w  #1, d1
        move.w  d1, psgVolume
        ori.b   #0x90, d1
        move.b  d1, PSG
1:      add.w   d0, musicT
        cmpi.w  #ROW_UNITS, musicT
        blo.s   9f
        subi.w  #ROW_UNITS, musicT

        move.w  musicRow, d7
        move.w  d7, d0
        mulu.w  #3, d0
        lea     tune(pc), a3
        adda.w  d0, a3
        moveq   #0, d2                  | melody on channel 1
        move.b  (a3)+, d2
        moveq   #0, d3
        bsr     fm_note
        move.b  (a3)+, d2               | bass on channel 2
        moveq   #1, d3
        bsr     fm_note
        move.b  (a3)+, d2
        bsr     psg_note
        addq.w  #1, d7
        andi.w  #31, d7
        move.w  d7, musicRow
9:      rts

| Note d2 on FM channel d3 (0-2).
fm_note:
        tst.b   d2
        beq.s   9f
        moveq   #0x28, d0               | key off first, so the note restarts
        move.b  d3, d1
        bsr     ym_write
        cmpi.b  #OFF, d2
        beq.s   9f
        andi.l  #0xFF, d2               | divu divides all 32 bits
        divu.w  #12, d2                 | octave (the block) and semitone
        move.l  d2, d4
        swap    d4
        add.w   d4, d4
        lea     fnumbers(pc), a1
        move.w  (a1,d4.w), d4
        move.w  d4, d1                  | frequency high: block and F-number bits 8-10
        lsr.w   #8, d1
        lsl.w   #3, d2
        or.b    d2, d1
        moveq   #0, d0
        move.b  #0xA4, d0
        add.b   d3, d0
        bsr     ym_write
        move.b  d4, d1
        subq.b  #4, d0                  | then the low byte, 0xA0 + channel
        bsr     ym_write
        moveq   #0x28, d0               | all four operators on
        move.b  d3, d1
        ori.b   #0xF0, d1
        bsr     ym_write
9:      rts

| Note d2 on PSG tone channel 0.
psg_note:
        tst.b   d2
        beq.s   9f
        cmpi.b  #OFF, d2
        bne.s   1f
        move.w  #15, psgVolume
        move.b  #0x9F, PSG
        bra.s   9f
1:      andi.l  #0xFF, d2
        divu.w  #12, d2
        move.l  d2, d4
        swap    d4
        add.w   d4, d4
        lea     psg_periods(pc), a1
        move.w  (a1,d4.w), d4           | period at octave 6
        moveq   #6, d1
        sub.w   d2, d1
        lsl.w   d1, d4                  | lower octaves: longer periods
        move.b  d4, d1
        andi.b  #0x0F, d1
        ori.b   #0x80, d1
        move.b  d1, PSG
        lsr.w   #4, d4
        andi.b  #0x3F, d4
        move.b  d4, PSG
        move.w  #PSG_LOUD, psgVolume
        move.b  #0x90+PSG_LOUD, PSG
9:      rts

| F-numbers of C .. B at 53,267 samples a second (block = octave).
fnumbers:
        .word   644, 682, 723, 766, 811, 859, 910, 965, 1022, 1083, 1147, 1215
| PSG periods of C6 .. B6 at 3,579,545 Hz / 32.
psg_periods:
        .word   107, 101, 95, 90, 85, 80, 76, 71, 67, 64, 60, 57

| ---- Data -----------------------------------------------------------------

sine:   | 64 steps of a turn, amplitude 127
        .byte   0, 12, 25, 37, 49, 60, 71, 81, 90, 98, 106, 112, 117, 122, 125, 126
        .byte   127, 126, 125, 122, 117, 112, 106, 98, 90, 81, 71, 60, 49, 37, 25, 12
        .byte   0, -12, -25, -37, -49, -60, -71, -81, -90, -98, -106, -112, -117, -122, -125, -126
        .byte   -127, -126, -125, -122, -117, -112, -106, -98, -90, -81, -71, -60, -49, -37, -25, -12

plain_tiles:
        | stripes A and B: two rows of each colour
        .long   0x11111111, 0x11111111, 0x22222222, 0x22222222
        .long   0x33333333, 0x33333333, 0x44444444, 0x44444444
        .long   0x55555555, 0x55555555, 0x66666666, 0x66666666
        .long   0x77777777, 0x77777777, 0x88888888, 0x88888888
        | grass over bricks, then bricks
        .long   0x22222222, 0x11111111, 0x33333334, 0x33333334
        .long   0x33333334, 0x44444444, 0x33433333, 0x33433333
        .long   0x33333334, 0x33333334, 0x33333334, 0x44444444
        .long   0x33433333, 0x33433333, 0x33433333, 0x44444444

ball_tiles:     | 16x16, colours 1 (rim), 2 (body), 3 (shine); TL, BL, TR, BR
        .long   0x00000011, 0x00001111, 0x00011122, 0x00113332, 0x01133333, 0x01133333, 0x11233333, 0x11223332
        .long   0x11222222, 0x11222222, 0x01122222, 0x01122222, 0x00112222, 0x00011122, 0x00001111, 0x00000011
        .long   0x11000000, 0x11110000, 0x22111000, 0x22221100, 0x22222110, 0x22222110, 0x22222211, 0x22222211
        .long   0x22222211, 0x22222211, 0x22222110, 0x22222110, 0x22221100, 0x22111000, 0x11110000, 0x11000000

| Four font bits to four pixels of colour 15, and to eight doubled pixels.
nibble_to_pixels:
        .word   0x0000, 0x000F, 0x00F0, 0x00FF, 0x0F00, 0x0F0F, 0x0FF0, 0x0FFF
        .word   0xF000, 0xF00F, 0xF0F0, 0xF0FF, 0xFF00, 0xFF0F, 0xFFF0, 0xFFFF
nibble_to_doubled:
        .long   0x00000000, 0x000000FF, 0x0000FF00, 0x0000FFFF
        .long   0x00FF0000, 0x00FF00FF, 0x00FFFF00, 0x00FFFFFF
        .long   0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFF00FFFF
        .long   0xFFFF0000, 0xFFFF00FF, 0xFFFFFF00, 0xFFFFFFFF

| Glyph number (1-17) of each letter A-Z; 0 for the letters the font lacks.
glyph_of_letter:
        .byte   1, 2, 3, 4, 5, 0, 6, 18, 7, 0, 19, 8, 9, 20, 10, 11, 0, 12, 13, 14, 15, 16, 0, 21, 22, 17
        .even

| 8x8 font, bit 7 at the left: A B C D E G I L M O P R S T U V Z H K N X Y.
font:
        .byte   0x38, 0x44, 0x44, 0x7C, 0x44, 0x44, 0x44, 0x00
        .byte   0x78, 0x44, 0x44, 0x78, 0x44, 0x44, 0x78, 0x00
        .byte   0x38, 0x44, 0x40, 0x40, 0x40, 0x44, 0x38, 0x00
        .byte   0x78, 0x44, 0x44, 0x44, 0x44, 0x44, 0x78, 0x00
        .byte   0x7C, 0x40, 0x40, 0x78, 0x40, 0x40, 0x7C, 0x00
        .byte   0x38, 0x44, 0x40, 0x5C, 0x44, 0x44, 0x3C, 0x00
        .byte   0x38, 0x10, 0x10, 0x10, 0x10, 0x10, 0x38, 0x00
        .byte   0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x7C, 0x00
        .byte   0x44, 0x6C, 0x54, 0x54, 0x44, 0x44, 0x44, 0x00
        .byte   0x38, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38, 0x00
        .byte   0x78, 0x44, 0x44, 0x78, 0x40, 0x40, 0x40, 0x00
        .byte   0x78, 0x44, 0x44, 0x78, 0x50, 0x48, 0x44, 0x00
        .byte   0x3C, 0x40, 0x40, 0x38, 0x04, 0x04, 0x78, 0x00
        .byte   0x7C, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00
        .byte   0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38, 0x00
        .byte   0x44, 0x44, 0x44, 0x44, 0x44, 0x28, 0x10, 0x00
        .byte   0x7C, 0x04, 0x08, 0x10, 0x20, 0x40, 0x7C, 0x00
        .byte   0x44, 0x44, 0x44, 0x7C, 0x44, 0x44, 0x44, 0x00
        .byte   0x44, 0x48, 0x50, 0x60, 0x50, 0x48, 0x44, 0x00
        .byte   0x44, 0x64, 0x54, 0x4C, 0x44, 0x44, 0x44, 0x00
        .byte   0x44, 0x44, 0x28, 0x10, 0x28, 0x44, 0x44, 0x00
        .byte   0x44, 0x44, 0x28, 0x10, 0x10, 0x10, 0x10, 0x00

        .org    0x2000
rom_end:
