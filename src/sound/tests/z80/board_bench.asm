; A busy sound program for the board benchmark: four FM channels, six ADPCM-A
; channels and the ADPCM-B channel playing, an FM pitch write every few
; hundred cycles, timer B re-keying the notes and samples, and a command
; answered by NMI as a game's driver does.

        org 0
        di
        jp start

        defs 0x38-$
irq:    push af                 ; timer B: re-key everything, clear the flag
        push bc
        push hl
        ld hl,rekey
        call write_table
        pop hl
        pop bc
        pop af
        ei
        reti

        defs 0x66-$
nmi:    push af
        in a,(0)
        cpl
        out (0x0c),a
        pop af
        retn

start:  ld sp,0
        im 1
        ld c,4                  ; one operator patch for every operator, both banks
bank:   ld d,0x30
op:     ld a,d
        and 3
        cp 3
        jr z,next_op            ; slot 3 of each group does not exist
        ld a,d
        out (c),a
        rrca
        rrca
        rrca
        rrca
        and 0x0f
        sub 3
        ld e,a
        ld hl,patch
        push de
        ld d,0
        add hl,de
        pop de
        ld a,(hl)
        inc c
        out (c),a
        dec c
next_op:
        inc d
        ld a,d
        cp 0x90
        jr nz,op
        inc c
        inc c
        ld a,c
        cp 8
        jr nz,bank
        ld hl,setup
        call write_table
        out (0x08),a            ; NMIs on
        ei
        ld e,0
loop:   ld b,16                 ; about 270 cycles a round
delay:  djnz delay
        inc e
        di                      ; the interrupt writes the chip too: keep
        ld a,0xa1               ; address and data together
        out (4),a               ; sweep channel 1's pitch
        ld a,e
        out (5),a
        ei
        jr loop

; Entries: port (4 or 6), register, value; 0 ends.
write_table:
        ld a,(hl)
        or a
        ret z
        ld c,a
        inc hl
        ld a,(hl)
        out (c),a
        inc c
        inc hl
        ld a,(hl)
        out (c),a
        inc hl
        jr write_table

patch:  db 0x12, 0x10, 0x1f, 0x85, 0x02, 0x2f   ; 0x30-0x80: DT/MUL, TL, KS/AR, AM/DR, SR, SL/RR

setup:  db 4, 0x07, 0x3f        ; SSG tones and noise off, as drivers start
        db 4, 0x22, 0x0b        ; LFO on
        db 4, 0xa5, 0x21, 4, 0xa1, 0x69, 4, 0xb1, 0x31, 4, 0xb5, 0xf3
        db 4, 0xa6, 0x22, 4, 0xa2, 0x69, 4, 0xb2, 0x32, 4, 0xb6, 0xf3
        db 6, 0xa5, 0x24, 6, 0xa1, 0x69, 6, 0xb1, 0x34, 6, 0xb5, 0xf3
        db 6, 0xa6, 0x25, 6, 0xa2, 0x69, 6, 0xb2, 0x35, 6, 0xb6, 0xf3
        db 6, 0x01, 0x3f        ; ADPCM-A total level
        db 6, 0x08, 0xdf, 6, 0x09, 0xdf, 6, 0x0a, 0xdf
        db 6, 0x0b, 0xdf, 6, 0x0c, 0xdf, 6, 0x0d, 0xdf
        db 6, 0x10, 0x00, 6, 0x20, 0x0f     ; channel c plays 4 KB from c × 4 KB
        db 6, 0x11, 0x10, 6, 0x21, 0x1f
        db 6, 0x12, 0x20, 6, 0x22, 0x2f
        db 6, 0x13, 0x30, 6, 0x23, 0x3f
        db 6, 0x14, 0x40, 6, 0x24, 0x4f
        db 6, 0x15, 0x50, 6, 0x25, 0x5f
        db 4, 0x11, 0xc0        ; ADPCM-B: both sides, 0x10000-0x3FFFF, repeating
        db 4, 0x12, 0x00, 4, 0x13, 0x01, 4, 0x14, 0xff, 4, 0x15, 0x03
        db 4, 0x19, 0x00, 4, 0x1a, 0x80, 4, 0x1b, 0xc0
        db 4, 0x10, 0x90
        db 4, 0x26, 0x00        ; timer B at its longest, 294,912 cycles
        db 4, 0x27, 0x2a        ; started, flag enabled and cleared
rekey:  db 4, 0x28, 0x01, 4, 0x28, 0x02, 4, 0x28, 0x05, 4, 0x28, 0x06
        db 4, 0x28, 0xf1, 4, 0x28, 0xf2, 4, 0x28, 0xf5, 4, 0x28, 0xf6
        db 6, 0x00, 0x3f        ; key on all six ADPCM-A channels
        db 4, 0x27, 0x2a        ; clear timer B's flag
        db 0
