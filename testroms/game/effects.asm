; The effect table, in ROM bank 12 (seen at 0xC000): for ADPCM-A channels
; 0-3 the first and last 256-byte block of their sample.

        include "samples.inc"
        org 0xC000
        defb SMP_BEEP_START & 0xFF, SMP_BEEP_START >> 8, SMP_BEEP_END & 0xFF, SMP_BEEP_END >> 8
        defb SMP_COIN_START & 0xFF, SMP_COIN_START >> 8, SMP_COIN_END & 0xFF, SMP_COIN_END >> 8
        defb SMP_NOISE_START & 0xFF, SMP_NOISE_START >> 8, SMP_NOISE_END & 0xFF, SMP_NOISE_END >> 8
        defb SMP_THUMP_START & 0xFF, SMP_THUMP_START >> 8, SMP_THUMP_END & 0xFF, SMP_THUMP_END >> 8
