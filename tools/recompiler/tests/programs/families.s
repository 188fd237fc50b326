| Every instruction family the recompiler translates, run from reset: data
| movement, arithmetic, logic, decimal, shifts and rotates, bit operations,
| MOVEM, multiply and divide, the status register, exceptions and their
| handlers, calls, returns, jump tables and loops long enough to pass many
| budget checks; then tables of cases for the rules that only some operands
| reach (shift counts, CHK bounds, EXT, RTE into either mode, words that
| are no instruction). After most
| instructions the SR is logged to work RAM through A6, so every flag
| result ends up in memory; the test compares the whole of work RAM and the
| registers with an interpreter-only run, and every instruction but the
| final STOP runs natively.
|
| Work RAM: $100000 data area, $100800 SR log, $10F000 stack top.

        .equ    data, 0x100000
        .equ    log, 0x100800
        .equ    ack, 0x3C000C

        .macro  flags
        move.w  %sr,(%a6)+
        .endm

| One row of a table of cases: the row's operand (D3) into D1 and its flags
| (D4) into the CCR, then the instruction; the SR and `result` are logged.
        .macro  table_case insn, result=%d1
        move.l  %d3,%d1
        move.w  %d4,%ccr
        \insn
        flags
        move.l  \result,(%a6)+
        .endm

        .org    0x000000
        dc.l    0x0010F000              | initial SSP
        dc.l    start
        .org    0x000010
        dc.l    illegal_handler         | 4: illegal instruction
        dc.l    next_handler            | 5: divide by zero
        dc.l    next_handler            | 6: CHK
        .org    0x000028
        dc.l    skip_handler            | 10: line A
        dc.l    skip_handler            | 11: line F
        .org    0x000064
        dc.l    level1                  | autovector of level 1
        .org    0x000080
        dc.l    trap0                   | TRAP #0
        dc.l    trap1                   | TRAP #1
| Code that only computed jumps and calls reach, and the words that handlers
| return to, named in unused vectors: discovery takes vector targets as
| starts, as it takes the addresses of a misses file.
        .org    0x000100
        dc.l    decimal, after_illegal, after_line_a, after_line_f, case0, case1, case2, leaf_tail
        dc.l    rte_resume
        dc.l    no_instruction_1, no_instruction_2, no_instruction_3, no_instruction_4
        dc.l    no_instruction_5, no_instruction_6, no_instruction_7, no_instruction_8
        dc.l    no_instruction_9, no_instruction_10, no_instruction_11, no_instruction_12
        dc.l    no_instruction_13, no_instruction_14, no_instruction_15, no_instruction_16
        dc.l    no_instruction_17, no_instruction_18, no_instruction_19, no_instruction_20
        dc.l    no_instruction_21, no_instruction_22, no_instruction_23, no_instruction_24
        dc.l    no_instruction_25, no_instruction_26, no_instruction_27, no_instruction_28
        dc.l    no_instruction_29, no_instruction_30, no_instruction_31, no_instruction_32
        dc.l    no_instruction_33, no_instruction_34, no_instruction_35

        .org    0x000400
start:  lea     data,%a5
        lea     log,%a6
        move.w  #0x2000,%sr             | interrupts on
        bsr     moves
        bsr     arithmetic
        jsr     logic
        lea     decimal(%pc),%a0
        jsr     (%a0)
        bsr     shifts
        bsr     bits
        bsr     multiple
        bsr     muldiv
        bsr     status
        bsr     exceptions
        bsr     branches
        bsr     loops
        bsr     shift_edges
        bsr     chk_edges
        bsr     ext_edges
        bsr     rte_edges
        bsr     illegal_edges
        movem.l %d0-%d7/%a0-%a6,0x700(%a5)
        stop    #0x2700

| ---- data movement ------------------------------------------------------------
moves:  moveq   #-5,%d0
        flags
        move.l  #0x12345678,%d1
        move.b  %d1,%d2
        flags
        move.w  #0x8000,%d2
        flags
        move.l  %d1,(%a5)
        move.w  (%a5),%d3
        move.b  3(%a5),%d4
        flags
        lea     4(%a5),%a0
        move.l  %d1,(%a0)+
        move.w  %d0,(%a0)+
        move.b  %d0,(%a0)+
        move.b  #0,(%a0)+
        move.l  -(%a0),%d5
        flags
        move.l  %d5,-(%a0)              | a long through -(An): low word first
        moveq   #2,%d6
        move.w  0(%a5,%d6.w),%d7
        move.l  -4(%a0,%d6.l),%d7
        flags
        move.w  table(%pc),%d0
        move.w  table+2(%pc,%d6.w),%d0
        move.l  (data).l,%d0
        move.w  (0x7FF0).w,%d0          | program ROM through abs.W
        movea.w #0x8000,%a1
        movea.l %d1,%a2
        move.l  %a2,0x20(%a5)
        move.l  0x20(%a5),0x24(%a5)     | memory to memory
        exg     %d0,%d1
        exg     %a1,%a2
        exg     %d2,%a1
        swap    %d1
        flags
        ext.w   %d0
        flags
        ext.l   %d0
        flags
        clr.w   0x28(%a5)
        clr.l   %d3
        flags
        tst.l   %d1
        flags
        tst.b   3(%a5)
        flags
        seq     %d4
        sne     0x2C(%a5)
        st      0x2D(%a5)
        sf      %d5
        pea     0x30(%a5)
        move.l  (%sp)+,%d6
        link    %a4,#-8
        move.l  %a4,0x30(%a5)
        unlk    %a4
        move.b  %d0,-(%sp)              | a byte on A7 moves it by 2
        move.b  (%sp)+,%d1
        rts

table:  dc.w    0x1111, 0x2222, 0x3333, 0x4444

| ---- arithmetic -------------------------------------------------------------------
arithmetic:
        move.l  #0x7FFFFFFF,%d0
        moveq   #1,%d1
        add.l   %d1,%d0
        flags
        add.b   #0x80,%d0
        flags
        add.w   %d1,%d0
        flags
        sub.w   #1,%d0
        flags
        sub.l   %d0,%d1
        flags
        move.l  #0x100,0x40(%a5)
        add.l   %d1,0x40(%a5)
        flags
        sub.b   %d1,0x41(%a5)
        flags
        addi.w  #0x7FFF,%d1
        flags
        subi.l  #0x10000,%d1
        flags
        addq.w  #8,%d1
        flags
        subq.l  #1,0x40(%a5)
        flags
        addq.w  #1,%a1
        subq.l  #3,%a1
        adda.w  #-2,%a1
        suba.l  %d1,%a1
        cmp.b   %d0,%d1
        flags
        cmpi.w  #0x10,%d1
        flags
        cmpa.w  #0xFFFF,%a1
        flags
        cmpa.l  %a1,%a1
        flags
        lea     0x40(%a5),%a0
        lea     0x44(%a5),%a1
        cmpm.l  (%a0)+,(%a1)+
        flags
        move.w  #0x00FF,%d2
        move.w  #0x0001,%d3
        add.w   %d3,%d3
        addx.w  %d2,%d3
        flags
        subx.b  %d3,%d2
        flags
        moveq   #0,%d4
        moveq   #0,%d5
        move.w  #0,%ccr                 | X and Z clear
        addx.l  %d4,%d5                 | a zero sum leaves Z clear
        flags
        lea     0x48(%a5),%a0
        lea     0x4C(%a5),%a1
        addx.l  -(%a0),-(%a1)
        flags
        subx.w  -(%a0),-(%a1)
        flags
        neg.b   %d2
        flags
        neg.l   0x40(%a5)
        flags
        negx.w  %d2
        flags
        negx.l  %d4
        flags
        rts

| ---- logic ---------------------------------------------------------------------------
logic:  move.l  #0xF0F0F0F0,%d0
        move.l  #0x0FF00FF0,%d1
        and.l   %d1,%d0
        flags
        or.w    %d1,%d0
        flags
        eor.b   %d1,%d0
        flags
        not.l   %d0
        flags
        andi.b  #0x0F,%d0
        flags
        ori.w   #0x8000,%d0
        flags
        eori.l  #0xFFFFFFFF,%d0
        flags
        move.l  %d0,0x50(%a5)
        and.w   %d1,0x50(%a5)
        or.b    %d1,0x53(%a5)
        eor.l   %d1,0x50(%a5)
        not.w   0x52(%a5)
        andi.w  #0xFF00,0x50(%a5)
        ori.b   #0x81,0x51(%a5)
        eori.w  #0x5555,0x52(%a5)
        flags
        and.l   0x50(%a5),%d1
        or.w    #0x0101,%d1
        flags
        rts

| ---- decimal ---------------------------------------------------------------------------
decimal:
        move.b  #0x09,%d0
        move.b  #0x01,%d1
        andi.b  #0xEF,%ccr              | X = 0
        abcd    %d1,%d0
        flags
        move.b  #0x99,%d0
        abcd    %d1,%d0
        flags
        move.b  #0x00,%d2
        sbcd    %d1,%d2
        flags
        move.b  #0x10,%d3
        sbcd    %d1,%d3
        flags
        move.b  #0x01,%d4
        nbcd    %d4
        flags
        clr.b   %d5
        andi.b  #0xEF,%ccr
        nbcd    %d5                     | zero with X 0: the register keeps its byte
        flags
        move.l  #0x12345678,0x60(%a5)
        lea     0x62(%a5),%a0
        lea     0x64(%a5),%a1
        abcd    -(%a0),-(%a1)
        flags
        sbcd    -(%a0),-(%a1)
        flags
        nbcd    0x60(%a5)
        flags
        clr.b   0x61(%a5)
        andi.b  #0xEF,%ccr
        nbcd    0x61(%a5)               | zero with X 0: nothing is written
        flags
        rts

| ---- shifts and rotates -------------------------------------------------------------
shifts: move.l  #0x81234567,%d0
        move.l  %d0,%d1
        asl.b   #1,%d1
        flags
        asl.w   #3,%d1
        flags
        asl.l   #8,%d1
        flags
        asr.w   #4,%d0
        flags
        lsl.l   #1,%d0
        flags
        lsr.b   #8,%d0
        flags
        rol.w   #5,%d0
        flags
        ror.l   #7,%d0
        flags
        roxl.b  #2,%d0
        flags
        roxr.w  #3,%d0
        flags
        lea     counts(%pc),%a0
        moveq   #7,%d7
count_loop:
        move.b  (%a0)+,%d2
        move.l  #0xC0018001,%d1
        asl.w   %d2,%d1
        flags
        move.l  #0xC0018001,%d1
        asl.l   %d2,%d1
        flags
        move.l  #0x80000001,%d1
        asr.b   %d2,%d1
        flags
        lsl.l   %d2,%d1
        flags
        lsr.w   %d2,%d1
        flags
        move.l  #0x89ABCDEF,%d1
        rol.l   %d2,%d1
        flags
        ror.b   %d2,%d1
        flags
        roxl.w  %d2,%d1
        flags
        roxr.l  %d2,%d1
        flags
        dbra    %d7,count_loop
        move.w  #0xC001,0x70(%a5)
        asl     0x70(%a5)
        flags
        asr     0x70(%a5)
        lsl     0x70(%a5)
        lsr     0x70(%a5)
        rol     0x70(%a5)
        ror     0x70(%a5)
        roxl    0x70(%a5)
        roxr    0x70(%a5)
        flags
        rts

counts: dc.b    0, 1, 15, 16, 17, 31, 33, 63

| ---- bit operations ---------------------------------------------------------------------
bits:   move.l  #0x00010000,%d0
        btst    #16,%d0
        flags
        bset    #3,%d0
        bclr    #16,%d0
        flags
        bchg    #31,%d0
        moveq   #35,%d1                 | 35 modulo 32 is 3
        btst    %d1,%d0
        flags
        bchg    %d1,%d0
        move.b  #0x0F,0x78(%a5)
        bset    #3,0x78(%a5)            | already set: written all the same
        flags
        bclr    #0,0x78(%a5)
        bchg    %d1,0x78(%a5)
        btst    #7,0x78(%a5)
        flags
        moveq   #9,%d2                  | 9 modulo 8 is 1
        bset    %d2,0x78(%a5)
        btst    %d2,table(%pc)
        flags
        rts

| ---- MOVEM ------------------------------------------------------------------------------------
multiple:
        moveq   #1,%d0
        moveq   #2,%d1
        moveq   #3,%d2
        movea.l #0x40,%a0
        movem.l %d0-%d2/%a0,-(%sp)
        movem.l (%sp)+,%d3-%d5/%a1
        movem.w %d0-%d2,0x80(%a5)
        movem.w 0x80(%a5),%d4/%a2
        lea     0x90(%a5),%a3
        movem.l %d0/%a3,(%a3)
        movem.l %d0-%d1/%a3,-(%a3)      | the base in the list stores its old value
        movem.l (%a3)+,%d6-%d7
        movem.w (%a5),%d0-%d1
        rts

| ---- multiply and divide ----------------------------------------------------------------
muldiv: move.l  #0x12340002,%d0
        mulu    #3,%d0
        flags
        move.w  #0xFFFF,%d1
        mulu    %d1,%d1
        flags
        move.w  #0x8000,%d2
        muls    #0x7FFF,%d2
        flags
        muls    table(%pc),%d2
        flags
        move.l  #100000,%d3
        divu    #3,%d3
        flags
        move.l  #0x10000,%d4
        moveq   #1,%d5
        divu    %d5,%d4                 | overflow
        flags
        moveq   #-7,%d6
        divs    #2,%d6
        flags
        move.l  #0x80000000,%d7
        moveq   #-1,%d5
        divs    %d5,%d7
        flags
        move.l  #32768,%d7
        divs    #1,%d7                  | overflow
        flags
        move.l  #1000,%d7
        divu    0x7FFE,%d7
        flags
        rts

| ---- status register --------------------------------------------------------------------
status: move.w  %sr,%d0
        move.w  %sr,0xA0(%a5)
        move.w  #0x001F,%ccr
        flags
        andi.b  #0x10,%ccr
        flags
        ori.b   #0x05,%ccr
        flags
        eori.b  #0x04,%ccr
        flags
        move.w  (%a5),%ccr
        flags
        ori.w   #0x0700,%sr
        andi.w  #0xF8FF,%sr
        eori.w  #0x0001,%sr
        flags
        move.w  %d0,%sr
        move.l  %sp,%a0
        move.l  %usp,%a1
        move.l  #0x10E000,%a2
        move.l  %a2,%usp
        move.w  #0x0000,%sr             | to user mode: A7 is now the user stack
        move.l  %sp,0xA4(%a5)
        trap    #1                      | back to supervisor mode
        move.l  %a1,%usp
        rts

| ---- exceptions -----------------------------------------------------------------------------
exceptions:
        moveq   #0,%d0
        trap    #0
        moveq   #10,%d1
        chk     #5,%d1                  | traps
        flags
        moveq   #3,%d1
        chk     #5,%d1                  | passes
        flags
        move.w  #0x8000,%d1
        chk     %d0,%d1                 | negative: traps
        flags
        moveq   #0,%d2
        divu    %d2,%d1                 | divide by zero
        flags
        divs    #0,%d1
        illegal
after_illegal:
        .word   0xA123                  | line A
after_line_a:
        .word   0xF123                  | line F
after_line_f:
        move.l  %d0,0xB0(%a5)
        rts

trap0:  addq.l  #1,%d0
        rte

| TRAP #1 from user mode: return to the caller in supervisor mode.
trap1:  ori.w   #0x2000,(%sp)
        rte

| Divide by zero and CHK stack the next instruction.
next_handler:
        addq.l  #1,%d0
        rte

| ILLEGAL, line A and line F stack their own address: step over the word.
illegal_handler:
skip_handler:
        addq.l  #2,2(%sp)
        addi.l  #0x100,%d0
        rte

level1: move.w  #1,(ack).l
        move.b  #1,0xC0(%a5)            | how many came depends on timing; that one did does not
        rte

| ---- branches, calls, jump tables -------------------------------------------------------------
branches:
        moveq   #0,%d0
        moveq   #15,%d7
        lea     conditions(%pc),%a0
next_condition:
        move.w  (%a0)+,%ccr
        bhi.s   1f
        addq.w  #1,%d0
1:      bls.w   2f
        addq.w  #2,%d0
2:      bcc.s   3f
        addq.w  #4,%d0
3:      bcs.s   4f
        addq.w  #8,%d0
4:      bne.s   5f
        addi.w  #0x10,%d0
5:      beq.s   6f
        addi.w  #0x20,%d0
6:      bvc.s   7f
        addi.w  #0x40,%d0
7:      bvs.s   8f
        addi.w  #0x80,%d0
8:      bpl.s   9f
        addi.w  #0x100,%d0
9:      bmi.s   10f
        addi.w  #0x200,%d0
10:     bge.s   11f
        addi.w  #0x400,%d0
11:     blt.s   12f
        addi.w  #0x800,%d0
12:     bgt.s   13f
        addi.w  #0x1000,%d0
13:     ble.s   14f
        addi.w  #0x2000,%d0
14:     rol.w   #1,%d0
        dbra    %d7,next_condition
        move.w  %d0,0xD0(%a5)
        moveq   #3,%d1
        moveq   #9,%d2
        move.w  #4,%ccr
dbeq_loop:
        addq.w  #1,%d2
        dbeq    %d1,dbeq_loop           | Z set: falls through at once
        moveq   #2,%d3
jump:   move.w  %d3,%d4
        add.w   %d4,%d4
        move.w  jumps(%pc,%d4.w),%d4
        jmp     jumps(%pc,%d4.w)
jumps:  dc.w    case0-jumps, case1-jumps, case2-jumps
case2:  addi.w  #0x300,%d2
        subq.w  #1,%d3
        bra.s   jump
case1:  addi.w  #0x20,%d2
        subq.w  #1,%d3
        bra.w   jump
case0:  lea     leaf,%a1
        jsr     (%a1)
        jsr     leaf.l
        jsr     leaf.w
        jsr     4(%a1)
        move.w  %d2,0xD2(%a5)
        rts

leaf:   addq.w  #1,%d2
        rts
leaf_tail:
        addq.w  #7,%d2
        rts

conditions:
        dc.w    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x0A, 0x0C, 0x0F, 0x10, 0x11, 0x06, 0x09, 0x0E, 0x07

| ---- loops that outlast a time slice ------------------------------------------------------
loops:  moveq   #0,%d0
        move.w  #1999,%d1
sum:    add.l   %d1,%d0
        dbra    %d1,sum
        move.l  %d0,0xE0(%a5)
        moveq   #0,%d2
        lea     0x200(%a5),%a0
fill:   move.w  %d2,(%a0)+
        addq.w  #1,%d2
        cmpi.w  #0x100,%d2
        bne.s   fill
wait:   tst.b   0xC0(%a5)               | a level 1 interrupt
        beq.s   wait
        rts

| ---- edge cases by table ------------------------------------------------------------------
| Rules that only some operands reach, each row run natively on every run.

| Every register-count shift and rotate in each size by each count, counts
| 0, the widths and past them included, on operands of either sign and
| bit 0, with X set and clear; then the immediate count that is a byte's
| width, and ASL.W #1, whose V and C the top two bits decide.
        .macro  shift_sizes op
        table_case "\op\().b %d2,%d1"
        table_case "\op\().w %d2,%d1"
        table_case "\op\().l %d2,%d1"
        .endm

shift_edges:
        lea     shift_operands(%pc),%a0
        moveq   #3,%d6
1:      move.l  (%a0)+,%d3
        move.w  (%a0)+,%d4
        lea     shift_counts(%pc),%a1
        moveq   #14,%d5
2:      move.l  (%a1)+,%d2
        shift_sizes asl
        shift_sizes asr
        shift_sizes lsl
        shift_sizes lsr
        shift_sizes rol
        shift_sizes ror
        shift_sizes roxl
        shift_sizes roxr
        dbra    %d5,2b
        table_case "asl.b #8,%d1"
        table_case "asr.b #8,%d1"
        table_case "lsl.b #8,%d1"
        table_case "lsr.b #8,%d1"
        table_case "rol.b #8,%d1"
        table_case "ror.b #8,%d1"
        table_case "roxl.b #8,%d1"
        table_case "roxr.b #8,%d1"
        table_case "asl.w #1,%d1"
        dbra    %d6,1b
        rts

shift_operands:                         | operand, CCR
        dc.l    0xC0018081
        dc.w    0x1F
        dc.l    0x3FFE7F7E
        dc.w    0x00
        dc.l    0x00000000
        dc.w    0x1F
        dc.l    0x8000C001
        dc.w    0x10
| The count register is taken modulo 64: the last two are 8 and 32.
shift_counts:
        dc.l    0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 0x148, 0xFFFFFFE0

| CHK against a bound in a register and against constant bounds; the trap
| count (D0) is logged. Only the low words of bound and value count.
chk_edges:
        moveq   #0,%d0
        lea     chk_rows(%pc),%a0
        moveq   #13,%d6
1:      move.l  (%a0)+,%d2
        move.l  (%a0)+,%d3
        move.w  (%a0)+,%d4
        table_case "chk %d2,%d1", %d0
        table_case "chk #5,%d1", %d0
        table_case "chk #0,%d1", %d0
        table_case "chk #-2,%d1", %d0
        dbra    %d6,1b
        rts

chk_rows:                               | bound, value, CCR
        dc.l    5, 5
        dc.w    0x1F                    | equal to the bound: no trap, N kept
        dc.l    5, 6
        dc.w    0x00
        dc.l    5, 0
        dc.w    0x08                    | zero: Z, N kept
        dc.l    5, 0
        dc.w    0x00
        dc.l    5, 0x8000
        dc.w    0x00
        dc.l    5, 0xFFFF
        dc.w    0x1F
        dc.l    0x8000, 5
        dc.w    0x00                    | a negative bound: signed, so 5 is above it
        dc.l    0xFFFF, 0xFFFF
        dc.w    0x00
        dc.l    0x7FFF, 0x7FFF
        dc.w    0x17
        dc.l    0x7FFF, 0x8000
        dc.w    0x00
        dc.l    0xFFFF0005, 0x00010005
        dc.w    0x0F
        dc.l    0x00010004, 0xFFFF0005
        dc.w    0x00
        dc.l    0, 0
        dc.w    0x00
        dc.l    0, 1
        dc.w    0x1F

| EXT.W keeps bits 16-31 and takes Z from the low word; EXT.L replaces all.
ext_edges:
        lea     ext_rows(%pc),%a0
        moveq   #5,%d6
1:      move.l  (%a0)+,%d3
        move.w  (%a0)+,%d4
        table_case "ext.w %d1"
        table_case "ext.l %d1"
        dbra    %d6,1b
        rts

ext_rows:                               | operand, CCR
        dc.l    0x12345680
        dc.w    0x1F
        dc.l    0xABCD007F
        dc.w    0x13
        dc.l    0x00000000
        dc.w    0x0F
        dc.l    0xFFFF0000
        dc.w    0x00
        dc.l    0x00018000
        dc.w    0x1F
        dc.l    0x7FFFFF7F
        dc.w    0x00

| RTE from supervisor mode popping each SR: the PC comes off the supervisor
| stack even where the SR returns to user mode. The mode it returned to is
| logged with the stack pointers.
rte_edges:
        lea     rte_rows(%pc),%a0
        moveq   #5,%d6
        movea.l #0x10E800,%a1
1:      move.l  %a1,%usp
        pea     rte_resume(%pc)
        move.w  (%a0)+,-(%sp)
        rte
rte_resume:
        flags
        move.l  %sp,(%a6)+
        trap    #1                      | back to supervisor mode
        move.w  #0x2000,%sr
        move.l  %usp,%a2
        move.l  %a2,(%a6)+
        move.l  %sp,(%a6)+
        dbra    %d6,1b
        rts

rte_rows:
        dc.w    0x0000, 0x001F, 0x0715, 0x2000, 0x2708, 0x8010

| Words that are no 68000 instruction, one of each of the kit decoder's
| classes (the list of kits/m68k/tests/kit_test.cpp): each traps to vector 4
| with its own address, natively as in the interpreter. The handler steps
| over the word to the next, a start named in the vectors above, and counts
| it in D0: the count ends up at 0xB4 in the data area.
illegal_edges:
        moveq   #0,%d0
        lea     0xB8(%a5),%a0           | A0 points into the data area, should a word be taken as an instruction
        .word   0x4AFC                  | ILLEGAL
no_instruction_1:
        .word   0x4A48                  | TST.W A0
no_instruction_2:
        .word   0x4A7C                  | TST.W #imm
no_instruction_3:
        .word   0xE8D0                  | line E, size 3, bit 11 set (BFTST (A0))
no_instruction_4:
        .word   0xE0C0                  | memory shift of a data register
no_instruction_5:
        .word   0x4808                  | NBCD A0 (LINK.L)
no_instruction_6:
        .word   0x42C0                  | MOVE CCR,D0
no_instruction_7:
        .word   0x4AC8                  | TAS A0
no_instruction_8:
        .word   0x4E74                  | RTD
no_instruction_9:
        .word   0x4E7A                  | MOVEC
no_instruction_10:
        .word   0x4E00                  | line 4, sub-line E, size 0
no_instruction_11:
        .word   0x4C00                  | MULL
no_instruction_12:
        .word   0x4CA0                  | MOVEM -(A0),list
no_instruction_13:
        .word   0x4898                  | MOVEM list,(A0)+
no_instruction_14:
        .word   0x41C0                  | LEA D0
no_instruction_15:
        .word   0x4188                  | CHK A0,D0
no_instruction_16:
        .word   0x4100                  | line 4, bit 8, size 0
no_instruction_17:
        .word   0x4EC0                  | JMP D0
no_instruction_18:
        .word   0x4858                  | PEA (A0)+
no_instruction_19:
        .word   0x0E00                  | MOVES
no_instruction_20:
        .word   0x00C0                  | line 0, size 3 (CMP2)
no_instruction_21:
        .word   0x00BC                  | ORI.L #imm,#imm
no_instruction_22:
        .word   0x0808                  | BTST #n,A0
no_instruction_23:
        .word   0x01FC                  | BSET D0,#imm
no_instruction_24:
        .word   0x0C3A                  | CMPI.B #imm,d16(PC)
no_instruction_25:
        .word   0x1008                  | MOVE.B A0,D0
no_instruction_26:
        .word   0x39C0                  | MOVE.W D0,#imm
no_instruction_27:
        .word   0x50FC                  | TRAPT (Scc #imm)
no_instruction_28:
        .word   0x5008                  | ADDQ.B #8,A0
no_instruction_29:
        .word   0x7100                  | MOVEQ with bit 8 set
no_instruction_30:
        .word   0x80C8                  | DIVU A0,D0
no_instruction_31:
        .word   0x8140                  | PACK
no_instruction_32:
        .word   0xC048                  | AND.W A0,D0
no_instruction_33:
        .word   0xD0FD                  | ADDA.W with mode 7, register 5
no_instruction_34:
        .word   0xB17C                  | EOR.W D0,#imm
no_instruction_35:
        move.l  %d0,0xB4(%a5)
        rts
