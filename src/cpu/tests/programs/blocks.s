| Short blocks that the verification tests pair with hand-written native
| routines, each at a fixed address. A0 points at work RAM ($100000).

        .org    0x000064
        dc.l    idle                    | autovector of level 1

        .org    0x000400                | five accesses, ends with RTS
word_then_long:
        move.w  %d0,(%a0)
        move.l  4(%a0),%d1
        addq.l  #1,%d1
        rts

        .org    0x000420                | four word writes
four_writes:
        move.w  %d0,(%a0)
        move.w  %d0,2(%a0)
        move.w  %d0,4(%a0)
        move.w  %d0,6(%a0)
        jmp     idle

        .org    0x000440                | two word reads
two_reads:
        move.w  (%a0),%d1
        move.w  2(%a0),%d2
        jmp     idle

        .org    0x000460                | one word read
one_read:
        move.w  (%a0),%d1
        jmp     idle

        .org    0x000480                | two word writes
two_writes:
        move.w  %d0,(%a0)
        move.w  %d1,2(%a0)
        jmp     idle

        .org    0x0004A0                | a long write to -(A0) and a loop
long_predecrement:
        move.l  %d0,-(%a0)
        moveq   #2,%d2
1:      dbra    %d2,1b
        jmp     idle

        .org    0x0004C0                | one long write
long_write:
        move.l  %d0,(%a0)
        jmp     idle

        .org    0x000500                | STOP, waiting for an interrupt
        stop    #0x2000
        bra.s   .

        .org    0x000600                | a run longer than the report's history
long_run:
        .rept   52
        addq.l  #1,%d3
        .endr
        jmp     idle

        .org    0x001000
idle:   bra.s   idle
