| Game program ROM of the demo set: vectors, the header the system ROM looks
| for, start-up, interrupt handlers and the routines that must be assembly.

        .include "hw.inc"

        .equ    GAME_STACK,     0x10F000

        .section .vectors,"ax"
        .long   GAME_STACK                      | 0: stack (the system ROM loads it)
        .long   game_entry                      | 1: never used, the system ROM resets
        .rept   22
        .long   game_crash                      | 2-23
        .endr
        .long   game_crash                      | 24: spurious
        .long   game_vblank                     | 25: level 1
        .long   game_timer                      | 26: level 2
        .long   game_level3                     | 27: level 3
        .rept   4
        .long   game_crash
        .endr
        .fill   0x100-0x80, 1, 0xFF

| The header: magic, entry point, 16-byte title.
        .long   HEADER_MAGIC
        .long   game_entry
        .ascii  "QUORVELL\0\0\0\0\0\0\0\0"

        .text
        .globl  game_entry
game_entry:
        move.w  #0x2700,sr
        lea     GAME_STACK,sp
        move.b  d0,WATCHDOG
        | Clear the variables, then copy the work-RAM code into place.
        lea     __bss_start,a0
        lea     __bss_end,a1
1:      cmpa.l  a1,a0
        bcc.s   2f
        clr.w   (a0)+
        bra.s   1b
2:      lea     __ramcode_load,a0
        lea     __ramcode_start,a1
        lea     __ramcode_end,a2
3:      cmpa.l  a2,a1
        bcc.s   4f
        move.w  (a0)+,(a1)+
        bra.s   3b
4:      jsr     game_main
        bra.s   4b

| Sleeps until the next vertical blank has been counted.
        .globl  wait_vblank
wait_vblank:
        move.w  vblank_count,d0
1:      stop    #0x2000
        cmp.w   vblank_count,d0
        beq.s   1b
        rts

        .globl  set_sr
set_sr:
        move.w  6(sp),sr
        rts

| Vertical blank: the top of the next picture uses palette bank 0 again.
game_vblank:
        move.b  d0,PALBANK_0
        move.w  #ACK_VBLANK,VIDEO+V_ACK
        addq.w  #1,vblank_count
        rte

| Raster timer, due in the middle of raster line 127: the rest of the picture
| (screen lines 112 on) is drawn from palette bank 1. The line counter is kept
| for the screen, so the split's timing can be seen.
game_timer:
        move.b  d0,PALBANK_1
        move.w  VIDEO+V_MODE,raster_line
        move.w  #ACK_TIMER,VIDEO+V_ACK
        rte

game_level3:
        move.w  #ACK_LEVEL3,VIDEO+V_ACK
        rte

| A crash stops the watchdog kicks: the board restarts by itself.
game_crash:
        move.w  #0x2700,sr
        move.w  #0x0F00,BACKDROP
1:      bra.s   1b

| Program-ROM banks: bank_call(n) maps bank n at $200000 and calls its entry;
| the result comes back in d0. The banks return to bank 0 afterwards.
        .globl  bank_call
bank_call:
        move.l  4(sp),d0
        move.b  d0,ROM_BANK
        movem.l d2-d7/a2-a6,-(sp)
        jsr     0x200008
        movem.l (sp)+,d2-d7/a2-a6
        move.b  #0,ROM_BANK
        rts

| Routines that run from work RAM: the game copies them there at start-up.
        .section .ramcode,"ax"

| bcd_add(dst, src, bytes): dst += src, packed BCD, most significant byte
| first; both pointers point at the first byte.
        .globl  bcd_add
bcd_add:
        movea.l 4(sp),a0
        movea.l 8(sp),a1
        move.l  12(sp),d1
        adda.l  d1,a0
        adda.l  d1,a1
        subq.w  #1,d1
        move.w  #0x04,ccr                       | X clear, Z set
1:      abcd    -(a1),-(a0)
        dbra    d1,1b
        rts

| bcd_sub(dst, src, bytes): dst -= src, packed BCD.
        .globl  bcd_sub
bcd_sub:
        movea.l 4(sp),a0
        movea.l 8(sp),a1
        move.l  12(sp),d1
        adda.l  d1,a0
        adda.l  d1,a1
        subq.w  #1,d1
        move.w  #0x04,ccr
1:      sbcd    -(a1),-(a0)
        dbra    d1,1b
        rts

| ramcode_where() -> the address it runs at, so the game can show that its
| BCD arithmetic really runs from work RAM.
        .globl  ramcode_where
ramcode_where:
        lea     ramcode_where(pc),a0
        move.l  a0,d0
        rts

        .bss
        .globl  vblank_count, raster_line
vblank_count:   .space 2
raster_line:    .space 2
