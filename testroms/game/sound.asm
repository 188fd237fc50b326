; Game sound driver of the demo set (Z80), the game's sound ROM from address 0.
;
; Commands arrive by NMI into a ring and are carried out by the main loop,
; which answers each on the reply latch. Music runs from the timer-A
; interrupt, 60 ticks a second: FM channel 1 plays the tune, SSG channel A
; the bass. The tune lives in ROM bank 4 (window 0x8000), the effect table in
; bank 12 (window 0xC000).

        include "samples.inc"

YM_ADDR0:       equ 0x04
YM_DATA0:       equ 0x05
YM_ADDR1:       equ 0x06
YM_DATA1:       equ 0x07
NMI_ON:         equ 0x08
REPLY:          equ 0x0C
BANK_C000:      equ 0x0A        ; 8 KB window, read with the bank in A
BANK_8000:      equ 0x0B        ; 16 KB window

SONG_BANK:      equ 4           ; ROM 0x10000
CHECK_BANK:     equ 5           ; ROM 0x14000, holds CHECK_REPLY
EFFECT_BANK:    equ 12          ; ROM 0x18000
CHECK_REPLY:    equ 0xB5
TIMER_A:        equ 98          ; (1024 - 98) * 72 cycles = 1/60 s

SONG:           equ 0x8000
EFFECTS:        equ 0xC000

q_head:         equ 0xF800
q_tail:         equ 0xF801
music_on:       equ 0xF802
note_left:      equ 0xF803
song_ptr:       equ 0xF804      ; word
QUEUE:          equ 0xF900      ; 256-byte ring, indexed by q_head/q_tail

        org 0x0000
        di
        jp start

        ds 0x0038 - $           ; z80asm does not pad at org
irq:
        ex af,af'
        exx
        ld de,0x2715            ; acknowledge timer A, keep it running
        call ym0
        call music_tick
        exx
        ex af,af'
        ei
        reti

        ds 0x0066 - $
nmi:
        push af
        push hl
        ld hl,q_tail
        ld l,(hl)
        ld h,QUEUE >> 8
        in a,(0x00)
        ld (hl),a
        ld hl,q_tail
        inc (hl)
        pop hl
        pop af
        retn

start:
        ld sp,0x0000
        im 1
        xor a
        out (REPLY),a
        ld hl,0xF800            ; clear the variables
        ld de,0xF801
        ld bc,0x00FF
        ld (hl),a
        ldir
        ld a,SONG_BANK
        in a,(BANK_8000)
        ld a,EFFECT_BANK
        in a,(BANK_C000)
        ld hl,init_bank0
        call ym0_table
        ld hl,init_bank1
        call ym1_table
        out (NMI_ON),a
        ei

main:
        ld a,(q_head)
        ld hl,q_tail
        cp (hl)
        jr z,main
        ld l,a
        ld h,QUEUE >> 8
        ld b,(hl)
        inc a
        ld (q_head),a
        di                      ; keep the music's register writes apart
        ld a,b
        call command
        ei
        out (REPLY),a
        jr main

; a = command; returns the reply in a.
command:
        cp 0x02
        jr z,cmd_music_on
        cp 0x03
        jr z,cmd_music_off
        cp 0x20
        jr z,cmd_voice
        cp 0x30
        jr z,cmd_bank_check
        ld c,a
        and 0xFC
        cp 0x10
        ld a,c
        jr z,cmd_effect
        cpl
        ret

cmd_music_on:
        ld hl,SONG
        ld (song_ptr),hl
        ld a,1
        ld (note_left),a
        ld (music_on),a
        ld a,0x02
        cpl
        ret

cmd_music_off:
        xor a
        ld (music_on),a
        ld de,0x2801            ; FM channel 1 key off
        call ym0
        ld de,0x0800
        call ym0
        ld a,0x03
        cpl
        ret

; ADPCM-A channel n (command 0x10 + n) plays effect n of the table.
cmd_effect:
        and 3
        ld c,a
        add a,a
        add a,a
        ld l,a
        ld h,EFFECTS >> 8
        ld a,0x10
        add a,c
        ld d,a
        ld e,(hl)               ; start, low and high
        call ym1
        inc hl
        ld a,d
        add a,8
        ld d,a
        ld e,(hl)
        call ym1
        inc hl
        ld a,d
        add a,8
        ld d,a
        ld e,(hl)               ; end, low and high
        call ym1
        inc hl
        ld a,d
        add a,8
        ld d,a
        ld e,(hl)
        call ym1
        ld b,c
        ld a,1
        inc b
        jr key_count
key_shift:
        add a,a
key_count:
        djnz key_shift
        ld e,a
        ld d,0x00               ; key on
        call ym1
        ld a,c
        add a,0x10
        cpl
        ret

cmd_voice:
        ld hl,voice_regs
        call ym0_table
        ld a,0x20
        cpl
        ret

cmd_bank_check:
        ld a,CHECK_BANK
        in a,(BANK_8000)
        ld a,(0x8000)
        ld c,a
        ld a,SONG_BANK
        in a,(BANK_8000)
        ld a,c
        ret

; One tick of the tune: entries of F-number low, block and F-number high,
; SSG period low and high, SSG volume, length in ticks; 0xFF starts over.
music_tick:
        ld a,(music_on)
        or a
        ret z
        ld hl,note_left
        dec (hl)
        ret nz
        ld hl,(song_ptr)
        ld a,(hl)
        cp 0xFF
        jr nz,next_note
        ld hl,SONG
next_note:
        ld de,0x2801            ; key off before the new note
        call ym0
        inc hl
        ld d,0xA5
        ld e,(hl)
        call ym0
        dec hl
        ld d,0xA1
        ld e,(hl)
        call ym0
        ld de,0x28F1            ; key on, all four operators
        call ym0
        inc hl
        inc hl
        ld d,0x00
        ld e,(hl)
        call ym0
        inc hl
        ld d,0x01
        ld e,(hl)
        call ym0
        inc hl
        ld d,0x08
        ld e,(hl)
        call ym0
        inc hl
        ld a,(hl)
        ld (note_left),a
        inc hl
        ld (song_ptr),hl
        ret

        include "ym_write.inc"

; Register/value pairs from hl, up to register 0xFF.
ym0_table:
        ld d,(hl)
        inc hl
        ld a,d
        cp 0xFF
        ret z
        ld e,(hl)
        inc hl
        call ym0
        jr ym0_table

ym1_table:
        ld d,(hl)
        inc hl
        ld a,d
        cp 0xFF
        ret z
        ld e,(hl)
        inc hl
        call ym1
        jr ym1_table

init_bank0:
        ; SSG: tone A only, silent until the music starts
        defb 0x07, 0x3E, 0x08, 0x00, 0x09, 0x00, 0x0A, 0x00
        ; FM channel 1: algorithm 7 with operator 1 alone audible, a sine
        defb 0x31, 0x01, 0x35, 0x01, 0x39, 0x01, 0x3D, 0x01
        defb 0x41, 0x10, 0x45, 0x7F, 0x49, 0x7F, 0x4D, 0x7F
        defb 0x51, 0x1F, 0x55, 0x1F, 0x59, 0x1F, 0x5D, 0x1F
        defb 0x61, 0x00, 0x65, 0x00, 0x69, 0x00, 0x6D, 0x00
        defb 0x71, 0x00, 0x75, 0x00, 0x79, 0x00, 0x7D, 0x00
        defb 0x81, 0x0F, 0x85, 0x0F, 0x89, 0x0F, 0x8D, 0x0F
        defb 0x91, 0x00, 0x95, 0x00, 0x99, 0x00, 0x9D, 0x00
        defb 0xB1, 0x07, 0xB5, 0xC0
        ; ADPCM-B stopped
        defb 0x10, 0x01
        ; timer A at 60 Hz, running, its flag raising the interrupt
        defb 0x24, TIMER_A >> 2, 0x25, TIMER_A & 3, 0x27, 0x15
        defb 0xFF

init_bank1:
        ; ADPCM-A: full master level, channels 0-3 on both sides
        defb 0x00, 0xBF, 0x01, 0x3F
        defb 0x08, 0xDF, 0x09, 0xDF, 0x0A, 0xDF, 0x0B, 0xDF
        defb 0xFF

voice_regs:
        defb 0x10, 0x01, 0x11, 0xC0
        defb 0x12, SMP_VOICE_START & 0xFF, 0x13, SMP_VOICE_START >> 8
        defb 0x14, SMP_VOICE_END & 0xFF, 0x15, SMP_VOICE_END >> 8
        defb 0x19, VOICE_DELTA_N & 0xFF, 0x1A, VOICE_DELTA_N >> 8
        defb 0x1B, 0xFF, 0x10, 0x80
        defb 0xFF
