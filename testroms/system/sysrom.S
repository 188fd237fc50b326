| System ROM of the demo set: the board's vectors, the power-on checks, the
| boot screen and the hand-over to the game.
|
| The 68000 starts here through the vector page, which shows these first 128
| bytes at $000000. The ROM itself lives at $C00000.

        .include "hw.inc"

        .equ    SYS_VARS,       0x10FC00        | top of work RAM, below our stack
        .equ    SYS_STACK,      0x10FC00
        .equ    sys_frames,     SYS_VARS + 0    | word: vertical blanks seen
        .equ    sys_status,     SYS_VARS + 2    | word: bit 0 work RAM, 1 backup RAM, 2 lock, 3 sound failed

        .equ    BOOT_FRAMES,    90              | how long the boot screen stays
        .equ    SOUND_TIMEOUT,  30              | frames to wait for the sound CPU
        .equ    SND_HELLO,      0x01
        .equ    MODE_QUIET,     0x0008          | raster timer off, auto-animation held at 0

        .section .text
        .globl  _start
_start:
vectors:
        .long   SYS_STACK                       | 0: initial supervisor stack
        .long   boot                            | 1: reset
        .rept   22
        .long   unexpected                      | 2-23: errors and traps
        .endr
        .long   unexpected                      | 24: spurious interrupt
        .long   sys_vblank                      | 25: level 1, vertical blank
        .long   sys_timer                       | 26: level 2, raster timer
        .long   sys_level3                      | 27: level 3, pending after reset
        .rept   4
        .long   unexpected
        .endr

        .ascii  "QUORVELL DEMO SYSTEM ROM V5\0"
        .balign 2

boot:
        move.w  #0x2700,sr
        lea     VIDEO,a5
        move.w  #ACK_LEVEL3+ACK_TIMER+ACK_VBLANK,V_ACK(a5)
        move.w  #MODE_QUIET,V_MODE(a5)
        move.b  d0,WATCHDOG

| Work RAM: three passes over all 64 KB (two alternating bit patterns and
| each long's own address), before anything, the stack included, lives there.
| Registers only; d7 collects the verdicts.
        moveq   #0,d7
        move.l  #0x5555AAAA,d2
ram_pass:
        lea     WORK_RAM,a0
        move.w  #0x3FFF,d1
1:      move.l  d2,(a0)+
        dbra    d1,1b
        move.b  d0,WATCHDOG
        lea     WORK_RAM,a0
        move.w  #0x3FFF,d1
2:      cmp.l   (a0)+,d2
        bne.s   ram_bad
        dbra    d1,2b
        move.b  d0,WATCHDOG
        not.l   d2
        cmp.l   #0x5555AAAA,d2
        bne.s   ram_pass
        lea     WORK_RAM,a0
        move.w  #0x3FFF,d1
3:      move.l  a0,(a0)+
        dbra    d1,3b
        move.b  d0,WATCHDOG
        lea     WORK_RAM,a0
        move.w  #0x3FFF,d1
4:      move.l  a0,d2
        cmp.l   (a0)+,d2
        bne.s   ram_bad
        dbra    d1,4b
        bra.s   ram_done
ram_bad:
        bset    #0,d7
ram_done:
        move.b  d0,WATCHDOG
        lea     WORK_RAM,a0                     | leave it clean for the game
        move.w  #0x3FFF,d1
        moveq   #0,d2
5:      move.l  d2,(a0)+
        dbra    d1,5b
        lea     SYS_STACK,sp
        move.w  d7,sys_status

| Backup RAM: every word inverted, read back and restored, so the game's
| saved data survives; then the lock must hold a write off.
        move.b  d0,WATCHDOG
        move.b  d0,BACKUP_UNLOCK
        lea     BACKUP_RAM,a0
        move.w  #0x7FFF,d1
6:      move.b  d0,WATCHDOG
        move.w  (a0),d0
        move.w  d0,d2
        not.w   d2
        move.w  d2,(a0)
        cmp.w   (a0),d2
        bne.s   backup_bad
        move.w  d0,(a0)+
        dbra    d1,6b
        bra.s   backup_locked
backup_bad:
        move.w  d0,(a0)
        bset    #1,sys_status+1
backup_locked:
        move.b  d0,BACKUP_LOCK
        move.b  d0,WATCHDOG
        lea     BACKUP_RAM,a0
        move.w  (a0),d0
        move.w  d0,d2
        not.w   d2
        move.w  d2,(a0)
        cmp.w   (a0),d0
        beq.s   1f
        bset    #2,sys_status+1
        move.b  d0,BACKUP_UNLOCK
        move.w  d0,(a0)
        move.b  d0,BACKUP_LOCK
1:

        bsr     clear_screen
        bsr     load_palette
        move.w  #0x2000,sr

| The sound CPU runs the system sound driver from reset; it answers our hello
| with the complement and plays the boot chime.
        move.b  #SND_HELLO,SOUND_CMD
        move.w  #SOUND_TIMEOUT,d6
7:      cmp.b   #(~SND_HELLO)&0xFF,SOUND_CMD
        beq.s   8f
        bsr     wait_frame
        dbra    d6,7b
        bset    #3,sys_status+1
8:

        bsr     draw_boot_screen
        cmp.l   #HEADER_MAGIC,HEADER
        bne.s   no_game

        move.w  #BOOT_FRAMES-1,d6
9:      bsr     wait_frame
        dbra    d6,9b

| Hand-over: interrupts off and acknowledged, timer stopped, the game's fix
| tiles and sound ROM in, the game's vectors in, its stack, then its entry.
        move.w  #0x2700,sr
        move.w  #MODE_QUIET,V_MODE(a5)
        move.w  #ACK_LEVEL3+ACK_TIMER+ACK_VBLANK,V_ACK(a5)
        bsr     clear_screen
        move.b  d0,PALBANK_0
        move.b  d0,BACKUP_LOCK
        move.b  d0,FIX_GAME
        move.b  d0,VECTORS_GAME
        move.b  d0,WATCHDOG
        movea.l 0x000000,sp
        movea.l HEADER+4,a0
        jmp     (a0)

no_game:
        lea     txt_nogame,a0
        move.w  #VRAM_FIX+32*5+16+2,d0
        move.w  #0x2000,d1
        bsr     print
1:      bsr     wait_frame
        bra.s   1b

| Waits for the next vertical blank, kicking the watchdog once per frame.
wait_frame:
        move.w  sys_frames,d0
1:      stop    #0x2000
        cmp.w   sys_frames,d0
        beq.s   1b
        move.b  d0,WATCHDOG
        rts

| print: a0 string (0-terminated), d0 VRAM fix-map address, d1 palette << 12.
| The fix map runs down the columns, so a modulo of 32 writes along a row.
print:
        move.w  #32,V_MOD(a5)
        move.w  d0,V_ADDR(a5)
        moveq   #0,d0
1:      move.b  (a0)+,d0
        beq.s   2f
        or.w    d1,d0
        move.w  d0,V_DATA(a5)
        bra.s   1b
2:      rts

clear_screen:
        move.w  #1,V_MOD(a5)
        move.w  #VRAM_FIX,V_ADDR(a5)
        move.w  #40*32-1,d0
1:      move.w  #0x0020,V_DATA(a5)
        dbra    d0,1b
        move.w  #VRAM_YPOS,V_ADDR(a5)
        move.w  #381-1,d0
2:      move.w  #0,V_DATA(a5)
        dbra    d0,2b
        rts

load_palette:
        lea     pal_table,a0
1:      move.w  (a0)+,d0
        bmi.s   2f
        add.w   d0,d0
        lea     PALETTE,a1
        move.w  (a0)+,0(a1,d0.w)
        bra.s   1b
2:      rts

| Boot screen rows (screen row r is fix-map row r + 2).
draw_boot_screen:
        lea     txt_title,a0
        move.w  #VRAM_FIX+32*4+3+2,d0
        move.w  #0x0000,d1
        bsr     print
        lea     txt_workram,a0
        move.w  #VRAM_FIX+32*4+7+2,d0
        bsr     print
        lea     txt_backup,a0
        move.w  #VRAM_FIX+32*4+9+2,d0
        bsr     print
        lea     txt_lock,a0
        move.w  #VRAM_FIX+32*4+11+2,d0
        bsr     print
        lea     txt_sound,a0
        move.w  #VRAM_FIX+32*4+13+2,d0
        bsr     print
        moveq   #0,d5                           | the four verdicts, in row order
        move.w  #VRAM_FIX+32*20+7+2,d4
1:      lea     txt_ok,a0
        move.w  #0x1000,d1
        btst    d5,sys_status+1
        beq.s   2f
        lea     txt_ng,a0
        move.w  #0x2000,d1
2:      move.w  d4,d0
        bsr     print
        addq.w  #2,d4
        addq.w  #1,d5
        cmp.w   #4,d5
        bne.s   1b
        cmp.l   #HEADER_MAGIC,HEADER
        bne.s   3f
        lea     txt_game,a0
        move.w  #VRAM_FIX+32*4+16+2,d0
        move.w  #0x0000,d1
        bsr     print
        lea     HEADER+8,a0                     | the game's title, 16 bytes at most
        move.w  #VRAM_FIX+32*10+16+2,d0
        move.w  #32,V_MOD(a5)
        move.w  d0,V_ADDR(a5)
        moveq   #15,d2
4:      moveq   #0,d0
        move.b  (a0)+,d0
        beq.s   3f
        or.w    #0x1000,d0
        move.w  d0,V_DATA(a5)
        dbra    d2,4b
3:      rts

sys_vblank:
        move.w  #ACK_VBLANK,VIDEO+V_ACK
        addq.w  #1,sys_frames
        rte

sys_timer:
        move.w  #ACK_TIMER,VIDEO+V_ACK
        rte

sys_level3:
        move.w  #ACK_LEVEL3,VIDEO+V_ACK
        rte

| Anything unexpected: a red screen and no more watchdog kicks, so the board
| restarts by itself eight frames later.
unexpected:
        move.w  #0x2700,sr
        move.w  #0x4F00,BACKDROP
1:      bra.s   1b

| Palette entries (index, colour word), ended by -1.
pal_table:
        .word   0*16+1, 0x7FFF                  | fix palette 0: white text
        .word   1*16+1, 0x20F0                  | fix palette 1: green
        .word   2*16+1, 0x4F00                  | fix palette 2: red
        .word   4095,   0x0008                  | backdrop: dark blue
        .word   -1

txt_title:      .asciz  "QUORVELL DEMO SYSTEM V5"
txt_workram:    .asciz  "WORK RAM"
txt_backup:     .asciz  "BACKUP RAM"
txt_lock:       .asciz  "BACKUP LOCK"
txt_sound:      .asciz  "SOUND"
txt_game:       .asciz  "GAME"
txt_nogame:     .asciz  "NO GAME"
txt_ok:         .asciz  "OK"
txt_ng:         .asciz  "NG"
        .balign 2
