// The chip's units as free functions over their state records, and the
// tables they share. Private to the model.
#pragma once

#include <cstdint>

#include "ymfm/ym2610.h"

namespace ymfm {

enum fm_env_state : uint8_t { ENV_ATTACK = 0, ENV_DECAY = 1, ENV_SUSTAIN = 2, ENV_RELEASE = 3 };

struct ym_tables {
    // -log2(sin) of a quarter wave, in 1/256 of a power of two.
    uint16_t log_sin[256];
    // 2^-(x/256) for the fraction x, as an 11-bit mantissa (1024 .. 2047).
    uint16_t exp_mantissa[256];
    // A full sine wave by 10-bit phase: the log_sin attenuation, plus
    // NEGATIVE_HALF on the negative half.
    static constexpr uint32_t NEGATIVE_HALF = 8192;
    uint16_t wave[1024];
    // The exponent table applied: 2^-(x/256) as a 13-bit magnitude (0 from
    // 13 * 256 on) for x below NEGATIVE_HALF, negated from NEGATIVE_HALF on.
    // Any wave entry plus any envelope attenuation (up to 4092) stays inside.
    int16_t signed_linear[2 * NEGATIVE_HALF];
    // SSG DAC: 32 levels, 1.5 dB apart, level 0 silent.
    int32_t ssg_amplitude[32];
    // ADPCM-A gain by 0.75 dB attenuation steps, in 1/2^ADPCM_A_GAIN_SHIFT.
    static constexpr uint32_t ADPCM_A_GAIN_SHIFT = 12;
    int32_t adpcm_a_gain[128];
};
const ym_tables &ym_get_tables();

// FM.
void fm_reset(fm_state &fm, uint8_t channel_mask);
void fm_write(ym2610_engine &engine, uint32_t bank, uint8_t reg, uint8_t value);
void fm_key(fm_channel &ch, uint8_t op_bits);
// A write that changes one FM channel's registers and nothing else, made at
// its sample by fm_generate.
struct fm_channel_write {
    uint32_t sample;  // 0 .. n
    uint8_t channel;  // 0-5
    uint8_t bank;
    uint8_t reg;
    uint8_t value;
    // The F-number latches as the write found them (0xA0-0xA2 and 0xA8-0xAA read them).
    uint8_t fnum_latch;
    uint8_t special_fnum_latch;
};
// The channel a write to (bank, reg) with this value changes alone, or
// FM_WRITE_SHARED when it changes what all channels share (LFO, mode,
// timers), or FM_WRITE_NO_CHANNEL when it changes no channel: the F-number
// latches, the registers of the missing fourth slot, bank 1's special-mode
// pitch. For FM registers only: 0x20-0xFF, and in bank 1 0x30-0xFF.
constexpr int FM_WRITE_SHARED = -1;
constexpr int FM_WRITE_NO_CHANNEL = -2;
int fm_write_channel(uint32_t bank, uint8_t reg, uint8_t value);
// Makes n FM samples: left[i] and right[i] := the sum of every present
// channel's output in sample i. Any n; the work goes in chunks of FM_CHUNK.
// The count (at most FM_TIMED_WRITES) writes, in order of their samples, are
// made at them (those at sample n at the end), each after the samples
// before it of its own channel: the same as generating up to each write's
// sample and making it there with fm_write.
constexpr uint32_t FM_CHUNK = 256;
constexpr uint32_t FM_TIMED_WRITES = 256;
void fm_generate(ym2610_engine &engine, const ym_tables &t, int32_t *left, int32_t *right, uint32_t n,
                 const fm_channel_write *writes = nullptr, uint32_t count = 0);

// SSG.
void ssg_reset(ssg_state &ssg);
void ssg_write(ssg_state &ssg, uint8_t reg, uint8_t value);
// Makes n frames of 144 chip clocks into out: the mono output, either
// averaged over each frame or sampled at its end.
void ssg_generate(ssg_state &ssg, const ym_tables &t, bool average, int32_t *out, uint32_t n);

// ADPCM-A. Flags for channels that reached their end are or-ed into end_flags.
void adpcm_a_reset(adpcm_a_state &a, const ym_tables &t);
void adpcm_a_write(adpcm_a_state &a, const ym_tables &t, uint8_t reg, uint8_t value);
// Adds n frames of all six channels into left and right.
void adpcm_a_generate(adpcm_a_state &a, ymfm_interface &intf, uint8_t &end_flags, int32_t *left, int32_t *right, uint32_t n);

// ADPCM-B.
void adpcm_b_reset(adpcm_b_state &b);
void adpcm_b_write(adpcm_b_state &b, uint8_t reg, uint8_t value);
// Adds n frames into left and right.
void adpcm_b_generate(adpcm_b_state &b, ymfm_interface &intf, uint8_t &end_flags, int32_t *left, int32_t *right, uint32_t n);

}  // namespace ymfm
