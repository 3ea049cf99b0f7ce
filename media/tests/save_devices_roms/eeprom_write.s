| A cartridge whose header declares a 128-byte serial EEPROM (SDA on bit 0,
| SCL on bit 1 of the odd byte at 0x200001). At power-on it reads the three
| bytes at EEPROM address 0x10 into work RAM 0xFF0000-0xFF0002, then writes
| 0x5A, 0xA5, 0x3C there and sets the done flag at 0xFF0010.
        .include "rom_start.inc"
        rom_vectors
        rom_header "(C)ZDRO 2026.DEC", "EEPROM WRITE TEST", 0x3FF, eeprom=1
        .org    0x200
start:
        move.w  #0x2700, sr
        lea     0x200001, a1
        bsr     i2c_start
        move.b  #0x21, d3               | address 0x10, read
        bsr     send
        moveq   #0, d5
        bsr     receive
        move.b  d3, 0xFF0000
        moveq   #0, d5
        bsr     receive
        move.b  d3, 0xFF0001
        moveq   #1, d5                  | last byte: no acknowledge
        bsr     receive
        move.b  d3, 0xFF0002
        bsr     i2c_stop

        bsr     i2c_start
        move.b  #0x20, d3               | address 0x10, write
        bsr     send
        move.b  #0x5A, d3
        bsr     send
        move.b  #0xA5, d3
        bsr     send
        move.b  #0x3C, d3
        bsr     send
        bsr     i2c_stop
        move.b  #1, 0xFF0010
idle:   bra.s   idle

| d0 = (SCL << 1) | SDA
lines:  move.b  d0, (a1)
        rts

i2c_start:
        moveq   #1, d0
        bsr     lines
        moveq   #3, d0
        bsr     lines
        moveq   #2, d0                  | SDA falls while SCL is high
        bsr     lines
        moveq   #0, d0
        bsr     lines
        rts

i2c_stop:
        moveq   #0, d0
        bsr     lines
        moveq   #2, d0
        bsr     lines
        moveq   #3, d0                  | SDA rises while SCL is high
        bsr     lines
        moveq   #1, d0
        bsr     lines
        rts

| One clock with SDA = d1; d2 = SDA as read while SCL is high.
clock:  move.b  d1, d0
        bsr     lines
        move.b  d1, d0
        ori.b   #2, d0
        bsr     lines
        move.b  (a1), d2
        andi.b  #1, d2
        move.b  d1, d0
        bsr     lines
        rts

| Sends d3, most significant bit first; d2 = 0 when acknowledged.
send:   moveq   #7, d4
send_bit:
        moveq   #0, d1
        btst    d4, d3
        beq.s   send_clock
        moveq   #1, d1
send_clock:
        bsr     clock
        dbra    d4, send_bit
        moveq   #1, d1
        bsr     clock
        rts

| Receives a byte into d3, then clocks the acknowledge level d5.
receive:
        moveq   #0, d3
        moveq   #7, d4
receive_bit:
        moveq   #1, d1
        bsr     clock
        add.b   d3, d3
        or.b    d2, d3
        dbra    d4, receive_bit
        move.b  d5, d1
        bsr     clock
        rts
