// ADPCM-A (six channels at 8 MHz / 432) and ADPCM-B (delta-T, at a rate set
// by delta-N against the FM sample rate).
#include <algorithm>
#include <array>

#include "units.h"

namespace ymfm {

namespace {

constexpr int32_t ADPCM_A_STEPS[49] = {
    16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,  45,  50,  55,  60,  66,   73,
    80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337,  371,
    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552,
};
constexpr int32_t ADPCM_A_INDEX_SHIFT[8] = {-1, -1, -1, -1, 2, 5, 7, 9};

// One ADPCM-A decoding step, by step index and 4-bit code, worked out ahead:
// the signed change of the accumulator and the step index that follows.
struct adpcm_a_step {
    int16_t delta;
    uint8_t next_index;
};
using adpcm_a_step_table = std::array<std::array<adpcm_a_step, 16>, 49>;

constexpr adpcm_a_step_table make_adpcm_a_steps() {
    adpcm_a_step_table table{};
    for (int32_t index = 0; index < 49; index++) {
        for (int32_t code = 0; code < 16; code++) {
            int32_t magnitude = code & 7;
            int32_t delta = ((2 * magnitude + 1) * ADPCM_A_STEPS[index]) >> 3;
            int32_t next = std::clamp(index + ADPCM_A_INDEX_SHIFT[magnitude], 0, 48);
            table[size_t(index)][size_t(code)] = {int16_t((code & 8) ? -delta : delta), uint8_t(next)};
        }
    }
    return table;
}
constexpr adpcm_a_step_table ADPCM_A_DECODE = make_adpcm_a_steps();

// The accumulator is 12 bits wide and wraps.
int32_t wrap_12_bits(int32_t sum) { return ((sum + 2048) & 0xFFF) - 2048; }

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

// A channel's last sample, scaled by its volume: what it adds to each side.
int32_t a_scaled(const adpcm_a_channel &ch) { return (ch.decoder.accumulator * ch.gain) >> ym_tables::ADPCM_A_GAIN_SHIFT; }
int32_t a_output(const adpcm_a_channel &ch, bool playing) { return playing ? a_scaled(ch) : 0; }

// Kept here, apart from the exported form, so the frame loop can have it inline.
void b_decode(adpcm_b_decoder &d, uint8_t nibble) {
    int32_t magnitude = nibble & 7;
    int32_t delta = ((2 * magnitude + 1) * d.step) >> 3;
    int32_t sum = (nibble & 8) ? d.accumulator - delta : d.accumulator + delta;
    // The accumulator saturates at 16 bits.
    d.accumulator = std::clamp(sum, -32768, 32767);
    d.step = std::clamp((d.step * ADPCM_B_STEP_SCALE[magnitude]) >> 6, 127, 24576);
}

}  // namespace

int32_t adpcm_a_decode(adpcm_a_decoder &d, uint8_t nibble) {
    const adpcm_a_step &step = ADPCM_A_DECODE[size_t(d.step_index)][nibble & 15u];
    d.accumulator = wrap_12_bits(d.accumulator + step.delta);
    d.step_index = step.next_index;
    return d.accumulator;
}

int32_t adpcm_b_decode(adpcm_b_decoder &d, uint8_t nibble) {
    b_decode(d, nibble);
    return d.accumulator;
}

// ---- ADPCM-A --------------------------------------------------------------

void adpcm_a_reset(adpcm_a_state &a, const ym_tables &t) {
    a = adpcm_a_state{};
    // The channels come out of reset on both sides at their full level.
    for (uint8_t reg = 0x08; reg <= 0x0D; reg++) adpcm_a_write(a, t, reg, 0xDF);
}

void adpcm_a_write(adpcm_a_state &a, const ym_tables &t, uint8_t reg, uint8_t value) {
    a.regs[reg] = value;
    if (reg == 0x00) {
        bool dump = (value & 0x80) != 0;
        for (uint32_t c = 0; c < 6; c++) {
            if (!((value >> c) & 1)) continue;
            adpcm_a_channel &ch = a.channel[c];
            if (dump) {
                a.playing &= uint8_t(~(1u << c));
            } else {
                ch.start = a_start(a, c);
                ch.end = a_end(a, c);
                ch.address = ch.start;
                ch.decoder = adpcm_a_decoder{};
                ch.low_nibble = false;
                ch.end_played = false;
                a.playing |= uint8_t(1u << c);
            }
        }
    } else if (reg == 0x01) {
        a.total_level = value & 0x3F;
        for (adpcm_a_channel &ch : a.channel) a_update_gain(ch, a, t);
    } else if (reg >= 0x08 && reg <= 0x0D) {
        adpcm_a_channel &ch = a.channel[reg - 0x08];
        ch.level = value & 0x1F;
        ch.left = (value & 0x80) != 0;
        ch.right = (value & 0x40) != 0;
        a_update_gain(ch, a, t);
    } else {
        return;
    }
    // The held output follows the new levels and key states at once.
    a.out_left = a.out_right = 0;
    for (uint32_t c = 0; c < 6; c++) {
        const adpcm_a_channel &ch = a.channel[c];
        const int32_t out = a_output(ch, (a.playing >> c) & 1);
        a.out_left += ch.left ? out : 0;
        a.out_right += ch.right ? out : 0;
    }
}

namespace {

// One sample of every playing channel (8 MHz / 432); the held output
// becomes their sum.
void a_clock(adpcm_a_state &a, ymfm_interface &intf, uint8_t &end_flags) {
    int32_t sum_left = 0, sum_right = 0;
    const uint32_t playing = a.playing;
    for (uint32_t c = 0; c < 6; c++) {
        if (!((playing >> c) & 1)) continue;
        adpcm_a_channel &ch = a.channel[c];
        uint8_t nibble;
        if (!ch.low_nibble) {
            if (ch.end_played) {
                a.playing &= uint8_t(~(1u << c));
                end_flags |= uint8_t(1u << c);
                continue;
            }
            ch.current_byte = intf.ym_fetch_byte(YM_ACCESS_ADPCM_A, ch.address);
            nibble = ch.current_byte >> 4;
        } else {
            nibble = ch.current_byte & 15;
            // The end address names the sample's last byte, matched on its
            // low 20 bits alone: a start above the end runs on through the
            // 24-bit space up to them.
            ch.end_played = ((ch.address ^ ch.end) & 0xFFFFF) == 0;
            ch.address = (ch.address + 1) & 0xFFFFFF;
        }
        ch.low_nibble = !ch.low_nibble;
        const adpcm_a_step &step = ADPCM_A_DECODE[size_t(ch.decoder.step_index)][nibble];
        ch.decoder.accumulator = wrap_12_bits(ch.decoder.accumulator + step.delta);
        ch.decoder.step_index = step.next_index;
        const int32_t out = a_scaled(ch);
        sum_left += ch.left ? out : 0;
        sum_right += ch.right ? out : 0;
    }
    a.out_left = sum_left;
    a.out_right = sum_right;
}

}  // namespace

void adpcm_a_generate(adpcm_a_state &a, ymfm_interface &intf, uint8_t &end_flags, int32_t *left, int32_t *right, uint32_t n) {
    // With no channel playing the held output is 0 and stays 0.
    if (!a.playing) {
        a.divider = uint8_t((a.divider + n) % 3);
        return;
    }
    uint32_t divider = a.divider;
    int32_t held_left = a.out_left, held_right = a.out_right;
    for (uint32_t i = 0; i < n; i++) {
        // The channels step on every third frame and hold their output between.
        if (++divider == 3) {
            divider = 0;
            a_clock(a, intf, end_flags);
            held_left = a.out_left;
            held_right = a.out_right;
        }
        left[i] += held_left;
        right[i] += held_right;
    }
    a.divider = uint8_t(divider);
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

void adpcm_b_generate(adpcm_b_state &b, ymfm_interface &intf, uint8_t &end_flags, int32_t *left, int32_t *right, uint32_t n) {
    if (!b.playing) return;
    const uint32_t delta_n = uint32_t(b.regs[9]) | (uint32_t(b.regs[10]) << 8);
    const bool repeat = (b.regs[0] & 0x10) != 0;
    const int32_t level = b.regs[11];
    const int32_t left_mask = (b.regs[1] & 0x80) ? -1 : 0, right_mask = (b.regs[1] & 0x40) ? -1 : 0;
    uint32_t position = b.position, address = b.address;
    uint8_t byte = b.current_byte;
    bool low_nibble = b.low_nibble;
    adpcm_b_decoder decoder = b.decoder;
    int32_t previous = b.previous;
    for (uint32_t i = 0; i < n; i++) {
        position += delta_n;
        if (position >= 0x10000) {
            position -= 0x10000;
            if (!low_nibble && address > b.end) {
                // A looping sample never ends: the flag is for one that stops.
                if (!repeat) {
                    end_flags |= 0x80;
                    b.playing = false;
                    break;
                }
                address = b.start;
                decoder = adpcm_b_decoder{};
            }
            uint8_t nibble;
            if (!low_nibble) {
                byte = intf.ym_fetch_byte(YM_ACCESS_ADPCM_B, address);
                nibble = byte >> 4;
            } else {
                nibble = byte & 15;
                address++;
            }
            low_nibble = !low_nibble;
            previous = decoder.accumulator;
            b_decode(decoder, nibble);
        }
        // Linear interpolation between the last two samples, by the rate counter.
        const int64_t span = int64_t(decoder.accumulator) - previous;
        const int32_t sample = previous + int32_t((span * int64_t(position)) >> 16);
        const int32_t out = (sample * level) >> 9;
        left[i] += out & left_mask;
        right[i] += out & right_mask;
    }
    b.position = position;
    b.address = address;
    b.current_byte = byte;
    b.low_nibble = low_nibble;
    b.decoder = decoder;
    b.previous = previous;
}

}  // namespace ymfm
