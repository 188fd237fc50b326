; System sound driver of the demo set (Z80).
;
; Runs from reset while the system sound ROM is mapped. It answers every
; command with the command's complement on the reply latch; command 0x01
; (hello) also plays the boot chime: SSG channel A at 440 Hz for 30 ticks of
; timer A (half a second), then silence. Nothing else sounds.

YM_ADDR0:       equ 0x04
YM_DATA0:       equ 0x05
YM_ADDR1:       equ 0x06
YM_DATA1:       equ 0x07
NMI_ON:         equ 0x08
REPLY:          equ 0x0C

CMD_HELLO:      equ 0x01
CHIME_TICKS:    equ 30
CHIME_PERIOD:   equ 284             ; 125 kHz / 284 = 440 Hz
TIMER_A:        equ 98              ; (1024 - 98) * 72 cycles = 1/60 s

cmd:            equ 0xF800
cmd_flag:       equ 0xF801
chime_left:     equ 0xF802

        org 0x0000
        di
        jp start

        ds 0x0038 - $          ; z80asm does not pad at org
        ei                          ; the timer is polled, never taken
        reti

        ds 0x0066 - $
nmi:
        push af
        in a,(0x00)
        ld (cmd),a
        ld a,1
        ld (cmd_flag),a
        pop af
        retn

start:
        ld sp,0x0000
        im 1
        xor a
        out (REPLY),a
        ld (cmd_flag),a
        ld (chime_left),a
        call silence
        ld de,0x2400 + (TIMER_A >> 2)
        call ym0
        ld de,0x2500 + (TIMER_A & 3)
        call ym0
        ld de,0x2715                ; run timer A with its flag
        call ym0
        out (NMI_ON),a

main:
        ld a,(cmd_flag)
        or a
        jr z,tick
        xor a
        ld (cmd_flag),a
        ld a,(cmd)
        cp CMD_HELLO
        call z,chime
        ld a,(cmd)
        cpl
        out (REPLY),a

tick:
        in a,(YM_ADDR0)             ; timer flags
        and 1
        jr z,main
        ld de,0x2715                ; acknowledge timer A, keep it running
        call ym0
        ld a,(chime_left)
        or a
        jr z,main
        dec a
        ld (chime_left),a
        jr nz,main
        ld de,0x0800                ; chime over: channel A volume 0
        call ym0
        jr main

chime:
        ld de,0x0000 + (CHIME_PERIOD & 0xFF)
        call ym0
        ld de,0x0100 + (CHIME_PERIOD >> 8)
        call ym0
        ld de,0x073E                ; tone A only
        call ym0
        ld de,0x080C
        call ym0
        ld a,CHIME_TICKS
        ld (chime_left),a
        ret

; Everything quiet: SSG off, FM keys off, both ADPCM units stopped.
silence:
        ld de,0x073F
        call ym0
        ld de,0x0800
        call ym0
        ld de,0x0900
        call ym0
        ld de,0x0A00
        call ym0
        ld de,0x2801
        call ym0
        ld de,0x2802
        call ym0
        ld de,0x2805
        call ym0
        ld de,0x2806
        call ym0
        ld de,0x1001                ; ADPCM-B reset
        call ym0
        ld de,0x00BF                ; ADPCM-A: dump all six channels
        call ym1
        ret

        include "ym_write.inc"
