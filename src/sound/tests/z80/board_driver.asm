; A small sound driver for the board tests. It takes one NMI per command,
; echoes the command on the reply port at once and then answers it:
;   0x1n  the number of timer-A interrupts taken so far
;   0x2n  bank n into 0x8000-0xBFFF through IN A,(0x0B); the byte at 0x8000
;   0x3n  bank n into 0xF000-0xF7FF through IN E,(C);    the byte at 0xF000
;   0x40  timer A started (TA 0x3C0: 4,608 cycles) with its flag enabled;
;         register 0x27 as port 5 reads it back
;   0x5n  chip table n written (0 SSG tone, 1 ADPCM-A sample); 0x5n
;   0x60  port 6, the chip's ADPCM end-of-sample flags
;   other its complement

count:  equ 0xF800              ; timer-A interrupts taken

        org 0
        di
        ld sp,0                 ; the first push lands at 0xFFFF
        im 1
        xor a
        ld (count),a
        out (0x08),a            ; NMIs on
        ei
idle:   jr idle

        defs 0x38-$
irq:    push af                 ; timer A: count it, then clear its flag,
        ld a,(count)            ; leaving it running and enabled
        inc a
        ld (count),a
        ld a,0x27
        out (4),a
        ld a,0x15
        out (5),a
        pop af
        ei
        reti

        defs 0x66-$
nmi:    push af
        in a,(0)
        out (0x0c),a
        push bc
        push de
        push hl
        ld b,a
        and 0xf0
        cp 0x10
        jr z,get_count
        cp 0x20
        jr z,bank3
        cp 0x30
        jr z,bank0
        cp 0x40
        jr z,timer
        cp 0x50
        jr z,table
        cp 0x60
        jr z,end_flags
        ld a,b
        cpl
answer: out (0x0c),a
        pop hl
        pop de
        pop bc
        pop af
        retn

get_count:
        ld a,(count)
        jr answer

bank3:  ld a,b
        and 0x0f
        in a,(0x0b)
        ld a,(0x8000)
        jr answer

bank0:  ld a,b
        and 0x0f
        ld b,a
        ld c,0x08
        in e,(c)
        ld a,(0xf000)
        jr answer

timer:  ld a,0x24
        out (4),a
        ld a,0xf0
        out (5),a
        ld a,0x25
        out (4),a
        xor a
        out (5),a
        ld a,0x27
        out (4),a
        ld a,0x15
        out (5),a
        in a,(5)
        jr answer

end_flags:
        in a,(6)
        jr answer

table:  push bc
        ld a,b
        and 0x0f
        add a,a
        ld e,a
        ld d,0
        ld hl,tables
        add hl,de
        ld a,(hl)
        inc hl
        ld h,(hl)
        ld l,a
write:  ld a,(hl)               ; entries: port (4 or 6), register, value; 0 ends
        or a
        jr z,written
        ld c,a
        inc hl
        ld a,(hl)
        out (c),a
        inc c
        inc hl
        ld a,(hl)
        out (c),a
        inc hl
        jr write
written:
        pop bc
        ld a,b
        jr answer

tables: dw ssg_tone, adpcm_a

ssg_tone:
        db 4, 0x00, 0x40        ; channel A period 0x140
        db 4, 0x01, 0x01
        db 4, 0x07, 0x3e        ; tone A alone
        db 4, 0x08, 0x0f        ; full volume
        db 0

adpcm_a:
        db 6, 0x01, 0x3f        ; total level
        db 6, 0x08, 0xdf        ; channel 0: both sides, full level
        db 6, 0x10, 0x00        ; start 0x000000
        db 6, 0x18, 0x00
        db 6, 0x20, 0x00        ; end 0x0000ff
        db 6, 0x28, 0x00
        db 6, 0x00, 0x01        ; key on channel 0
        db 0
