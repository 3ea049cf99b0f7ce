! A self-made slave boot ROM that only idles with interrupts masked.

    .text
    .global _start
_start:
    .long main
    .long 0x06030000
    .long main
    .long 0x06030000
main:
    bra main
    nop
