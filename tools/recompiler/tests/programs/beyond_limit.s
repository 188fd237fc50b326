| Straight-line code longer than one routine may be: 3,100 MOVEQs, then a
| call found only past the routine's limit, its return, and STOP.

        .org    0x000000
        dc.l    0x0010F000
        dc.l    start

        .org    0x000400
start:
        .rept   3100
        moveq   #1,%d0
        .endr
        bsr     callee
        stop    #0x2700

callee: moveq   #7,%d1
        rts
