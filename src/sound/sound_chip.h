// The sound board's YM2610: the chip adapter over the ymfm model, with the
// sample-ROM regions behind it and the mix into stereo sound frames.
#pragma once

#include <cstdint>

#include "ymfm/ym2610.h"

// One stereo sound frame as the output ring holds it.
struct sound_frame {
    int16_t left;
    int16_t right;
};

// The one chip (a korvane_ym): null until sound_chip_create first runs, never freed.
extern ymfm::ymfm_interface *sound_chip;

// Makes the chip on first use, installs up to eight sample regions (laid end
// to end, one address space for ADPCM-A and ADPCM-B; n <= 0 means none),
// sets output mode 2 and resets the chip.
void sound_chip_create(const uint8_t *const *regions, const uint64_t *sizes, int32_t n);
void sound_chip_reset();
// Ports 0-3: bank-0 address and data, bank-1 address and data.
void sound_chip_write(uint32_t port, uint8_t value);
// 0 while there is no chip.
uint8_t sound_chip_read(uint32_t port);
// Makes n frames of 144 chip clocks (72 sound-CPU cycles); silence while there is no chip.
void sound_chip_generate(sound_frame *out, uint64_t n);

// A chip write made between two of the frames of sound_chip_generate_timed.
struct sound_chip_timed_write {
    uint64_t frame;  // made after this many of the call's frames, 0 .. n
    uint8_t port;    // 0-3 as for sound_chip_write
    uint8_t value;
};
// The n frames of sound_chip_generate with `count` writes made in between
// (in order of their frame, those of one frame in array order): the same
// frames and the same chip afterwards as generating up to each write's frame
// and making it there.
void sound_chip_generate_timed(sound_frame *out, uint64_t n, const sound_chip_timed_write *writes, uint64_t count);

// One output sample: the chip's FM + ADPCM value plus its SSG value, saturated to 16 bits.
int16_t sound_chip_mix(int32_t fm_adpcm, int32_t ssg);
