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
    // Linear gain of 0.75 dB attenuation steps, 512 = 0 dB.
    int32_t adpcm_a_gain[128];
};
const ym_tables &ym_get_tables();

// FM.
void fm_reset(fm_state &fm, uint8_t channel_mask);
void fm_write(ym2610_engine &engine, uint32_t bank, uint8_t reg, uint8_t value);
void fm_key(fm_channel &ch, uint8_t op_bits);
// Makes n FM samples: left[i] and right[i] := the sum of every present
// channel's output in sample i. Any n; the work goes in chunks of FM_CHUNK.
constexpr uint32_t FM_CHUNK = 256;
void fm_generate(fm_state &fm, const ym_tables &t, int32_t *left, int32_t *right, uint32_t n);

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
