| The audio disc's sub program (PRG-RAM $006000). Its parameter block, which
| the tests patch in the assembled image, says what to sound:
|   +4   five drive command words, sent as they stand (first word 0: none)
|   +14  the value for $FF8034 (fader target << 4 | de-emphasis << 2)
|   +16  non-zero: PCM channel 0 plays a 64-sample square wave loop at
|        FD $0800 (65 chip ticks a period), ENV and PAN full
| Then it reports 0xA0D1 in status word 1 and idles.
        .org    0
        bra.w   start
command:
        .word   0x0300, 0x0000, 0x0002, 0x0604, 0x0000  | play 00:02:64
fader:  .word   0x4000
pcm:    .word   0

start:  move.w  fader(pc), 0xFF8034
        tst.w   command
        beq.s   nocd
        lea     command(pc), a0
        lea     0xFF8042, a1
        moveq   #4, d0
1:      move.w  (a0)+, (a1)+
        dbra    d0, 1b
nocd:   tst.w   pcm
        beq.s   done
        move.b  #0x80, 0xFF000F         | ON, wave bank 0
        lea     0xFF2001, a0            | wave RAM 0-63: the loop, then its end
        moveq   #31, d0
2:      move.b  #0xF0, (a0)             | +112
        addq.l  #2, a0
        dbra    d0, 2b
        moveq   #31, d0
3:      move.b  #0x70, (a0)             | -112
        addq.l  #2, a0
        dbra    d0, 3b
        move.b  #0xFF, (a0)             | the loop code
        move.b  #0xC0, 0xFF000F         | ON, channel 0 selected
        move.b  #0xFF, 0xFF0001         | ENV
        move.b  #0xFF, 0xFF0003         | PAN
        move.b  #0x00, 0xFF0005         | FD
        move.b  #0x08, 0xFF0007
        move.b  #0x00, 0xFF0009         | LS 0
        move.b  #0x00, 0xFF000B
        move.b  #0x00, 0xFF000D         | ST 0
        move.b  #0xFE, 0xFF0011         | channel 0 on
done:   move.w  #0xA0D1, 0xFF8022
idle:   bra.s   idle
