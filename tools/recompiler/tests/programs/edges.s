| Small routines for the edge cases of the routine contract: budget checks,
| costs by outcome, DBRA expiry, the idle JMP, a loop head entered in the
| middle, device accesses, MOVE USP and SR writes, divides and TRAP. Most end
| in a constant exit to $000700 or $000702, which hold no routine; the
| computed jumps and the return exit to whatever the test puts in A0 or on
| the stack.

        .equ    video, 0x3C0000         | the test machine's video registers log every access

        .org    0x000000
        dc.l    0x0010F000
        dc.l    0x000400
        .org    0x000014
        dc.l    0x000F00                | 5: divide by zero, a handler without a routine
        .org    0x000080
        dc.l    0x000F00                | 32: TRAP #0, the same handler
| Unused vectors name the starts of the other routines.
        .org    0x000100
        dc.l    0x000500, 0x000600, 0x000800, 0x000840, 0x000900, 0x000A00, 0x000B00, 0x000C00
        dc.l    0x000D00, 0x000D40, 0x000D80, 0x000DC0, 0x000E00, 0x000E40, 0x000E80, 0x000EC0
        dc.l    0x001000, 0x001040, 0x001080, 0x0010C0, 0x000EE0, 0x000F40

        .org    0x000400
idle:   bra.s   idle                    | a native loop through a budget check

        .org    0x000500
spin:   jmp     spin(%pc)               | one pass per executor call

        .org    0x000600
count:  dbra    %d0,count
        jmp     0x700

        .org    0x000800
        beq.s   1f                      | Bcc.S
        jmp     0x700
1:      jmp     0x702

        .org    0x000840
        beq.w   1f                      | Bcc.W
        jmp     0x700
1:      jmp     0x702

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

| A loop that writes a device register on every pass.
        .org    0x000B00
        moveq   #0,%d0
write:  move.w  %d0,(video+2).l
        addq.w  #1,%d0
        bra.s   write

| One instruction that reads a device and writes one: four word accesses.
        .org    0x000C00
        move.l  (video).l,(video+4).l
        jmp     0x700

        .org    0x000D00
        move.l  %a0,%usp
        move.l  %usp,%a1
        jmp     0x700

        .org    0x000D40
        move.w  #0x2700,%sr

        .org    0x000D80
        ori.w   #0x0300,%sr

        .org    0x000DC0
        eori.w  #0x2000,%sr

        .org    0x000E00
        divu    %d1,%d0
        jmp     0x700

        .org    0x000E40
        divu    #9,%d0
        jmp     0x700

        .org    0x000E80
        divu    #0,%d0
        jmp     0x700

        .org    0x000EC0
        divs    %d1,%d0
        jmp     0x700

        .org    0x000EE0
        divs    #2,%d0
        jmp     0x700

        .org    0x000F40
        trap    #0

        .org    0x001000
        jmp     (%a0)

        .org    0x001040
        jmp     2(%a0)

        .org    0x001080
        jmp     2(%a0,%d0.w)

        .org    0x0010C0
        rts
