| Benchmark loop, linked to run from work RAM at $100000: stores, adds,
| shifts and a DBRA loop over 256 longs, forever.
start:  lea     0x108000,%a0
        move.w  #255,%d3
loop:   move.l  %d0,(%a0)+
        add.l   %d1,%d0
        addq.l  #3,%d1
        lsr.w   #1,%d2
        eor.w   %d0,%d2
        dbra    %d3,loop
        bra.s   start
