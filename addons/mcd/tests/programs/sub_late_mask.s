| The main CPU's level 2 request arrives while the mask holds it off. Woken
| from STOP by the timer, the handler enables level 2 (already pending) and
| the program counts loop passes until the request is taken: a source the
| program enables itself is offered at the start of the board's next step.
        .include "mcd_boot.inc"
        mcd_sub_start level2=request, level3=tick
start:  lea     0x10000, a0
        move.w  #0x0008, 0xFF8032       | mask: level 3
        move.w  #1, 0xFF8030            | timer: every 2 x 1,536 ticks
        move.w  #1, 0xFF8020            | ready: the main CPU requests level 2
        move.w  #0x2000, sr
        stop    #0x2000                 | woken by the timer
count:  addq.w  #1, (a0)
        bra.s   count
tick:   move.w  #0x000C, 0xFF8032       | mask: levels 2 and 3
        move.w  #0, 0xFF8030            | timer off
        rte
request:
        move.w  (a0), 0xFF8022          | passes counted
        move.w  #2, 0xFF8020
done:   bra.s   done
