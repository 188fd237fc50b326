| End-to-end program for the executor: from reset it enables interrupts,
| sums 1..100 with a DBRA loop, checksums a table through a subroutine and
| PC-relative addressing, then waits until the level 1 handler has run
| three times and the level 2 handler twice, and stops with interrupts
| masked. The handlers acknowledge their level at the test's acknowledge
| register ($3C000C), and the level 1 handler clobbers registers between a
| MOVEM save and restore.
|
| The code that the step-mode test expects among the misses sits at fixed
| addresses: start $000400, checksum $000500, the level 1 handler $000600,
| the level 2 handler $000680.
|
| Results in work RAM at $100000: level 1 count (word), level 2 count
| (word), $100010 the sum (long), $100014 the checksum (long); the level 2
| handler leaves the SR it runs with at $100020 and the SR it stacked at
| $100022.
|
| At $000700, entered by the test with mask 7, a second program for the rule
| that interrupt entry sets the mask to the level, whatever the mask was:
| it waits for level 2 at mask 1 (taken between slices, by the executor),
| then masks all levels, says so at $100004 and waits for the word at $100006,
| which the test sets once it has raised level 2; the SR write that lowers
| the mask to 1 then takes it at once (inside the instruction, in the kit).

        .equ    counters, 0x100000
        .equ    ack, 0x3C000C

        .org    0x000000
        dc.l    0x0010F000              | initial SSP
        dc.l    start                   | initial PC
        .org    0x000064
        dc.l    level1                  | autovector of level 1
        dc.l    level2                  | autovector of level 2

        .org    0x000400
start:  lea     counters,%a5
        moveq   #0,%d0
        moveq   #0,%d7
        move.w  #0x2000,%sr             | mask 0
        moveq   #0,%d1
        move.w  #99,%d2
        moveq   #1,%d3
sum:    add.l   %d3,%d1
        addq.l  #1,%d3
        dbra    %d2,sum
        bsr     checksum
        move.l  %d1,0x10(%a5)
        move.l  %d4,0x14(%a5)
wait:   cmpi.w  #3,(%a5)
        blt.s   wait
        cmpi.w  #2,2(%a5)
        blt.s   wait
        stop    #0x2700

        .org    0x000500
checksum:
        lea     table(%pc),%a0
        moveq   #0,%d4
        moveq   #7,%d5
1:      add.w   (%a0)+,%d4
        dbra    %d5,1b
        add.w   first(%pc),%d4          | a PC-relative read, counted twice
        sub.w   table(%pc),%d4
        rts

        .org    0x000600
level1: movem.l %d0-%d1/%a0,-(%sp)
        moveq   #-1,%d0
        moveq   #-1,%d1
        lea     0x200000,%a0
        addq.w  #1,(%a5)
        move.w  #1,ack
        movem.l (%sp)+,%d0-%d1/%a0
        rte

        .org    0x000680
level2: move.w  %sr,0x20(%a5)
        move.w  (%sp),0x22(%a5)
        addq.w  #1,2(%a5)
        move.w  #2,ack
        move.b  #0x5A,0x320000          | a byte to the I/O ports
        rte

        .org    0x000700
mask_edges:
        lea     counters,%a5
        move.w  #0x2100,%sr
1:      tst.w   2(%a5)                  | the first level 2
        beq.s   1b
        move.w  #0x2700,%sr
        move.w  #1,4(%a5)               | masked: level 2 may come now
2:      tst.w   6(%a5)                  | level 2 is pending
        beq.s   2b
        move.w  #0x2100,%sr
        stop    #0x2700

        .even
table:  dc.w    0x0101,0x0202,0x0303,0x0404,0x0505,0x0606,0x0707,0x0808
first:  dc.w    0x0101
