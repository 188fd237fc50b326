// ADPCM-A (six channels at 8 MHz / 432) and ADPCM-B (delta-T, at a rate set
// by delta-N against the FM sample rate).
#include <algorithm>

#include "units.h"

namespace ymfm {

namespace {

constexpr int32_t ADPCM_A_STEPS[49] = {
    16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,  45,  50,  55,  60,  66,   73,
    80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337,  371,
    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552,
};
constexpr int32_t ADPCM_A_INDEX_SHIFT[8] = {-1, -1, -1, -1, 2, 5, 7, 9};

// ADPCM-B step scaling in 64ths, by the code's magnitude.
constexpr int32_t ADPCM_B_STEP_SCALE[8] = {57, 57, 57, 57, 77, 102, 128, 153};

uint32_t a_start(const adpcm_a_state &a, uint32_t c) {
    return ((uint32_t(a.regs[0x18 + c]) << 8 | a.regs[0x10 + c]) << 8);
}
uint32_t a_end(const adpcm_a_state &a, uint32_t c) {
    return ((uint32_t(a.regs[0x28 + c]) << 8 | a.regs[0x20 + c]) << 8) | 0xFF;
}

void a_update_gain(adpcm_a_channel &ch, const adpcm_a_state &a, const ym_tables &t) {
    // Both levels attenuate in 0.75 dB steps from their maximum.
    ch.gain = t.adpcm_a_gain[(63u - a.total_level) + (31u - ch.level)];
}

void a_update_output(adpcm_a_channel &ch) {
    int32_t out = ch.playing ? (ch.decoder.accumulator * ch.gain) >> 8 : 0;
    ch.out_left = ch.left ? out : 0;
    ch.out_right = ch.right ? out : 0;
}

}  // namespace

int32_t adpcm_a_decode(adpcm_a_decoder &d, uint8_t nibble) {
    int32_t magnitude = nibble & 7;
    int32_t delta = ((2 * magnitude + 1) * ADPCM_A_STEPS[d.step_index]) >> 3;
    int32_t sum = (nibble & 8) ? d.accumulator - delta : d.accumulator + delta;
    // The accumulator is 12 bits wide and wraps.
    d.accumulator = ((sum + 2048) & 0xFFF) - 2048;
    d.step_index = std::clamp(d.step_index + ADPCM_A_INDEX_SHIFT[magnitude], 0, 48);
    return d.accumulator;
}

int32_t adpcm_b_decode(adpcm_b_decoder &d, uint8_t nibble) {
    int32_t magnitude = nibble & 7;
    int32_t delta = ((2 * magnitude + 1) * d.step) >> 3;
    int32_t sum = (nibble & 8) ? d.accumulator - delta : d.accumulator + delta;
    // The accumulator saturates at 16 bits.
    d.accumulator = std::clamp(sum, -32768, 32767);
    d.step = std::clamp((d.step * ADPCM_B_STEP_SCALE[magnitude]) >> 6, 127, 24576);
    return d.accumulator;
}

// ---- ADPCM-A --------------------------------------------------------------

void adpcm_a_reset(adpcm_a_state &a, const ym_tables &t) {
    a = adpcm_a_state{};
    for (adpcm_a_channel &ch : a.channel) a_update_gain(ch, a, t);
}

void adpcm_a_write(adpcm_a_state &a, const ym_tables &t, uint8_t reg, uint8_t value) {
    a.regs[reg] = value;
    if (reg == 0x00) {
        bool dump = (value & 0x80) != 0;
        for (uint32_t c = 0; c < 6; c++) {
            if (!((value >> c) & 1)) continue;
            adpcm_a_channel &ch = a.channel[c];
            if (dump) {
                ch.playing = false;
            } else {
                ch.start = a_start(a, c);
                ch.end = a_end(a, c);
                ch.address = ch.start;
                ch.decoder = adpcm_a_decoder{};
                ch.low_nibble = false;
                ch.playing = true;
            }
            a_update_output(ch);
        }
    } else if (reg == 0x01) {
        a.total_level = value & 0x3F;
        for (adpcm_a_channel &ch : a.channel) {
            a_update_gain(ch, a, t);
            a_update_output(ch);
        }
    } else if (reg >= 0x08 && reg <= 0x0D) {
        adpcm_a_channel &ch = a.channel[reg - 0x08];
        ch.level = value & 0x1F;
        ch.left = (value & 0x80) != 0;
        ch.right = (value & 0x40) != 0;
        a_update_gain(ch, a, t);
        a_update_output(ch);
    } else {
        return;
    }
    a.out_left = a.out_right = 0;
    for (const adpcm_a_channel &ch : a.channel) {
        a.out_left += ch.out_left;
        a.out_right += ch.out_right;
    }
}

void adpcm_a_clock(adpcm_a_state &a, ymfm_interface &intf, uint8_t &end_flags) {
    a.out_left = a.out_right = 0;
    for (uint32_t c = 0; c < 6; c++) {
        adpcm_a_channel &ch = a.channel[c];
        if (!ch.playing) continue;
        uint8_t nibble;
        if (!ch.low_nibble) {
            // The end address names the sample's last byte.
            if (ch.address > ch.end) {
                ch.playing = false;
                end_flags |= uint8_t(1u << c);
                a_update_output(ch);
                continue;
            }
            ch.current_byte = intf.ym_fetch_byte(YM_ACCESS_ADPCM_A, ch.address);
            nibble = ch.current_byte >> 4;
            ch.low_nibble = true;
        } else {
            nibble = ch.current_byte & 15;
            ch.low_nibble = false;
            ch.address++;
        }
        adpcm_a_decode(ch.decoder, nibble);
        a_update_output(ch);
        a.out_left += ch.out_left;
        a.out_right += ch.out_right;
    }
}

// ---- ADPCM-B --------------------------------------------------------------

void adpcm_b_reset(adpcm_b_state &b) { b = adpcm_b_state{}; }

void adpcm_b_write(adpcm_b_state &b, uint8_t reg, uint8_t value) {
    b.regs[reg & 15] = value;
    if ((reg & 15) != 0) return;
    // Control: bit 0 resets, bit 7 starts, bit 4 repeats at the end.
    if (!(value & 1) && (value & 0x80)) {
        b.start = (uint32_t(b.regs[3]) << 8 | b.regs[2]) << 8;
        b.end = ((uint32_t(b.regs[5]) << 8 | b.regs[4]) << 8) | 0xFF;
        b.address = b.start;
        b.decoder = adpcm_b_decoder{};
        b.previous = 0;
        b.position = 0;
        b.low_nibble = false;
        b.playing = true;
    } else {
        b.playing = false;
    }
}

void adpcm_b_clock(adpcm_b_state &b, ymfm_interface &intf, uint8_t &end_flags, int32_t &left, int32_t &right) {
    if (!b.playing) return;
    b.position += uint32_t(b.regs[9]) | (uint32_t(b.regs[10]) << 8);
    if (b.position >= 0x10000) {
        b.position -= 0x10000;
        if (!b.low_nibble && b.address > b.end) {
            end_flags |= 0x80;
            if (!(b.regs[0] & 0x10)) {
                b.playing = false;
                return;
            }
            b.address = b.start;
            b.decoder = adpcm_b_decoder{};
        }
        uint8_t nibble;
        if (!b.low_nibble) {
            b.current_byte = intf.ym_fetch_byte(YM_ACCESS_ADPCM_B, b.address);
            nibble = b.current_byte >> 4;
            b.low_nibble = true;
        } else {
            nibble = b.current_byte & 15;
            b.low_nibble = false;
            b.address++;
        }
        b.previous = b.decoder.accumulator;
        adpcm_b_decode(b.decoder, nibble);
    }
    // Linear interpolation between the last two samples, by the rate counter.
    int64_t span = int64_t(b.decoder.accumulator) - b.previous;
    int32_t sample = b.previous + int32_t((span * int64_t(b.position)) >> 16);
    int32_t out = (sample * int32_t(b.regs[11])) >> 9;
    if (b.regs[1] & 0x80) left += out;
    if (b.regs[1] & 0x40) right += out;
}

}  // namespace ymfm
