| The project's own Mega-CD boot ROM: a stand-in for a BIOS that boots a
| self-made disc with our own protocol (README.md beside this file). Main
| CPU side: the picture on with a blue backdrop, word RAM to the sub CPU,
| the disc loader (boot_loader.s) into PRG-RAM, the sub CPU released; then
| the loader's answer, the disc's main program started or the result shown.
        .include "mcd_boot.inc"
        mcd_main_start
start:
        lea     0xC00004, a4
        move.w  #0x8004, (a4)
        move.w  #0x8144, (a4)           | display on, 224 lines
        move.w  #0x8700, (a4)           | backdrop: colour 0
        move.w  #0x8F02, (a4)
        move.w  #0x0E00, d0             | blue while the disc loads
        bsr     backdrop
        move.b  #0x02, 0xA12003         | DMNA: word RAM to the sub CPU
        mcd_load_sub
        move.w  #599, d6
poll:   move.w  0xA12020, d0            | the loader's result
        bne.s   answered
        bsr     frame
        dbra    d6, poll
        move.w  #0xE003, d0
        bra.s   fail
answered:
        cmp.w   #1, d0
        bne.s   fail
        move.w  #1, 0xFFFFFC
        move.l  0x200204, d1            | main program length
        beq.s   nomain
        movea.l 0x200200, a0
        adda.l  #0x200000, a0
        lea     0xFF0000, a1
        addq.l  #1, d1
        lsr.l   #1, d1
        subq.l  #1, d1
copy:   move.w  (a0)+, (a1)+
        subq.l  #1, d1
        bpl.s   copy
        lea     0xFFFE00, sp
        jmp     0xFF0000
nomain: move.w  #0x00E0, d0             | green: booted, nothing to run
        bsr.s   backdrop
idle:   bra.s   idle
fail:   move.w  d0, 0xFFFFFC
        move.w  #0x000E, d0             | red
        bsr.s   backdrop
        bra.s   idle

backdrop:
        move.l  #0xC0000000, (a4)       | CRAM 0
        move.w  d0, -4(a4)
        rts

| One frame: out of the vertical blank, then into the next one.
frame:  move.w  (a4), d0
        btst    #3, d0
        bne.s   frame
1:      move.w  (a4), d0
        btst    #3, d0
        beq.s   1b
        rts

        mcd_embed_sub "boot_loader.bin"
