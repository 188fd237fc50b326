// Tables computed once from the chip's defining curves.
#include <cmath>

#include "units.h"

namespace ymfm {

namespace {

// The top step of the SSG's DAC, for one channel.
constexpr double SSG_FULL_SCALE = 16382.0;

ym_tables build_tables() {
    ym_tables t{};
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 256; i++) {
        // Sampled at the middle of each step, so the table never reaches sin = 0.
        double s = std::sin((2.0 * i + 1.0) * pi / 1024.0);
        t.log_sin[i] = uint16_t(std::lround(-std::log2(s) * 256.0));
        t.exp_mantissa[i] = uint16_t(std::lround(std::exp2((255.0 - i) / 256.0) * 1024.0));
    }
    for (uint32_t x = 0; x < ym_tables::NEGATIVE_HALF; x++) {
        int16_t magnitude = x < 13 * 256 ? int16_t((uint32_t(t.exp_mantissa[x & 0xFF]) << 2) >> (x >> 8)) : 0;
        t.signed_linear[x] = magnitude;
        t.signed_linear[ym_tables::NEGATIVE_HALF + x] = int16_t(-magnitude);
    }
    for (uint32_t p = 0; p < 1024; p++) {
        // The second quarter mirrors the first; the second half negates the first.
        uint32_t index = (p & 0x100) ? (~p & 0xFF) : (p & 0xFF);
        t.wave[p] = uint16_t(t.log_sin[index] + ((p & 0x200) ? ym_tables::NEGATIVE_HALF : 0));
    }
    t.ssg_amplitude[0] = 0;
    for (int level = 1; level < 32; level++)
        t.ssg_amplitude[level] = int32_t(std::lround(SSG_FULL_SCALE * std::pow(10.0, -(31 - level) * 1.5 / 20.0)));
    // Unattenuated, the 12-bit accumulator comes out times 7.5; 63 steps (47 dB) and more are silence.
    const double full_gain = 7.5 * double(1 << ym_tables::ADPCM_A_GAIN_SHIFT);
    for (int i = 0; i < 128; i++)
        t.adpcm_a_gain[i] = i < 63 ? int32_t(std::lround(full_gain * std::pow(10.0, -i * 0.75 / 20.0))) : 0;
    return t;
}

}  // namespace

const ym_tables &ym_get_tables() {
    static const ym_tables tables = build_tables();
    return tables;
}

}  // namespace ymfm
