// The FM unit: phase generators, envelope generators, the LFO and the eight
// operator connections.
#include <algorithm>

#include "units.h"

namespace ymfm {

namespace {

// Detune in phase-step units by key code, for DT 1-3 (DT 0 is none).
constexpr uint8_t DETUNE[4][32] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

// Envelope increments over eight envelope cycles, by rate & 3 for rates 8-47.
// Below rate 48 a rate updates once every 2^(11 - rate/4) cycles with its
// steps; rates 0-1 never move, 2-5 take the first pattern and 6-7 the third.
constexpr uint8_t EG_STEPS[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
};
// From rate 48 on every cycle updates, by 2^(rate/4 - 12), doubled on these cycles.
constexpr uint8_t EG_FAST_DOUBLE[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 1, 0, 0, 0, 1},
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
};

// Samples per LFO step (128 steps make one cycle). The chip counts one
// sample fewer than its published 3.98 to 72.2 Hz imply, so at 8 MHz it runs
// at 4.02, 5.64, 6.11, 6.48, 7.00, 9.86, 54.3 and 86.8 Hz.
constexpr uint32_t LFO_PERIOD[8] = {108, 77, 71, 67, 62, 44, 8, 5};

// Vibrato by PMS and the LFO's PM magnitude (0-7): which parts of f, the
// F-number's top seven bits, make up the offset. Bit 2 adds f, bit 1 f / 2
// and bit 0 f / 4, each truncated on its own, so an entry is also the
// offset in quarters of f but for the truncations.
constexpr uint8_t PM_TERMS[8][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 1, 2, 2}, {0, 0, 1, 1, 2, 2, 3, 3},
    {0, 0, 1, 2, 2, 2, 3, 4}, {0, 0, 2, 3, 4, 4, 5, 6}, {0, 0, 2, 3, 4, 4, 5, 6}, {0, 0, 2, 3, 4, 4, 5, 6},
};
// PMS 6 and 7 take the same parts, doubled once and twice.
constexpr uint8_t PM_SHIFT[8] = {0, 0, 0, 0, 0, 0, 1, 2};

// Tremolo by AMS: shift of the 0..126 triangle, for 0, 1.4, 5.9 and 11.8 dB.
constexpr uint8_t AM_SHIFT[4] = {7, 3, 1, 0};

// Register offset (bits 2-3) to operator: offsets 0, 4, 8, 12 hold S1, S3, S2, S4.
constexpr uint8_t OFFSET_TO_OP[4] = {0, 2, 1, 3};
// Channel index 2's special-mode pitch register (0xA8 + n) for S1, S2, S3.
constexpr uint8_t SPECIAL_PITCH_OF_OP[3] = {1, 2, 0};

// The key code's low two bits, by the F-number's top four bits (F11-F8).
constexpr uint8_t key_note_of(uint32_t top) {
    uint32_t f11 = (top >> 3) & 1, f10 = (top >> 2) & 1, f9 = (top >> 1) & 1, f8 = top & 1;
    uint32_t n3 = (f11 & (f10 | f9 | f8)) | ((f11 ^ 1) & f10 & f9 & f8);
    return uint8_t((f11 << 1) | n3);
}
constexpr uint8_t KEY_NOTE[16] = {
    key_note_of(0),  key_note_of(1),  key_note_of(2),  key_note_of(3),  key_note_of(4),  key_note_of(5),
    key_note_of(6),  key_note_of(7),  key_note_of(8),  key_note_of(9),  key_note_of(10), key_note_of(11),
    key_note_of(12), key_note_of(13), key_note_of(14), key_note_of(15),
};

uint8_t keycode_of(uint32_t fnum, uint32_t block) {
    return uint8_t((block << 2) | KEY_NOTE[(fnum >> 7) & 15]);
}

// From the F-number with one more fractional bit (2F, 12 bits), which is
// how vibrato moves it.
uint32_t phase_step_of_doubled(uint32_t fnum2, uint32_t block, const fm_operator &op) {
    uint32_t base = (fnum2 << block) >> 2;
    uint32_t detune = DETUNE[op.detune & 3][op.keycode];
    // Detune wraps within the 17-bit step, as the chip's adder does.
    base = ((op.detune & 4) ? base - detune : base + detune) & 0x1FFFF;
    uint32_t step = op.multiple ? base * op.multiple : base >> 1;
    return step & 0xFFFFF;
}

uint32_t phase_step_of(uint32_t fnum, uint32_t block, const fm_operator &op) {
    return phase_step_of_doubled(fnum << 1, block, op);
}

// 2F moved by vibrato at PM value pm (-7 .. 7); it wraps at the top of its 12 bits.
uint32_t vibrato_fnum(uint32_t fnum, uint32_t pms, int32_t pm) {
    const uint32_t terms = PM_TERMS[pms][pm < 0 ? -pm : pm];
    const uint32_t f = fnum >> 4;
    const uint32_t sum = ((terms & 4) ? f : 0) + ((terms & 2) ? f >> 1 : 0) + ((terms & 1) ? f >> 2 : 0);
    const int32_t offset = int32_t((sum << PM_SHIFT[pms]) >> 2);
    return uint32_t(int32_t(fnum << 1) + (pm < 0 ? -offset : offset)) & 0xFFF;
}

void refresh_rates(fm_operator &op);

bool special_mode(const fm_state &fm) { return (fm.mode & 0xC0) != 0; }

// The pitch that drives operator i of channel c.
void operator_pitch(const fm_state &fm, uint32_t c, uint32_t i, uint32_t &fnum, uint32_t &block) {
    if (c == 2 && i < 3 && special_mode(fm)) {
        fnum = fm.special_fnum[SPECIAL_PITCH_OF_OP[i]];
        block = fm.special_block[SPECIAL_PITCH_OF_OP[i]];
    } else {
        fnum = fm.channel[c].fnum;
        block = fm.channel[c].block;
    }
}

// A new pitch for every operator of channel c: key codes (and with them the
// key-scaled rates) and phase steps.
void update_phase_steps(fm_state &fm, uint32_t c) {
    fm_channel &ch = fm.channel[c];
    const uint32_t channel_fnum = ch.fnum, channel_block = ch.block;
    const uint8_t channel_keycode = keycode_of(channel_fnum, channel_block);
    const bool own_pitches = c == 2 && special_mode(fm);
    bool rates_changed = false;
    for (uint32_t i = 0; i < 4; i++) {
        uint32_t fnum = channel_fnum, block = channel_block;
        uint8_t keycode = channel_keycode;
        if (own_pitches && i < 3) {
            operator_pitch(fm, c, i, fnum, block);
            keycode = keycode_of(fnum, block);
        }
        fm_operator &op = ch.op[i];
        // Key scaling reads only the key code; most pitch writes leave it alone.
        if (keycode != op.keycode) {
            op.keycode = keycode;
            refresh_rates(op);
            rates_changed = true;
        }
        op.phase_step = phase_step_of(fnum, block, op);
    }
    ch.keycode = channel_keycode;
    ch.pitch_dirty = true;
    if (rates_changed) ch.dirty = true;  // the rates decide when the envelope moves
}

uint32_t effective_rate(uint32_t rate, const fm_operator &op) {
    if (rate == 0) return 0;
    return std::min<uint32_t>(63, rate * 2 + (op.keycode >> (3 - op.key_scale)));
}

struct eg_rate_table {
    uint8_t shift[64];     // a rate updates when the low `shift` counter bits are 0
    uint8_t step[64][8];   // by these increments, indexed by the next three bits
};

constexpr eg_rate_table make_eg_rates() {
    eg_rate_table t{};
    for (uint32_t rate = 0; rate < 64; rate++) {
        for (uint32_t i = 0; i < 8; i++) {
            if (rate < 2)
                t.step[rate][i] = 0;
            else if (rate < 6)
                t.step[rate][i] = EG_STEPS[0][i];
            else if (rate < 8)
                t.step[rate][i] = EG_STEPS[2][i];
            else if (rate < 48)
                t.step[rate][i] = EG_STEPS[rate & 3][i];
            else if (rate < 60)
                t.step[rate][i] = uint8_t((1u + EG_FAST_DOUBLE[rate & 3][i]) << ((rate >> 2) - 12));
            else
                t.step[rate][i] = 8;
        }
        t.shift[rate] = uint8_t(rate < 48 ? 11 - (rate >> 2) : 0);
    }
    return t;
}
constexpr eg_rate_table EG_RATES = make_eg_rates();

void refresh_rates(fm_operator &op) {
    op.rates[ENV_ATTACK] = uint8_t(effective_rate(op.attack_rate, op));
    op.rates[ENV_DECAY] = uint8_t(effective_rate(op.decay_rate, op));
    op.rates[ENV_SUSTAIN] = uint8_t(effective_rate(op.sustain_rate, op));
    op.rates[ENV_RELEASE] = uint8_t(effective_rate(op.release_rate * 2u + 1u, op));
}

int32_t sustain_attenuation(const fm_operator &op) {
    return op.sustain_level == 15 ? 0x3E0 : int32_t(op.sustain_level) << 5;
}

bool ssg_eg_on(const fm_operator &op) { return (op.ssg_eg & 8) != 0; }

void enter_decay(fm_operator &op) {
    op.env_state = op.attenuation >= sustain_attenuation(op) ? ENV_SUSTAIN : ENV_DECAY;
}

// The attack that a key-on or an SSG-EG repetition starts; at the top rates it is over at once.
void start_attack(fm_operator &op) {
    op.env_state = ENV_ATTACK;
    if (op.rates[ENV_ATTACK] >= 62) {
        op.attenuation = 0;
        enter_decay(op);
    }
}

// A keyed SSG-EG decay that has passed -48 dB.
bool ssg_eg_past_end(const fm_operator &op) {
    return ssg_eg_on(op) && op.keyed && op.env_state != ENV_ATTACK && op.attenuation >= 0x200;
}

// One that the SSG-EG state has not dealt with yet.
bool ssg_eg_due(const fm_operator &op) { return !op.ssg_held && ssg_eg_past_end(op); }

// The SSG-EG modes repeat, alternate or hold the decay once it passes -48 dB.
// The chip looks at this on every sample, not only when the envelope steps.
// True when the operator changed.
bool ssg_eg_check(fm_operator &op, uint32_t &phase) {
    if (!ssg_eg_past_end(op)) return false;
    bool alternate = (op.ssg_eg & 2) != 0;
    if (op.ssg_eg & 1) {
        if (!op.ssg_held) {
            op.ssg_held = true;
            if (alternate) op.ssg_inverted = !op.ssg_inverted;
        }
        // Held silent unless the output is shown inverted (then held at full level).
        bool shown_inverted = op.ssg_inverted != ((op.ssg_eg & 4) != 0);
        op.attenuation = shown_inverted ? 0x200 : 0x3FF;
        return true;
    }
    // A repetition that keeps its direction starts the wave again as well.
    if (alternate)
        op.ssg_inverted = !op.ssg_inverted;
    else
        phase = 0;
    start_attack(op);
    return true;
}

// One envelope cycle; true when the attenuation or the state may have changed.
bool envelope_step(fm_operator &op, uint32_t counter) {
    if (op.env_state == ENV_RELEASE && op.attenuation >= 0x3FF) return false;
    bool ssg = ssg_eg_on(op);
    if (ssg && op.ssg_held && op.env_state != ENV_RELEASE) return true;

    // Most cycles leave a rate below 48 alone: find that out first.
    uint32_t rate = op.rates[op.env_state];
    uint32_t shift = EG_RATES.shift[rate];
    if (counter & ((1u << shift) - 1)) return ssg;
    uint32_t inc = EG_RATES.step[rate][(counter >> shift) & 7];

    if (op.env_state == ENV_ATTACK) {
        if (rate >= 62)
            op.attenuation = 0;
        else if (inc)
            op.attenuation += (~op.attenuation * int32_t(inc)) >> 4;
        if (op.attenuation <= 0) {
            op.attenuation = 0;
            enter_decay(op);
        }
        return true;
    }
    if (ssg) {
        if (op.attenuation < 0x200) op.attenuation += int32_t(inc) * 4;
        if (op.env_state == ENV_RELEASE && op.attenuation >= 0x200) op.attenuation = 0x3FF;
    } else {
        if (!inc) return false;
        op.attenuation += int32_t(inc);
    }
    if (op.attenuation > 0x3FF) op.attenuation = 0x3FF;
    if (op.env_state == ENV_DECAY && op.attenuation >= sustain_attenuation(op)) op.env_state = ENV_SUSTAIN;
    return true;
}

// Counter bits that must all be clear for this operator's envelope to move.
uint32_t eg_update_mask(const fm_operator &op) {
    if (ssg_eg_on(op)) return 0;
    if (op.env_state == ENV_RELEASE && op.attenuation >= 0x3FF) return 0xFFFF;
    return (1u << EG_RATES.shift[op.rates[op.env_state]]) - 1;
}

// The envelope's level as the operator uses it, before total level and tremolo.
int32_t envelope_output(const fm_operator &op) {
    if (ssg_eg_on(op) && op.keyed && (op.ssg_inverted != ((op.ssg_eg & 4) != 0)))
        return (0x200 - op.attenuation) & 0x3FF;
    return op.attenuation;
}

}  // namespace

void fm_reset(fm_state &fm, uint8_t channel_mask) {
    fm = fm_state{};
    for (uint32_t c = 0; c < 6; c++) {
        fm.channel[c].present = ((channel_mask >> c) & 1) != 0;
        for (fm_operator &op : fm.channel[c].op) refresh_rates(op);
    }
}

void fm_key(fm_channel &ch, uint8_t op_bits) {
    ch.dirty = true;
    for (uint32_t i = 0; i < 4; i++) {
        fm_operator &op = ch.op[i];
        bool on = ((op_bits >> i) & 1) != 0;
        if (on && !op.keyed) {
            op.keyed = true;
            ch.phase[i] = 0;
            op.ssg_inverted = false;
            op.ssg_held = false;
            start_attack(op);
        } else if (!on && op.keyed) {
            // Release from the level that was heard, not the inverted counter.
            op.attenuation = envelope_output(op);
            op.keyed = false;
            op.ssg_inverted = false;
            op.ssg_held = false;
            op.env_state = ENV_RELEASE;
        }
    }
}

void fm_write(ym2610_engine &engine, uint32_t bank, uint8_t reg, uint8_t value) {
    fm_state &fm = engine.fm;
    if (reg < 0x30) {
        if (bank != 0) return;
        switch (reg) {
        case 0x22:
            fm.lfo_control = value;
            for (fm_channel &ch : fm.channel) ch.dirty = true;
            if (!(value & 8)) {
                fm.lfo_counter = 0;
                fm.lfo_divider = 0;
            }
            break;
        case 0x24: fm.timer_a = uint16_t((fm.timer_a & 3) | (uint32_t(value) << 2)); break;
        case 0x25: fm.timer_a = uint16_t((fm.timer_a & 0x3FC) | (value & 3)); break;
        case 0x26: fm.timer_b = value; break;
        case 0x27: engine.intf.ym_schedule_mode_write(value); break;
        case 0x28: {
            uint32_t c = value & 3;
            if (c == 3) break;
            if (value & 4) c += 3;
            fm_key(fm.channel[c], uint8_t(value >> 4));
            break;
        }
        default: break;
        }
        return;
    }
    uint32_t slot = reg & 3;
    if (slot == 3) return;
    uint32_t c = slot + 3 * bank;
    fm_channel &ch = fm.channel[c];
    if (reg < 0xA0) {
        ch.dirty = true;
        fm_operator &op = ch.op[OFFSET_TO_OP[(reg >> 2) & 3]];
        switch (reg & 0xF0) {
        case 0x30:
            op.detune = (value >> 4) & 7;
            op.multiple = value & 15;
            update_phase_steps(fm, c);
            break;
        case 0x40: op.total_level = value & 0x7F; break;
        case 0x50:
            op.key_scale = value >> 6;
            op.attack_rate = value & 31;
            refresh_rates(op);
            break;
        case 0x60:
            op.am_enable = value >> 7;
            op.decay_rate = value & 31;
            refresh_rates(op);
            break;
        case 0x70:
            op.sustain_rate = value & 31;
            refresh_rates(op);
            break;
        case 0x80:
            op.sustain_level = value >> 4;
            op.release_rate = value & 15;
            refresh_rates(op);
            if (op.env_state == ENV_DECAY) enter_decay(op);
            break;
        default: op.ssg_eg = value & 15; break;  // 0x90
        }
        return;
    }
    switch (reg & 0xFC) {
    case 0xA0:
        ch.fnum = uint16_t(((fm.fnum_latch & 7u) << 8) | value);
        ch.block = (fm.fnum_latch >> 3) & 7;
        update_phase_steps(fm, c);
        break;
    case 0xA4: fm.fnum_latch = value; break;
    case 0xA8:
        if (bank != 0) break;
        fm.special_fnum[slot] = uint16_t(((fm.special_fnum_latch & 7u) << 8) | value);
        fm.special_block[slot] = (fm.special_fnum_latch >> 3) & 7;
        update_phase_steps(fm, 2);
        break;
    case 0xAC:
        if (bank == 0) fm.special_fnum_latch = value;
        break;
    case 0xB0:
        ch.feedback = (value >> 3) & 7;
        ch.algorithm = value & 7;
        break;
    case 0xB4:
        ch.dirty = true;
        ch.left = (value & 0x80) != 0;
        ch.right = (value & 0x40) != 0;
        ch.ams = (value >> 4) & 3;
        ch.pms = value & 7;
        break;
    default: break;
    }
}

int fm_write_channel(uint32_t bank, uint8_t reg, uint8_t value) {
    if (reg < 0x30) {
        if (reg != 0x28) return FM_WRITE_SHARED;
        const int c = value & 3;
        if (c == 3) return FM_WRITE_NO_CHANNEL;
        return (value & 4) ? c + 3 : c;
    }
    const int slot = reg & 3;
    if (slot == 3) return FM_WRITE_NO_CHANNEL;
    switch (reg & 0xFC) {
    case 0xA4: return FM_WRITE_NO_CHANNEL;  // the F-number latch
    case 0xA8: return bank == 0 ? 2 : FM_WRITE_NO_CHANNEL;
    case 0xAC: return FM_WRITE_NO_CHANNEL;  // the special-mode latch, or nothing in bank 1
    default: return slot + 3 * int(bank);
    }
}

namespace {

// A sample at which the LFO stepped or the envelope clock ticked: the only
// samples at which a channel's attenuations and phase steps can change.
struct fm_event {
    uint32_t sample;
    bool lfo_moved;
    bool eg_tick;
    uint8_t lfo_counter;  // after this sample's step
    uint32_t eg_counter;
};

// The global clocks of one chunk of samples, which no channel affects.
struct fm_timeline {
    fm_event events[FM_CHUNK];
    uint32_t count = 0;
    uint8_t lfo_counter_before = 0;
    uint32_t eg_counter_before = 0;
};

void advance_clocks(fm_state &fm, uint32_t n, fm_timeline &tl) {
    tl.count = 0;
    tl.lfo_counter_before = fm.lfo_counter;
    tl.eg_counter_before = fm.eg_counter;
    // Each sample counts both dividers up by one. The envelope clock ticks
    // when its divider reaches 3, so every third sample; the LFO steps when
    // its divider reaches the period (at once if a shorter period was just set).
    constexpr uint32_t NEVER = UINT32_MAX;
    const bool lfo_on = (fm.lfo_control & 8) != 0;
    const uint32_t lfo_period = LFO_PERIOD[fm.lfo_control & 7];
    uint32_t next_eg = 2u - fm.eg_divider;
    uint32_t next_lfo = !lfo_on ? NEVER : fm.lfo_divider + 1 >= lfo_period ? 0 : lfo_period - 1 - fm.lfo_divider;
    uint32_t last_lfo = NEVER;
    for (uint32_t i = std::min(next_eg, next_lfo); i < n; i = std::min(next_eg, next_lfo)) {
        const bool lfo_moved = i == next_lfo, eg_tick = i == next_eg;
        if (lfo_moved) {
            fm.lfo_counter = (fm.lfo_counter + 1) & 127;
            last_lfo = i;
            next_lfo += lfo_period;
        }
        if (eg_tick) {
            fm.eg_counter = (fm.eg_counter + 1) & 0x7FFF;  // wide enough for the slowest rates
            next_eg += 3;
        }
        tl.events[tl.count++] = {i, lfo_moved, eg_tick, fm.lfo_counter, fm.eg_counter};
    }
    fm.eg_divider = uint8_t((fm.eg_divider + n) % 3);
    if (lfo_on) fm.lfo_divider = last_lfo == NEVER ? fm.lfo_divider + n : n - 1 - last_lfo;
}

// Whether the event can change anything of the channel.
bool event_touches(const fm_event &e, const fm_channel &ch) {
    return e.lfo_moved || (e.eg_tick && !(e.eg_counter & ch.eg_gate));
}

// What happens to channel c at the start of a sample with event e: the
// envelope steps, and the cached attenuations and phase steps follow any
// input of theirs that changed.
void update_channel(const fm_state &fm, uint32_t c, fm_channel &ch, const fm_event &e) {
    bool refresh = e.lfo_moved || ch.dirty;
    const bool ssg = ((ch.op[0].ssg_eg | ch.op[1].ssg_eg | ch.op[2].ssg_eg | ch.op[3].ssg_eg) & 8) != 0;
    if (ssg)
        for (uint32_t i = 0; i < 4; i++) refresh |= ssg_eg_check(ch.op[i], ch.phase[i]);
    if (e.eg_tick && !(e.eg_counter & ch.eg_gate))
        for (uint32_t i = 0; i < 4; i++) refresh |= envelope_step(ch.op[i], e.eg_counter);
    if (refresh) {
        ch.eg_gate = uint16_t(eg_update_mask(ch.op[0]) & eg_update_mask(ch.op[1]) & eg_update_mask(ch.op[2]) &
                              eg_update_mask(ch.op[3]));
        uint32_t lfo = e.lfo_counter;
        int32_t am = (int32_t(lfo < 64 ? lfo : 127 - lfo) * 2) >> AM_SHIFT[ch.ams];  // 0 .. 126
        for (uint32_t i = 0; i < 4; i++) {
            const fm_operator &op = ch.op[i];
            int32_t env = envelope_output(op) + (int32_t(op.total_level) << 3) + (op.am_enable ? am : 0);
            ch.cached_env[i] = uint16_t(std::min(env, 0x3FF) << 2);
        }
        ch.silent = (ch.cached_env[0] & ch.cached_env[1] & ch.cached_env[2] & ch.cached_env[3]) == 0x3FF << 2;
    }
    if (e.lfo_moved || ch.dirty || ch.pitch_dirty) {
        if ((fm.lfo_control & 8) && ch.pms) {
            // Vibrato moves the F-number; the key code stays that of the written pitch.
            uint32_t pm_step = uint32_t(e.lfo_counter) >> 2;  // 32 steps a cycle
            int32_t pm_wave = int32_t((pm_step & 8) ? 7 - (pm_step & 7) : (pm_step & 7));
            if (pm_step & 16) pm_wave = -pm_wave;
            const uint32_t channel_fnum = vibrato_fnum(ch.fnum, ch.pms, pm_wave);
            for (uint32_t i = 0; i < 4; i++) {
                uint32_t fnum, block;
                operator_pitch(fm, c, i, fnum, block);
                // Most operators play the channel's pitch: its vibrato is worked out once.
                uint32_t moved = fnum == ch.fnum ? channel_fnum : vibrato_fnum(fnum, ch.pms, pm_wave);
                ch.cached_step[i] = phase_step_of_doubled(moved, block, ch.op[i]);
            }
        } else {
            for (uint32_t i = 0; i < 4; i++) ch.cached_step[i] = ch.op[i].phase_step;
        }
    }
    // An envelope step that took an SSG-EG decay past -48 dB is dealt with on
    // the next sample: the channel stays dirty until then.
    ch.dirty = ssg && (ssg_eg_due(ch.op[0]) || ssg_eg_due(ch.op[1]) || ssg_eg_due(ch.op[2]) || ssg_eg_due(ch.op[3]));
    ch.pitch_dirty = false;
}

// Where a channel's samples go: added into left and right, or stored there
// by the first channel of a chunk.
struct fm_output {
    int32_t *left;
    int32_t *right;
    bool add;
};

// Samples begin .. end - 1 of a channel whose every operator is silent: only
// time moves on.
void skip_silent(fm_channel &ch, fm_output out, uint32_t begin, uint32_t end) {
    const uint32_t samples = end - begin;
    if (!out.add) {
        std::fill(out.left + begin, out.left + end, 0);
        std::fill(out.right + begin, out.right + end, 0);
    }
    ch.feedback_history[1] = samples == 1 ? ch.feedback_history[0] : 0;
    ch.feedback_history[0] = 0;
    ch.s2_previous = 0;
    for (uint32_t i = 0; i < 4; i++) ch.phase[i] += ch.cached_step[i] * samples;
}

// Samples begin .. end - 1 of one channel with algorithm ALG, attenuations
// and phase steps held.
template <uint32_t ALG>
void render(fm_channel &ch, const ym_tables &t, fm_output out_to, uint32_t begin, uint32_t end) {
    int32_t *__restrict left = out_to.left;
    int32_t *__restrict right = out_to.right;
    const bool add = out_to.add;
    const int32_t left_mask = ch.left ? -1 : 0, right_mask = ch.right ? -1 : 0;
    const uint16_t *const wave = t.wave;
    const int16_t *const linear = t.signed_linear;
    const uint16_t *const env = ch.cached_env;
    const uint32_t *const step = ch.cached_step;
    const uint32_t e0 = env[0], e1 = env[1], e2 = env[2], e3 = env[3];
    uint32_t p0 = ch.phase[0], p1 = ch.phase[1], p2 = ch.phase[2], p3 = ch.phase[3];
    int32_t h0 = ch.feedback_history[0], h1 = ch.feedback_history[1], s2_before = ch.s2_previous;
    // S1's feedback is (h0 + h1) >> (10 - FB), taken as a multiply by 2^FB
    // and a shift by 10 (the same for negative sums); FB 0 means none.
    const int32_t fb_scale = ch.feedback ? 1 << ch.feedback : 0;
    // One operator: env4 is its attenuation in the sine table's units (4 per envelope step).
    auto op = [wave, linear](uint32_t phase, int32_t modulation, uint32_t env4) {
        return int32_t(linear[wave[((phase >> 10) + uint32_t(modulation)) & 0x3FF] + env4]);
    };

    for (uint32_t i = begin; i < end; i++) {
        int32_t o1 = op(p0, ((h0 + h1) * fb_scale) >> 10, e0);
        h1 = h0;
        h0 = o1;
        int32_t o2, o3, out;
        // The chip computes the operators in register order, S1, S3, S2, S4,
        // so where S2 modulates S3 it is S2's output of the sample before.
        // Operators modulate each other at their full 14 bits; a carrier
        // reaches the output at 13 (half), and the channel sums carry on
        // unclipped to the one clamp after every unit is added.
        if constexpr (ALG == 0) {
            o2 = op(p1, o1 >> 1, e1);
            o3 = op(p2, s2_before >> 1, e2);
            out = op(p3, o3 >> 1, e3) >> 1;
        } else if constexpr (ALG == 1) {
            o2 = op(p1, 0, e1);
            o3 = op(p2, (o1 + s2_before) >> 1, e2);
            out = op(p3, o3 >> 1, e3) >> 1;
        } else if constexpr (ALG == 2) {
            o2 = op(p1, 0, e1);
            o3 = op(p2, s2_before >> 1, e2);
            out = op(p3, (o1 + o3) >> 1, e3) >> 1;
        } else if constexpr (ALG == 3) {
            o2 = op(p1, o1 >> 1, e1);
            o3 = op(p2, 0, e2);
            out = op(p3, (o2 + o3) >> 1, e3) >> 1;
        } else if constexpr (ALG == 4) {
            o2 = op(p1, o1 >> 1, e1);
            o3 = op(p2, 0, e2);
            out = (o2 >> 1) + (op(p3, o3 >> 1, e3) >> 1);
        } else if constexpr (ALG == 5) {
            o2 = op(p1, o1 >> 1, e1);
            o3 = op(p2, o1 >> 1, e2);
            out = (o2 >> 1) + (o3 >> 1) + (op(p3, o1 >> 1, e3) >> 1);
        } else if constexpr (ALG == 6) {
            o2 = op(p1, o1 >> 1, e1);
            o3 = op(p2, 0, e2);
            out = (o2 >> 1) + (o3 >> 1) + (op(p3, 0, e3) >> 1);
        } else {
            o2 = op(p1, 0, e1);
            o3 = op(p2, 0, e2);
            out = (o1 >> 1) + (o2 >> 1) + (o3 >> 1) + (op(p3, 0, e3) >> 1);
        }
        s2_before = o2;
        if (add) {
            left[i] += out & left_mask;
            right[i] += out & right_mask;
        } else {
            left[i] = out & left_mask;
            right[i] = out & right_mask;
        }
        p0 += step[0];
        p1 += step[1];
        p2 += step[2];
        p3 += step[3];
    }

    ch.phase[0] = p0;
    ch.phase[1] = p1;
    ch.phase[2] = p2;
    ch.phase[3] = p3;
    ch.feedback_history[0] = h0;
    ch.feedback_history[1] = h1;
    ch.s2_previous = s2_before;
}

void render_run(fm_channel &ch, const ym_tables &t, fm_output out, uint32_t begin, uint32_t end) {
    if (begin == end) return;
    if (ch.silent) {
        skip_silent(ch, out, begin, end);
        return;
    }
    switch (ch.algorithm) {
    case 0: render<0>(ch, t, out, begin, end); break;
    case 1: render<1>(ch, t, out, begin, end); break;
    case 2: render<2>(ch, t, out, begin, end); break;
    case 3: render<3>(ch, t, out, begin, end); break;
    case 4: render<4>(ch, t, out, begin, end); break;
    case 5: render<5>(ch, t, out, begin, end); break;
    case 6: render<6>(ch, t, out, begin, end); break;
    default: render<7>(ch, t, out, begin, end); break;
    }
}

// The clocks as a chunk that began after event next - 1 would find them
// before its first step.
fm_event clocks_before(const fm_timeline &tl, uint32_t next) {
    if (next == 0) return fm_event{0, false, false, tl.lfo_counter_before, tl.eg_counter_before};
    const fm_event &e = tl.events[next - 1];
    return fm_event{0, false, false, e.lfo_counter, e.eg_counter};
}

// A write of this channel's, made with the latches as it found them.
void make_write(ym2610_engine &engine, const fm_channel_write &w) {
    engine.fm.fnum_latch = w.fnum_latch;
    engine.fm.special_fnum_latch = w.special_fnum_latch;
    fm_write(engine, w.bank, w.reg, w.value);
}

// One chunk of channel c: runs of held state between the events that touch
// it and the channel's own register writes, made at their samples (those at
// sample n after the last one). From each write on, the channel goes on
// exactly as a chunk that began at that sample would.
void generate_channel(ym2610_engine &engine, uint32_t c, const ym_tables &t, const fm_timeline &tl, fm_output out,
                      uint32_t n, const fm_channel_write *writes, uint32_t count) {
    fm_state &fm = engine.fm;
    fm_channel &ch = fm.channel[c];
    uint32_t next = 0;  // the first event not yet taken
    uint32_t begin = 0;
    uint32_t w = 0;
    for (;;) {
        // A chunk that began here would find this sample's writes made.
        for (; w < count && writes[w].sample <= begin; w++) make_write(engine, writes[w]);
        // No sample follows (n is 0): the changes wait for the next chunk.
        if (begin == n) return;
        if (ch.dirty || ch.pitch_dirty) {
            // A register write changed the channel before this sample, or
            // the SSG-EG state looks at it again here.
            if (next < tl.count && tl.events[next].sample == begin)
                update_channel(fm, c, ch, tl.events[next++]);
            else
                update_channel(fm, c, ch, clocks_before(tl, next));
        }
        uint32_t stop = w < count ? std::min(writes[w].sample, n) : n;
        for (; next < tl.count && tl.events[next].sample < stop; next++) {
            const fm_event &e = tl.events[next];
            if (!event_touches(e, ch)) continue;
            render_run(ch, t, out, begin, e.sample);
            update_channel(fm, c, ch, e);
            begin = e.sample;
            // Left dirty (the SSG-EG state looks again on the next sample):
            // that sample is taken up as after a write.
            if (ch.dirty) stop = begin + 1;
        }
        render_run(ch, t, out, begin, stop);
        begin = stop;
        if (stop == n) {
            for (; w < count; w++) make_write(engine, writes[w]);
            return;
        }
    }
}

}  // namespace

void fm_generate(ym2610_engine &engine, const ym_tables &t, int32_t *left, int32_t *right, uint32_t n,
                 const fm_channel_write *writes, uint32_t count) {
    fm_state &fm = engine.fm;
    fm_timeline tl;
    // Each channel's writes, in order: channel c's are at by_channel[start[c] .. start[c + 1]).
    uint32_t start[7] = {};
    for (uint32_t i = 0; i < count; i++) start[writes[i].channel + 1]++;
    for (uint32_t c = 0; c < 6; c++) start[c + 1] += start[c];
    fm_channel_write by_channel[FM_TIMED_WRITES];
    uint32_t fill[6];
    std::copy(start, start + 6, fill);
    for (uint32_t i = 0; i < count; i++) by_channel[fill[writes[i].channel]++] = writes[i];
    uint32_t first[6];  // per channel: its first write not yet made
    std::copy(start, start + 6, first);
    uint32_t done = 0;
    do {
        const uint32_t chunk = std::min(n - done, FM_CHUNK);
        const bool last = done + chunk == n;
        advance_clocks(fm, chunk, tl);
        bool add = false;
        for (uint32_t c = 0; c < 6; c++) {
            // This channel's writes that fall in the chunk (at its end only for the last one), their samples
            // counted from the chunk's start.
            fm_channel_write *mine = by_channel + first[c];
            uint32_t count_mine = 0;
            while (first[c] + count_mine < start[c + 1]) {
                fm_channel_write &w = mine[count_mine];
                if (w.sample > done + chunk || (w.sample == done + chunk && !last)) break;
                w.sample -= done;
                count_mine++;
            }
            first[c] += count_mine;
            if (!fm.channel[c].present) {
                // Never heard, but its registers are kept.
                for (uint32_t k = 0; k < count_mine; k++) make_write(engine, mine[k]);
                continue;
            }
            generate_channel(engine, c, t, tl, fm_output{left + done, right + done, add}, chunk, mine, count_mine);
            add = true;
        }
        if (!add) {
            // No channel is present.
            std::fill(left + done, left + done + chunk, 0);
            std::fill(right + done, right + done + chunk, 0);
        }
        done += chunk;
    } while (done < n);
}

// ---- Engine: mode register, timers and the interrupt output ------------------

ym2610_engine::ym2610_engine(ymfm_interface &interface, uint8_t fm_channel_mask)
    : intf(interface), channel_mask(fm_channel_mask) {
    intf.engine_callbacks = this;
    fm_reset(fm, channel_mask);
}

namespace {
int32_t timer_a_period(const fm_state &fm) { return 144 * (1024 - int32_t(fm.timer_a)); }
int32_t timer_b_period(const fm_state &fm) { return 2304 * (256 - int32_t(fm.timer_b)); }
}  // namespace

void ym2610_engine::fm_apply_mode(uint8_t value) {
    uint8_t old = fm.mode;
    fm.mode = value;
    if (value & 0x10) fm.status &= uint8_t(~1u);
    if (value & 0x20) fm.status &= uint8_t(~2u);
    if (!(value & 1))
        intf.ym_schedule_timer(0, -1);
    else if (!(old & 1))
        intf.ym_schedule_timer(0, timer_a_period(fm));
    if (!(value & 2))
        intf.ym_schedule_timer(1, -1);
    else if (!(old & 2))
        intf.ym_schedule_timer(1, timer_b_period(fm));
    if ((old ^ value) & 0xC0) update_phase_steps(fm, 2);
    intf.ym_schedule_irq_check();
}

void ym2610_engine::fm_recheck_irq() {
    bool asserted = (fm.status & 3) != 0;
    if (asserted != fm.irq) {
        fm.irq = asserted;
        intf.ym_irq_changed(asserted);
    }
}

void ym2610_engine::fm_timer_fired(uint32_t timer) {
    if (timer == 0) {
        if (fm.mode & 4) fm.status |= 1;
        // Composite sine mode retriggers every operator of channel index 2.
        if ((fm.mode & 0xC0) == 0x80 && fm.channel[2].present) {
            fm_key(fm.channel[2], 0);
            fm_key(fm.channel[2], 0xF);
        }
        if (fm.mode & 1) intf.ym_schedule_timer(0, timer_a_period(fm));
    } else {
        if (fm.mode & 8) fm.status |= 2;
        if (fm.mode & 2) intf.ym_schedule_timer(1, timer_b_period(fm));
    }
    intf.ym_schedule_irq_check();
}

}  // namespace ymfm
