| The four program-ROM banks seen at $200000 through the bank register.
| Each starts with "BANK", its number, and at $200008 an entry the game
| calls with the bank mapped: it returns 0x11 times the bank's number, which
| banks 1 and 3 work out from what only they hold, so a wrong mapping shows.

        .macro  bank_header n
        .ascii  "BANK"
        .word   \n
        .word   0
        .endm

        .section .bank0,"ax"
        bank_header 0
        moveq   #0x00,d0
        rts

| Bank 1 holds code: it sums its own table.
        .section .bank1,"ax"
        bank_header 1
        lea     bank1_table(pc),a0
        moveq   #0,d0
        moveq   #3,d1
1:      add.b   (a0)+,d0
        dbra    d1,1b
        rts                                     | 0x11 + 0x22 + 0x33 - 0x55 = 0x11
bank1_table:
        .byte   0x11, 0x22, 0x33, -0x55

| Bank 2 holds data: the sprite layout of the scene's top rows (see game.c),
| which the game reads from here.
        .section .bank2,"ax"
        bank_header 2
        moveq   #0x22,d0
        rts
        .balign 16
        .globl  bank2_sprites
bank2_sprites:
        | slot, tile, attribute, x, y, size|chain, shrink
        .word   1,  5, 0x0800,  16, 40, 1,      0x0FFF
        .word   2,  1, 0x0800,  40, 40, 1,      0x0FFF
        .word   3,  2, 0x0800,   0,  0, 0x41,   0x0FFF
        .word   4,  3, 0x0800,   0,  0, 0x41,   0x0FFF
        .word   5,  4, 0x0800,   0,  0, 0x41,   0x0FFF
        .word   6, 16, 0x0800, 112, 40, 1,      0x0FFF
        .word   7, 16, 0x0801, 136, 40, 1,      0x0FFF
        .word   8, 16, 0x0802, 160, 40, 1,      0x0FFF
        .word   9, 16, 0x0803, 184, 40, 1,      0x0FFF
        .word   10, 18, 0x0800, 208, 40, 1,     0x07FF
        .word   11, 18, 0x0800, 224, 40, 1,     0x03FF
        .word   12, 18, 0x0800, 232, 40, 1,     0x00FF
        .word   13, 19, 0x0800, 248, 40, 2,     0x0F7F
        .word   14, 24, 0x0A08, 272, 40, 1,     0x0FFF
        .word   15, 28, 0x0A04, 296, 40, 1,     0x0FFF
        .word   16, 32, 0x0800,  16, 72, 1,     0x0FFF
        .word   17, 40, 0x0800,  40, 72, 1,     0x0FFF
        .word   0xFFFF

| Bank 3 holds code and the text it hands back.
        .section .bank3,"ax"
        bank_header 3
        lea     bank3_text(pc),a0
        moveq   #0,d0
1:      tst.b   (a0)+
        beq.s   2f
        addq.b  #1,d0
        bra.s   1b
2:      add.b   #0x33-10,d0                     | "FROM BANK3" has 10 letters
        rts
bank3_text:
        .asciz  "FROM BANK3"
