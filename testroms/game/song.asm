; The tune, in ROM bank 4 (seen at 0x8000). Entries: F-number low, block << 3
; | F-number high (FM channel 1), SSG period low and high (channel A, at
; 125 kHz / period), SSG volume, length in 1/60 s ticks. The first note is A4
; (440 Hz) on FM alone for a full second; the bass joins after it.

        org 0x8000
A4:     equ 1038 + (4 << 11)
CS5:    equ 1308 + (4 << 11)
E5:     equ 1555 + (4 << 11)
A5:     equ 1038 + (5 << 11)
A2:     equ 1136
CS3:    equ 902
E3:     equ 758

        defb A4 & 0xFF, A4 >> 8, A2 & 0xFF, A2 >> 8, 0, 60
        defb CS5 & 0xFF, CS5 >> 8, CS3 & 0xFF, CS3 >> 8, 10, 30
        defb E5 & 0xFF, E5 >> 8, E3 & 0xFF, E3 >> 8, 10, 30
        defb A5 & 0xFF, A5 >> 8, A2 & 0xFF, A2 >> 8, 10, 60
        defb E5 & 0xFF, E5 >> 8, E3 & 0xFF, E3 >> 8, 10, 30
        defb CS5 & 0xFF, CS5 >> 8, CS3 & 0xFF, CS3 >> 8, 10, 30
        defb 0xFF
