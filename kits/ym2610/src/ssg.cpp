// The SSG: three tone generators, the noise generator, the mixer and the
// envelope, stepped at 8 MHz / 32 and brought to the FM sample rate.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "units.h"

namespace ymfm {

namespace {

// Chip clocks per SSG step: a tone of period TP toggles every TP steps, so it
// sounds at 8 MHz / (64 TP).
constexpr uint32_t CLOCKS_PER_TICK = 32;
constexpr uint32_t CLOCKS_PER_FRAME = 144;

// Longest run of quiet ticks taken together, to keep the tick counts small.
constexpr uint32_t MAX_QUIET_TICKS = 1u << 16;

// Ticks until a counter next reaches its period and restarts from 0. A count
// already at or past the period (the period was just lowered) restarts on
// the next tick.
uint32_t ticks_to_restart(uint32_t count, uint32_t period) {
    return count + 1 >= period ? 1 : period - count;
}

// Runs a counter on by `ticks`; returns how many times it restarted.
uint32_t run_counter(uint32_t &count, uint32_t period, uint32_t ticks) {
    uint32_t first = ticks_to_restart(count, period);
    if (ticks < first) {
        count += ticks;
        return 0;
    }
    uint32_t after = ticks - first;
    // A heard tone or envelope restarts at most once between two events.
    if (after < period) {
        count = after;
        return 1;
    }
    count = after % period;
    return 1 + after / period;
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

// Shifts the 17-bit noise register `shifts` times; each shift feeds bit 0
// xor bit 3 in at bit 16.
void noise_run(ssg_state &ssg, uint32_t shifts) {
    uint32_t lfsr = ssg.noise_lfsr;
    // Fourteen shifts at once: the bits they feed in, bit i xor bit i + 3
    // for i = 0 .. 13, are all bits of the register as it stands, since none
    // reaches bit 3 before the fourteenth shift.
    for (; shifts >= 14; shifts -= 14) lfsr = (lfsr >> 14) | (((lfsr ^ (lfsr >> 3)) & 0x3FFF) << 3);
    for (; shifts > 0; shifts--) lfsr = (lfsr >> 1) | (((lfsr ^ (lfsr >> 3)) & 1) << 16);
    ssg.noise_lfsr = lfsr;
}

// Brings every unit up to date with the ticks taken so far. A unit nobody
// hears may have run on unseen for many ticks; its restarts are counted here.
void settle(ssg_state &ssg) {
    uint32_t ticks = ssg.unsettled_ticks;
    if (!ticks) return;
    ssg.unsettled_ticks = 0;
    for (uint32_t c = 0; c < 3; c++) {
        uint32_t count = ssg.tone_count[c];
        uint32_t flips = run_counter(count, ssg.tone_period[c], ticks);
        ssg.tone_count[c] = uint16_t(count);
        ssg.tone_out[c] ^= uint8_t(flips & 1);
    }
    // The noise counter moves on every second tick.
    uint32_t noise_clocks = (ticks + ssg.noise_prescale) / 2;
    ssg.noise_prescale = uint8_t((ssg.noise_prescale + ticks) & 1);
    uint32_t count = ssg.noise_count;
    noise_run(ssg, run_counter(count, ssg.noise_period, noise_clocks));
    ssg.noise_count = uint8_t(count);
    // A holding envelope stands still until the shape register restarts it.
    if (!ssg.env_holding) {
        count = ssg.env_count;
        uint32_t steps = run_counter(count, ssg.env_period, ticks);
        ssg.env_count = uint16_t(count);
        for (; steps && !ssg.env_holding; steps--) envelope_step(ssg);
    }
}

// A channel's DAC level: its fixed volume or the envelope's.
uint32_t channel_level(const ssg_state &ssg, uint32_t c) {
    uint8_t vol = ssg.regs[8 + c];
    if (vol & 0x10) return ssg.env_level;
    return (vol & 15) ? (vol & 15u) * 2 + 1 : 0;
}

int32_t mix(const ssg_state &ssg, const ym_tables &t) {
    int32_t sum = 0;
    uint8_t mixer = ssg.regs[7];
    uint32_t noise = ssg.noise_lfsr & 1;
    for (uint32_t c = 0; c < 3; c++) {
        uint32_t tone_off = (mixer >> c) & 1, noise_off = (mixer >> (c + 3)) & 1;
        if (!((ssg.tone_out[c] | tone_off) & (noise | noise_off))) continue;
        sum += t.ssg_amplitude[channel_level(ssg, c)];
    }
    // Two thirds of the three channels' sum keeps all three at full level within 16 bits.
    return sum * 2 / 3;
}

// Ticks until the first one that may change the output, which holds till
// then. Only what is heard counts: the tone of a channel that sounds, noise
// that a sounding channel takes, an envelope that a channel uses.
uint32_t ticks_to_next_event(const ssg_state &ssg) {
    uint32_t next = MAX_QUIET_TICKS;
    uint8_t mixer = ssg.regs[7];
    bool noise_heard = false, envelope_heard = false;
    for (uint32_t c = 0; c < 3; c++) {
        // An envelope at level 0 may rise at its next step, which is an event.
        if (ssg.regs[8 + c] & 0x10) envelope_heard = true;
        if (channel_level(ssg, c) == 0) continue;
        if (!((mixer >> c) & 1)) next = std::min(next, ticks_to_restart(ssg.tone_count[c], ssg.tone_period[c]));
        if (!((mixer >> (c + 3)) & 1)) noise_heard = true;
    }
    if (noise_heard) {
        // The register shifts right, so the bit heard k shifts from now is bit
        // k now: the output can change first at the shift that brings down a
        // bit unlike bit 0 (past bit 16 the bits are not known yet).
        uint32_t differs = (ssg.noise_lfsr ^ (ssg.noise_lfsr >> 1)) & 0xFFFF;
        uint32_t shifts = differs ? uint32_t(std::countr_zero(differs)) + 1 : 16;
        uint32_t first = 2 * ticks_to_restart(ssg.noise_count, ssg.noise_period) - ssg.noise_prescale;
        next = std::min(next, first + (shifts - 1) * 2 * ssg.noise_period);
    }
    if (envelope_heard && !ssg.env_holding) next = std::min(next, ticks_to_restart(ssg.env_count, ssg.env_period));
    return next;
}

// Advances by one frame of 144 chip clocks and returns its output. The
// output holds its level between steps; a frame's value is its mean over the
// frame's clocks, a box filter down to the output rate. Steps that change
// nothing are taken together; quiet_ticks is counted on entry.
int32_t ssg_frame(ssg_state &ssg, const ym_tables &t, bool average) {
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
            ssg.unsettled_ticks++;
            settle(ssg);
            ssg.output = mix(ssg, t);
            ssg.quiet_ticks = ticks_to_next_event(ssg);
        }
        ssg.clocks_to_tick = CLOCKS_PER_TICK;
    }
    area += ssg.output * int32_t(remaining);
    ssg.clocks_to_tick -= remaining;
    return average ? area / int32_t(CLOCKS_PER_FRAME) : ssg.output;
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

void ssg_generate(ssg_state &ssg, const ym_tables &t, bool average, int32_t *out, uint32_t n) {
    uint32_t i = 0;
    while (i < n) {
        if (ssg.quiet_ticks == 0) {
            settle(ssg);
            ssg.quiet_ticks = ticks_to_next_event(ssg);
        }
        // Most frames hold no event at all, and so hold the output
        // throughout: those that end before the next event's tick, which
        // comes `event` clocks from now.
        const uint32_t first = i;
        const int32_t output = ssg.output;
        for (uint32_t event = ssg.clocks_to_tick + (ssg.quiet_ticks - 1) * CLOCKS_PER_TICK;
             i < n && event > CLOCKS_PER_FRAME; event -= CLOCKS_PER_FRAME)
            out[i++] = output;
        if (i > first) {
            const uint32_t clocks = (i - first) * CLOCKS_PER_FRAME;
            const uint32_t ticks = 1 + (clocks - ssg.clocks_to_tick) / CLOCKS_PER_TICK;
            ssg.unsettled_ticks += ticks;
            ssg.quiet_ticks -= ticks;
            ssg.clocks_to_tick = ssg.clocks_to_tick + ticks * CLOCKS_PER_TICK - clocks;
        }
        if (i < n) out[i++] = ssg_frame(ssg, t, average);
    }
}

}  // namespace ymfm
