// The SSG: three tone generators, the noise generator, the mixer and the
// envelope, stepped at 8 MHz / 32 and brought to the FM sample rate.
#include <algorithm>
#include <cstdint>

#include "units.h"

namespace ymfm {

namespace {

// Chip clocks per SSG step: a tone of period TP toggles every TP steps, so it
// sounds at 8 MHz / (64 TP).
constexpr uint32_t CLOCKS_PER_TICK = 32;
constexpr uint32_t CLOCKS_PER_FRAME = 144;

// Moves every counter on by `ticks`, all of which change nothing.
void skip_ticks(ssg_state &ssg, uint32_t ticks) {
    for (uint32_t c = 0; c < 3; c++) ssg.tone_count[c] = uint16_t(ssg.tone_count[c] + ticks);
    ssg.noise_count = uint8_t(ssg.noise_count + (ticks + ssg.noise_prescale) / 2);
    ssg.noise_prescale = uint8_t((ssg.noise_prescale + ticks) & 1);
    if (!ssg.env_holding) ssg.env_count = uint16_t(ssg.env_count + ticks);
}

// Brings the counters up to date with the quiet ticks taken so far.
void settle(ssg_state &ssg) {
    if (ssg.unsettled_ticks) skip_ticks(ssg, ssg.unsettled_ticks);
    ssg.unsettled_ticks = 0;
}

void decode_periods(ssg_state &ssg) {
    for (uint32_t c = 0; c < 3; c++) {
        uint32_t p = ((ssg.regs[2 * c + 1] & 15u) << 8) | ssg.regs[2 * c];
        ssg.tone_period[c] = uint16_t(p ? p : 1);
    }
    uint32_t np = ssg.regs[6] & 31u;
    ssg.noise_period = uint8_t(np ? np : 1);
    uint32_t ep = ssg.regs[11] | (uint32_t(ssg.regs[12]) << 8);
    ssg.env_period = ep ? ep : 1;
}

void envelope_restart(ssg_state &ssg) {
    ssg.env_count = 0;
    ssg.env_pos = 0;
    ssg.env_holding = false;
    ssg.env_rising = (ssg.regs[13] & 4) != 0;
    ssg.env_level = ssg.env_rising ? 0 : 31;
}

// One of the 32 envelope steps; the shape decides what follows the last one.
void envelope_step(ssg_state &ssg) {
    if (ssg.env_holding) return;
    if (++ssg.env_pos >= 32) {
        uint8_t shape = ssg.regs[13] & 15;
        bool cont = shape & 8, alternate = shape & 2, hold = shape & 1;
        if (!cont) {
            ssg.env_holding = true;
            ssg.env_level = 0;
            return;
        }
        if (hold) {
            ssg.env_holding = true;
            ssg.env_level = (alternate ? !ssg.env_rising : ssg.env_rising) ? 31 : 0;
            return;
        }
        if (alternate) ssg.env_rising = !ssg.env_rising;
        ssg.env_pos = 0;
    }
    ssg.env_level = ssg.env_rising ? ssg.env_pos : uint8_t(31 - ssg.env_pos);
}

int32_t mix(const ssg_state &ssg, const ym_tables &t) {
    int32_t sum = 0;
    uint8_t mixer = ssg.regs[7];
    uint32_t noise = ssg.noise_lfsr & 1;
    for (uint32_t c = 0; c < 3; c++) {
        uint32_t tone_off = (mixer >> c) & 1, noise_off = (mixer >> (c + 3)) & 1;
        if (!((ssg.tone_out[c] | tone_off) & (noise | noise_off))) continue;
        uint8_t vol = ssg.regs[8 + c];
        uint32_t level = (vol & 0x10) ? ssg.env_level : ((vol & 15) ? (vol & 15u) * 2 + 1 : 0);
        sum += t.ssg_amplitude[level];
    }
    return sum;
}

// One SSG step; true when the output may have changed.
bool tick(ssg_state &ssg) {
    bool changed = false;
    for (uint32_t c = 0; c < 3; c++) {
        if (++ssg.tone_count[c] >= ssg.tone_period[c]) {
            ssg.tone_count[c] = 0;
            ssg.tone_out[c] ^= 1;
            changed = true;
        }
    }
    ssg.noise_prescale ^= 1;
    if (ssg.noise_prescale == 0 && ++ssg.noise_count >= ssg.noise_period) {
        ssg.noise_count = 0;
        uint32_t bit = (ssg.noise_lfsr ^ (ssg.noise_lfsr >> 3)) & 1;
        ssg.noise_lfsr = (ssg.noise_lfsr >> 1) | (bit << 16);
        changed = true;
    }
    if (++ssg.env_count >= ssg.env_period) {
        ssg.env_count = 0;
        envelope_step(ssg);
        changed = true;
    }
    return changed;
}

}  // namespace

void ssg_reset(ssg_state &ssg) {
    ssg = ssg_state{};
    envelope_restart(ssg);
    ssg.env_holding = true;
    ssg.env_level = 0;
}

void ssg_write(ssg_state &ssg, uint8_t reg, uint8_t value) {
    settle(ssg);
    ssg.regs[reg & 15] = value;
    decode_periods(ssg);
    if ((reg & 15) == 13) envelope_restart(ssg);
    ssg.output = mix(ssg, ym_get_tables());
    ssg.quiet_ticks = 0;  // recounted at the next frame
}

namespace {

// Ticks until the first one that changes anything; the output holds till then.
uint32_t ticks_to_next_event(const ssg_state &ssg) {
    uint32_t next = UINT32_MAX;
    for (uint32_t c = 0; c < 3; c++) {
        uint32_t left = ssg.tone_count[c] + 1u >= ssg.tone_period[c] ? 1 : ssg.tone_period[c] - ssg.tone_count[c];
        next = std::min(next, left);
    }
    uint32_t noise_clocks = ssg.noise_count + 1u >= ssg.noise_period ? 1 : ssg.noise_period - ssg.noise_count;
    next = std::min(next, 2 * noise_clocks - ssg.noise_prescale);
    if (!ssg.env_holding) {
        uint32_t left = ssg.env_count + 1u >= ssg.env_period ? 1 : ssg.env_period - ssg.env_count;
        next = std::min(next, left);
    }
    return next;
}

}  // namespace

int32_t ssg_clock(ssg_state &ssg, const ym_tables &t, bool average) {
    // The output holds its level between steps; a frame's value is its mean
    // over the frame's clocks, a box filter down to the output rate. Steps
    // that change nothing are taken together.
    if (ssg.quiet_ticks == 0) {
        settle(ssg);
        ssg.quiet_ticks = ticks_to_next_event(ssg);
    }
    uint32_t remaining = CLOCKS_PER_FRAME;
    int32_t area = 0;
    while (remaining >= ssg.clocks_to_tick) {
        if (ssg.quiet_ticks > 1) {
            uint32_t fit = 1 + (remaining - ssg.clocks_to_tick) / CLOCKS_PER_TICK;
            uint32_t ticks = std::min(fit, ssg.quiet_ticks - 1);
            uint32_t span = ssg.clocks_to_tick + (ticks - 1) * CLOCKS_PER_TICK;
            area += ssg.output * int32_t(span);
            remaining -= span;
            ssg.unsettled_ticks += ticks;
            ssg.quiet_ticks -= ticks;
        } else {
            area += ssg.output * int32_t(ssg.clocks_to_tick);
            remaining -= ssg.clocks_to_tick;
            settle(ssg);
            if (tick(ssg)) ssg.output = mix(ssg, t);
            ssg.quiet_ticks = ticks_to_next_event(ssg);
        }
        ssg.clocks_to_tick = CLOCKS_PER_TICK;
    }
    area += ssg.output * int32_t(remaining);
    ssg.clocks_to_tick -= remaining;
    return average ? area / int32_t(CLOCKS_PER_FRAME) : ssg.output;
}

}  // namespace ymfm
