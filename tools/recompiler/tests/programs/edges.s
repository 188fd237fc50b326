| Small routines for the control-flow edge cases: budget checks, branch
| costs, DBRA expiry, the idle JMP, a loop head entered in the middle.
| Each ends in a constant exit to $000700, which holds no routine.

        .org    0x000000
        dc.l    0x0010F000
        dc.l    0x000400
        dc.l    0x000500
        dc.l    0x000600
        dc.l    0x000800
        dc.l    0x000900
        dc.l    0x000A00

        .org    0x000400
idle:   bra.s   idle                    | a native loop through a budget check

        .org    0x000500
spin:   jmp     spin(%pc)               | one pass per executor call

        .org    0x000600
count:  dbra    %d0,count
        jmp     0x700

        .org    0x000800
        beq.s   taken
        beq.w   taken
        jmp     0x700
taken:  jmp     0x700

        .org    0x000900
        moveq   #1,%d1
head:   subq.w  #1,%d1
        bne.s   head
        jmp     0x700

        .org    0x000A00
        lsl.w   %d1,%d0
        lsl.l   %d1,%d2
        mulu    %d3,%d4
        jmp     0x700
