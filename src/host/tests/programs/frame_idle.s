| A system ROM for the frame-loop tests, linked at $C00000. It waits in STOP
| with every level enabled and leaves traces of what the frame loop did:
| the vertical blanks and raster-timer interrupts it took, the raster line at
| each raster-timer interrupt, and a backdrop that alternates between white
| and black at every vertical blank, so that consecutive pictures differ.

    .equ VBLANKS, 0x100000      | long: level-1 interrupts taken
    .equ TIMERS, 0x100004       | long: level-2 interrupts taken
    .equ LINES, 0x100008        | the line-counter word at each level-2 interrupt
    .equ LINES_END, LINES + 2048
    .equ LINE_COUNTER, 0x3C0006
    .equ IRQ_ACK, 0x3C000C
    .equ BACKDROP, 0x401FFE     | palette entry 4095
    .equ WHITE, 0x7FFF
    .equ BLACK, 0x8000

    .text
vectors:
    .long 0x10F000              | supervisor stack
    .long reset
    .rept 23                    | vectors 2-24
    .long halt
    .endr
    .long level1                | autovectors 25-27
    .long level2
    .long level3
    .rept 228
    .long halt
    .endr

reset:
    move.w  #7, IRQ_ACK         | all three levels
    clr.l   VBLANKS
    clr.l   TIMERS
    lea     LINES, %a5
idle:
    stop    #0x2000
    bra.s   idle

level1:
    move.w  #4, IRQ_ACK
    addq.l  #1, VBLANKS
    btst    #0, VBLANKS+3
    beq.s   1f
    move.w  #WHITE, BACKDROP
    rte
1:  move.w  #BLACK, BACKDROP
    rte

| The line counter is read first, so it shows the line the event fell in.
level2:
    cmpa.l  #LINES_END, %a5
    bhs.s   1f
    move.w  LINE_COUNTER, (%a5)+
1:  move.w  #2, IRQ_ACK
    addq.l  #1, TIMERS
    rte

level3:
    move.w  #1, IRQ_ACK
    rte

halt:
    bra.s   halt
