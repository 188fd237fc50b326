// Checks of the YM2610 model against the chip's documented arithmetic: pitch
// formulas, SSG periods and envelope shapes, ADPCM rates, lengths, flags and
// step tables, envelope release times, and the timer protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ymfm/ym2610.h"

namespace {

constexpr double CHIP_CLOCK = 8000000.0;
constexpr double FRAME_RATE = CHIP_CLOCK / 144.0;  // one FM sample per 144 clocks
constexpr int FRAMES_PER_SECOND = 55556;

// A host with a flat sample ROM that records what the chip asks of it.
struct test_bus : ymfm::ymfm_interface {
    std::vector<uint8_t> rom;
    std::vector<std::pair<uint32_t, int32_t>> timer_requests;
    std::vector<bool> irq_changes;
    std::vector<ymfm::ym_access_kind> fetch_kinds;
    std::vector<uint32_t> busy_requests;
    bool busy = false;

    uint8_t ym_fetch_byte(ymfm::ym_access_kind kind, uint32_t address) override {
        if (fetch_kinds.size() < 64) fetch_kinds.push_back(kind);
        return address < rom.size() ? rom[address] : 0;
    }
    void ym_schedule_timer(uint32_t timer, int32_t duration) override { timer_requests.push_back({timer, duration}); }
    void ym_irq_changed(bool asserted) override { irq_changes.push_back(asserted); }
    void ym_mark_busy(uint32_t clocks) override { busy_requests.push_back(clocks); }
    bool ym_query_busy() override { return busy; }
};

using frame = std::array<int32_t, 3>;

struct chip_rig {
    test_bus bus;
    ymfm::ym2610_model chip{bus, 0x36};

    explicit chip_rig(uint8_t mode = 2) {
        chip.output_mode = mode;
        chip.ym2610_apply_output_mode();
        chip.ym2610_reset();
    }
    void w0(uint8_t reg, uint8_t value) {
        chip.ym2610_write(0, reg);
        chip.ym2610_write(1, value);
    }
    void w1(uint8_t reg, uint8_t value) {
        chip.ym2610_write(2, reg);
        chip.ym2610_write(3, value);
    }
    // Writes an FM channel register (channel 0-5) in the right bank.
    void wch(int channel, uint8_t base, uint8_t value) {
        uint8_t reg = uint8_t(base + channel % 3);
        if (channel < 3)
            w0(reg, value);
        else
            w1(reg, value);
    }
    frame step() {
        frame f;
        chip.ym2610_generate(f.data(), 1);
        return f;
    }
    std::vector<frame> run(int n) {
        std::vector<frame> out(static_cast<size_t>(n));
        chip.ym2610_generate(out[0].data(), uint32_t(n));
        return out;
    }
};

struct fm_voice {
    int channel = 1;
    uint32_t fnum = 0;
    uint32_t block = 0;
    uint8_t multiple = 1;
    uint8_t detune = 0;
    uint8_t key_scale = 0;
    uint8_t release = 15;
};

// One audible operator (S1, algorithm 7, instant attack, no decay); the
// other three are muted by total level 127.
void play_sine(chip_rig &rig, const fm_voice &v) {
    static constexpr uint8_t OFFSETS[4] = {0, 8, 4, 12};  // S1, S2, S3, S4
    for (int op = 0; op < 4; op++) {
        uint8_t o = OFFSETS[op];
        rig.wch(v.channel, uint8_t(0x30 + o), uint8_t(v.detune << 4 | v.multiple));
        rig.wch(v.channel, uint8_t(0x40 + o), op == 0 ? 0 : 127);
        rig.wch(v.channel, uint8_t(0x50 + o), uint8_t(v.key_scale << 6 | 31));
        rig.wch(v.channel, uint8_t(0x60 + o), 0);
        rig.wch(v.channel, uint8_t(0x70 + o), 0);
        rig.wch(v.channel, uint8_t(0x80 + o), uint8_t(0x00 | v.release));
        rig.wch(v.channel, uint8_t(0x90 + o), 0);
    }
    rig.wch(v.channel, 0xA4, uint8_t(v.block << 3 | v.fnum >> 8));
    rig.wch(v.channel, 0xA0, uint8_t(v.fnum & 0xFF));
    rig.wch(v.channel, 0xB0, 0x07);
    rig.wch(v.channel, 0xB4, 0xC0);
    rig.w0(0x28, uint8_t(0xF0 | (v.channel >= 3 ? 4 : 0) | v.channel % 3));
}

// Sign changes of one output over the frames, zeros skipped.
int zero_crossings(const std::vector<frame> &frames, int index) {
    int crossings = 0, last = 0;
    for (const frame &f : frames) {
        int sign = (f[size_t(index)] > 0) - (f[size_t(index)] < 0);
        if (sign != 0 && last != 0 && sign != last) crossings++;
        if (sign != 0) last = sign;
    }
    return crossings;
}

int32_t peak(const std::vector<frame> &frames, int index, size_t from = 0) {
    int32_t p = 0;
    for (size_t i = from; i < frames.size(); i++) p = std::max(p, std::abs(frames[i][size_t(index)]));
    return p;
}

double measured_frequency(chip_rig &rig, int index = 0) {
    return zero_crossings(rig.run(FRAMES_PER_SECOND), index) / 2.0;
}

// ---- FM pitch -----------------------------------------------------------

// Chip property: an FM tone of F-number F and block B sounds at
// F * 2^B * 8 MHz / (144 * 2^21) Hz.
TEST(Ym2610Fm, FrequencyFollowsFnumberAndBlock) {
    struct pitch { uint32_t fnum, block; };
    for (pitch p : {pitch{617, 4}, pitch{1000, 3}, pitch{2047, 5}, pitch{600, 7}, pitch{1200, 0}}) {
        chip_rig rig;
        play_sine(rig, {.fnum = p.fnum, .block = p.block});
        double expected = p.fnum * std::pow(2.0, p.block) * CHIP_CLOCK / (144.0 * 2097152.0);
        EXPECT_NEAR(measured_frequency(rig), expected, 1.0) << "F " << p.fnum << " B " << p.block;
    }
}

// Chip property: the phase step is ((F << B) >> 1 + DT[DT1][key code]) * MUL
// (MUL 0 halves it, DT 4-7 subtract), 2^20 steps to a cycle. F 1200 in block
// 4 has key code 19 (B << 2 | F11 << 1 | N3 with N3 = F11 & (F10|F9|F8)),
// where the detune table gives 3, 7 and 10 for DT 1, 2 and 3.
TEST(Ym2610Fm, MultipleAndDetuneScaleThePhaseStep) {
    struct shape { uint8_t mul, dt; int detune_steps; double factor; };
    const shape cases[] = {
        {0, 0, 0, 0.5}, {2, 0, 0, 2}, {3, 2, 7, 3}, {15, 3, 10, 15}, {15, 7, -10, 15}, {7, 1, 3, 7}, {7, 5, -3, 7},
    };
    for (const shape &c : cases) {
        chip_rig rig;
        play_sine(rig, {.fnum = 1200, .block = 4, .multiple = c.mul, .detune = c.dt});
        double step = ((1200 << 4) >> 1) + c.detune_steps;
        double expected = step * c.factor * FRAME_RATE / 1048576.0;
        EXPECT_NEAR(measured_frequency(rig), expected, 1.0) << "MUL " << int(c.mul) << " DT " << int(c.dt);
    }
}

// Chip property: the carriers (the operators heard) of the eight
// algorithms: 0-3 S4; 4 S2 and S4; 5 and 6 S2, S3 and S4; 7 all four. With
// only one operator audible (the rest at total level 127, which mutes them
// and their modulation), a carrier sounds at its own multiple and at half
// its operator value, a modulator not at all.
TEST(Ym2610Fm, AlgorithmsChooseTheCarriers) {
    static constexpr uint8_t OFFSETS[4] = {0, 8, 4, 12};  // S1, S2, S3, S4
    const uint8_t carriers[8] = {0x8, 0x8, 0x8, 0x8, 0xA, 0xE, 0xE, 0xF};  // bit n = S(n+1)
    for (uint8_t algorithm = 0; algorithm < 8; algorithm++) {
        for (int op = 0; op < 4; op++) {
            chip_rig rig;
            play_sine(rig, {.fnum = 1000, .block = 3});
            for (int k = 0; k < 4; k++) {
                rig.wch(1, uint8_t(0x30 + OFFSETS[k]), uint8_t(k + 1));  // S(k+1) at multiple k + 1
                rig.wch(1, uint8_t(0x40 + OFFSETS[k]), k == op ? 0 : 127);
            }
            rig.wch(1, 0xB0, algorithm);
            const auto frames = rig.run(FRAMES_PER_SECOND);
            double heard = zero_crossings(frames, 0) / 2.0;
            bool carrier = (carriers[algorithm] >> op) & 1;
            double expected = carrier ? (op + 1) * 1000 * 8.0 * CHIP_CLOCK / (144.0 * 2097152.0) : 0.0;
            EXPECT_NEAR(heard, expected, 1.0) << "algorithm " << int(algorithm) << " S" << op + 1;
            // Whichever the algorithm, a carrier reaches the output at half its operator value.
            if (carrier) {
                EXPECT_NEAR(peak(frames, 0), 4080, 40) << "algorithm " << int(algorithm) << " S" << op + 1;
            }
        }
    }
}

// Chip property: register 0x28 keys operators S1-S4 with bits 4-7, the
// channel with bits 0-1 and the bank with bit 2; the operators' registers sit
// at offsets 0 (S1), 8 (S2), 4 (S3) and 12 (S4).
TEST(Ym2610Fm, KeyOnBitsSelectTheOperators) {
    static constexpr uint8_t OFFSETS[4] = {0, 8, 4, 12};
    for (int channel : {1, 5}) {
        for (int op = 0; op < 4; op++) {
            chip_rig rig;
            play_sine(rig, {.channel = channel, .fnum = 1000, .block = 3});
            rig.w0(0x28, uint8_t((channel >= 3 ? 4 : 0) | channel % 3));  // all off
            rig.run(1000);
            for (int k = 0; k < 4; k++) {
                rig.wch(channel, uint8_t(0x30 + OFFSETS[k]), uint8_t(k + 1));
                rig.wch(channel, uint8_t(0x40 + OFFSETS[k]), 0);
            }
            rig.w0(0x28, uint8_t(0x10 << op | (channel >= 3 ? 4 : 0) | channel % 3));
            double expected = (op + 1) * 1000 * 8.0 * CHIP_CLOCK / (144.0 * 2097152.0);
            EXPECT_NEAR(measured_frequency(rig), expected, 1.0) << "channel " << channel << " S" << op + 1;
        }
    }
}

// Chip property: only the channels of the YM2610 (indices 1, 2, 4, 5 of the
// six OPN channels) sound; indices 0 and 3 are absent.
TEST(Ym2610Fm, OnlyTheFourChipChannelsSound) {
    for (int channel = 0; channel < 6; channel++) {
        chip_rig rig;
        play_sine(rig, {.channel = channel, .fnum = 1000, .block = 4});
        bool present = channel == 1 || channel == 2 || channel == 4 || channel == 5;
        EXPECT_EQ(zero_crossings(rig.run(2000), 0) > 0, present) << "channel " << channel;
    }
}

// Chip property: register 0xB4 bit 7 routes a channel to the left output, bit 6 to the right.
TEST(Ym2610Fm, PanBitsRouteTheChannel) {
    for (uint8_t pan : {uint8_t(0x80), uint8_t(0x40), uint8_t(0xC0), uint8_t(0x00)}) {
        chip_rig rig;
        play_sine(rig, {.fnum = 1000, .block = 4});
        rig.wch(1, 0xB4, pan);
        auto frames = rig.run(2000);
        EXPECT_EQ(zero_crossings(frames, 0) > 0, (pan & 0x80) != 0);
        EXPECT_EQ(zero_crossings(frames, 1) > 0, (pan & 0x40) != 0);
    }
}

// Chip property: in channel-3 special mode (0x27 bits 7-6 = 01) operator S1
// takes its pitch from registers 0xAD/0xA9 instead of the channel's 0xA6/0xA2.
TEST(Ym2610Fm, SpecialModeGivesS1ItsOwnPitch) {
    for (uint8_t mode : {uint8_t(0x00), uint8_t(0x40)}) {
        chip_rig rig;
        rig.w0(0xAD, uint8_t(5 << 3 | (1500 >> 8)));
        rig.w0(0xA9, 1500 & 0xFF);
        rig.w0(0x27, mode);
        play_sine(rig, {.channel = 2, .fnum = 700, .block = 4});
        uint32_t f = mode ? 1500 : 700, b = mode ? 5 : 4;
        EXPECT_NEAR(measured_frequency(rig), f * std::pow(2.0, b) * CHIP_CLOCK / (144.0 * 2097152.0), 1.0);
    }
}

// Chip property: vibrato (LFO on, PMS 7) swings the pitch by up to 80 cents
// either way.
TEST(Ym2610Fm, VibratoStaysWithinItsDepth) {
    chip_rig rig;
    rig.w0(0x22, 0x08);
    play_sine(rig, {.fnum = 1000, .block = 5, .multiple = 4});
    rig.wch(1, 0xB4, 0xC7);
    double centre = 1000 * 32.0 * 4 * CHIP_CLOCK / (144.0 * 2097152.0);
    auto frames = rig.run(FRAMES_PER_SECOND / 2);
    double low = 1e9, high = 0;
    const int window = 1000;  // 18 ms, short against the 250 ms LFO cycle
    for (size_t start = 0; start + window <= frames.size(); start += window) {
        std::vector<frame> part(frames.begin() + long(start), frames.begin() + long(start + window));
        double f = zero_crossings(part, 0) / 2.0 * FRAME_RATE / window;
        low = std::min(low, f);
        high = std::max(high, f);
    }
    double depth = std::pow(2.0, 80.0 / 1200.0);
    EXPECT_GT(high, centre * (1 + (depth - 1) * 0.6));
    EXPECT_LT(high, centre * depth * 1.01);
    EXPECT_LT(low, centre / (1 + (depth - 1) * 0.6));
    EXPECT_GT(low, centre / depth / 1.01);
}

// The FM engine's state, and its record of one channel, for its phase
// counters: the pitch the chip plays, to the last bit.
const ymfm::fm_state &fm_state_of(chip_rig &rig) {
    return static_cast<const ymfm::ym2610_engine *>(rig.bus.engine_callbacks)->fm;
}
const ymfm::fm_channel &fm_channel_of(chip_rig &rig, int channel) { return fm_state_of(rig).channel[channel]; }

// Chip property: vibrato moves the F-number taken with one more fractional
// bit, 2F, by an offset made of f = F >> 4 and the LFO's PM magnitude m,
// which over one half of the LFO cycle (four LFO steps each) runs 0 .. 7 and
// 7 .. 0, negative in the second half; 2F + offset keeps 12 bits. At block 4
// and multiple 1 the phase step is (2F + offset) << 4 >> 2, so the step over
// four is the moved 2F itself. The offsets by m below are worked out by hand
// from the PMS rules: f/4, f/2, f/2 + f/4, f, f + f/4 and f + f/2 (each
// division truncated), doubled once for PMS 6 and twice for 7, then / 4.
struct pm_case { uint16_t fnum; uint8_t pms; std::array<int, 8> offset; };
const pm_case PM_CASES[] = {
    // F 0x100, f 16: f/4 4, f/2 8, f/2 + f/4 12, f 16, f + f/4 20, f + f/2 24.
    {0x100, 7, {0, 0, 8, 12, 16, 16, 20, 24}},
    // F 0x200, f 32: f/4 8, f/2 16, f/2 + f/4 24, f 32, f + f/4 40, f + f/2 48.
    {0x200, 1, {0, 0, 0, 0, 2, 2, 2, 2}},  // +-2 on 0x400: +-3.38 cents
    {0x200, 2, {0, 0, 0, 2, 2, 2, 4, 4}},
    {0x200, 3, {0, 0, 2, 2, 4, 4, 6, 6}},
    {0x200, 4, {0, 0, 2, 4, 4, 4, 6, 8}},
    {0x200, 5, {0, 0, 4, 6, 8, 8, 10, 12}},
    {0x200, 6, {0, 0, 8, 12, 16, 16, 20, 24}},
    {0x200, 7, {0, 0, 16, 24, 32, 32, 40, 48}},
    // F 0x4F0, f 79: f/4 19, f/2 39, f/2 + f/4 58 (not 59), f 79, f + f/4 98, f + f/2 118.
    {0x4F0, 1, {0, 0, 0, 0, 4, 4, 4, 4}},
    {0x4F0, 2, {0, 0, 0, 4, 4, 4, 9, 9}},
    {0x4F0, 3, {0, 0, 4, 4, 9, 9, 14, 14}},
    {0x4F0, 4, {0, 0, 4, 9, 9, 9, 14, 19}},
    {0x4F0, 5, {0, 0, 9, 14, 19, 19, 24, 29}},
    {0x4F0, 6, {0, 0, 19, 29, 39, 39, 49, 59}},
    {0x4F0, 7, {0, 0, 39, 58, 79, 79, 98, 118}},
    // F 0x7FF, f 127: 2F is 0xFFE, so any upward offset of 2 or more wraps to the bottom.
    {0x7FF, 1, {0, 0, 0, 0, 7, 7, 7, 7}},
    {0x7FF, 4, {0, 0, 7, 15, 15, 15, 23, 31}},
    {0x7FF, 7, {0, 0, 63, 94, 127, 127, 158, 190}},
};

const pm_case &pm_case_of(uint16_t fnum, uint8_t pms) {
    return *std::find_if(std::begin(PM_CASES), std::end(PM_CASES),
                         [&](const pm_case &c) { return c.fnum == fnum && c.pms == pms; });
}

// Runs one LFO cycle at rate 0 from the LFO's start and checks, half-way
// through each PM value's four LFO steps (clear of either edge), the phase
// step of operator i (S1-S4) of the channel against its own case's moved 2F.
void expect_vibrato_steps(chip_rig &rig, int channel, const std::array<const pm_case *, 4> &by_operator) {
    // The PM magnitude over the 16 quarters of a half cycle.
    constexpr int MAGNITUDE[16] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
    constexpr int LFO_STEP = 108;          // samples, LFO rate 0
    constexpr int QUARTER = 4 * LFO_STEP;  // samples of one PM value
    const uint32_t *phase = fm_channel_of(rig, channel).phase;
    for (int k = 0; k < 32; k++) {
        for (int i = 0; i < QUARTER / 2; i++) rig.step();
        uint32_t before[4];
        std::copy(phase, phase + 4, before);
        rig.step();
        for (size_t op = 0; op < 4; op++) {
            const pm_case *c = by_operator[op];
            if (!c) continue;
            const uint32_t step = (phase[op] - before[op]) & 0xFFFFF;
            const int offset = k < 16 ? c->offset[size_t(MAGNITUDE[k])] : -c->offset[size_t(MAGNITUDE[k - 16])];
            const uint32_t expected = uint32_t(2 * c->fnum + offset) & 0xFFF;
            EXPECT_EQ(step, expected * 4) << "channel " << channel << ", S" << op + 1 << ", F " << c->fnum
                                          << ", PMS " << int(c->pms) << ", PM quarter " << k;
        }
        for (int i = QUARTER / 2 + 1; i < QUARTER; i++) rig.step();
    }
}

TEST(Ym2610Fm, VibratoMovesTheDoubledFnumberByThePmsTable) {
    for (const pm_case &c : PM_CASES) {
        chip_rig rig;
        play_sine(rig, {.fnum = c.fnum, .block = 4});
        rig.wch(1, 0xB4, uint8_t(0xC0 | c.pms));
        rig.w0(0x22, 0x08);
        expect_vibrato_steps(rig, 1, {&c, nullptr, nullptr, nullptr});
    }
}

// Chip property: in the special mode of channel index 2 vibrato moves each
// operator from its own F-number: S1, S2 and S3 from the pitches of 0xA9,
// 0xAA and 0xA8, S4 from the channel's. The channel's F-number here is
// lower than any of the three, so an offset worked out from it would be a
// fraction of theirs.
TEST(Ym2610Fm, SpecialModeVibratoMovesEachOperatorFromItsOwnFnumber) {
    chip_rig rig;
    rig.w0(0x27, 0x40);
    const struct { uint8_t low_register; uint16_t fnum; } own[] = {{0xA9, 0x4F0}, {0xAA, 0x7FF}, {0xA8, 0x200}};
    for (const auto &o : own) {
        rig.w0(uint8_t(o.low_register + 4), uint8_t(4 << 3 | o.fnum >> 8));
        rig.w0(o.low_register, uint8_t(o.fnum));
    }
    play_sine(rig, {.channel = 2, .fnum = 0x100, .block = 4});
    rig.wch(2, 0xB4, 0xC7);
    rig.w0(0x22, 0x08);
    expect_vibrato_steps(rig, 2, {&pm_case_of(0x4F0, 7), &pm_case_of(0x7FF, 7), &pm_case_of(0x200, 7),
                                  &pm_case_of(0x100, 7)});
}

// Chip property: a carrier reaches the output at half its 14-bit operator
// value (peak just under 4096 at total level 0), and total level attenuates
// in 0.75 dB steps, so 8 steps halve the amplitude.
TEST(Ym2610Fm, TotalLevelStepsAreThreeQuartersOfADecibel) {
    int32_t full = 0;
    for (uint8_t tl : {uint8_t(0), uint8_t(8), uint8_t(16), uint8_t(40)}) {
        chip_rig rig;
        play_sine(rig, {.fnum = 1000, .block = 4});
        rig.wch(1, 0x40, tl);
        int32_t p = peak(rig.run(4000), 0, 100);
        if (tl == 0) {
            full = p;
            EXPECT_LE(p, 4095);
            EXPECT_GE(p, 4050);
        } else {
            EXPECT_NEAR(double(p) / full, std::pow(10.0, -0.75 * tl / 20.0), 0.01) << "TL " << int(tl);
        }
    }
}

// Chip property: each carrier enters the channel's sum at half its 14-bit
// operator value, and nothing clips the sum: one carrier at total level 0
// swings to about +-4,095; two or four of them in algorithm 7 give, sample
// for sample, what each gives alone added up, with no flat top at the peak
// (about 8,190 for two, 16,380 for four).
TEST(Ym2610Fm, CarriersAddAtHalfTheirValueWithoutClipping) {
    static constexpr uint8_t OFFSETS[4] = {0, 8, 4, 12};  // S1, S2, S3, S4
    // Algorithm 7 with the carriers of bit n = S(n+1) at total level 0, the rest muted.
    auto play = [](uint8_t carriers) {
        chip_rig rig;
        play_sine(rig, {.fnum = 1000, .block = 4, .multiple = 8});  // 3.4 kHz: 16 samples a period
        for (int op = 0; op < 4; op++) rig.wch(1, uint8_t(0x40 + OFFSETS[op]), (carriers >> op) & 1 ? 0 : 127);
        return rig.run(4000);
    };
    std::vector<frame> alone[4];
    for (int op = 0; op < 4; op++) {
        alone[op] = play(uint8_t(1 << op));
        int32_t high = 0, low = 0;
        for (const frame &f : alone[op]) {
            high = std::max(high, f[0]);
            low = std::min(low, f[0]);
        }
        EXPECT_GE(high, 4050) << "S" << op + 1;
        EXPECT_LE(high, 4095) << "S" << op + 1;
        EXPECT_LE(low, -4050) << "S" << op + 1;
        EXPECT_GE(low, -4095) << "S" << op + 1;
    }
    for (uint8_t carriers : {uint8_t(0x3), uint8_t(0xF)}) {
        const auto together = play(carriers);
        for (size_t i = 0; i < together.size(); i++) {
            int32_t sum = 0;
            for (int op = 0; op < 4; op++) sum += (carriers >> op) & 1 ? alone[op][i][0] : 0;
            ASSERT_EQ(together[i][0], sum) << "carriers " << int(carriers) << ", frame " << i;
        }
        const int count = std::popcount(carriers);
        const int32_t top = peak(together, 0);
        EXPECT_GE(top, count * 3900) << "carriers " << int(carriers);
        EXPECT_LE(top, count * 4095) << "carriers " << int(carriers);
        for (size_t i = 1; i < together.size(); i++) {
            if (std::abs(together[i][0]) == top) {
                EXPECT_NE(together[i - 1][0], together[i][0]) << "flat top at frame " << i;
            }
        }
    }
}

// Chip property: tremolo at AMS 3 swings the attenuation by 11.8 dB (the
// LFO's 0..126 triangle in 3/32 dB steps) over each LFO cycle.
TEST(Ym2610Fm, TremoloDepthFollowsAms) {
    chip_rig rig;
    rig.w0(0x22, 0x08);  // LFO rate 0: 128 steps of 108 samples
    play_sine(rig, {.fnum = 1000, .block = 5, .multiple = 8});
    rig.wch(1, 0x60, 0x80);  // AM on for S1
    rig.wch(1, 0xB4, 0xF0);  // AMS 3
    auto frames = rig.run(108 * 128 * 3 / 2);
    double low = 1e30, high = 0;
    for (size_t start = 0; start + 108 <= frames.size(); start += 108) {
        double energy = 0;
        for (size_t i = start; i < start + 108; i++) energy += double(frames[i][0]) * frames[i][0];
        low = std::min(low, energy);
        high = std::max(high, energy);
    }
    EXPECT_NEAR(10.0 * std::log10(high / low), 126 * 3.0 / 32.0, 0.5);
}

// Chip property: the LFO settings 0-7 run at 4.02, 5.64, 6.11, 6.48, 7.00,
// 9.86, 54.3 and 86.8 Hz (8 MHz clock: 55,555.6 / (128 * the step period
// below)); seen here as the rate at which tremolo (AMS 3) swings a tone's
// loudness.
TEST(Ym2610Fm, LfoRatesFollowTheRateSetting) {
    const double rates[8] = {4.02, 5.64, 6.11, 6.48, 7.00, 9.86, 54.3, 86.8};
    for (uint8_t setting = 0; setting < 8; setting++) {
        chip_rig rig;
        rig.w0(0x22, uint8_t(0x08 | setting));
        play_sine(rig, {.fnum = 1000, .block = 6, .multiple = 8});  // 13.6 kHz
        rig.wch(1, 0x60, 0x80);
        rig.wch(1, 0xB4, 0xF0);
        auto frames = rig.run(2 * FRAMES_PER_SECOND);
        // Loudness in windows of 16 samples, then its swings between the
        // quarter and three-quarter marks of its range.
        std::vector<int32_t> loudness;
        for (size_t start = 0; start + 16 <= frames.size(); start += 16) {
            std::vector<frame> part(frames.begin() + long(start), frames.begin() + long(start + 16));
            loudness.push_back(peak(part, 0));
        }
        int32_t low = *std::min_element(loudness.begin(), loudness.end());
        int32_t high = *std::max_element(loudness.begin(), loudness.end());
        int32_t lower = low + (high - low) / 4, upper = high - (high - low) / 4;
        int swings = 0;
        bool up = false;
        for (int32_t l : loudness) {
            if (!up && l > upper) {
                up = true;
                swings++;
            } else if (up && l < lower) {
                up = false;
            }
        }
        EXPECT_NEAR(swings / 2.0, rates[setting], 1.0) << "setting " << int(setting);
    }
}

// Chip property: the LFO counter advances one step every 108, 77, 71, 67,
// 62, 44, 8 and 5 samples at rates 0-7, one sample fewer each than the
// published frequencies imply (55,555.6 / (128 * 3.98 Hz) = 109, ...,
// 55,555.6 / (128 * 72.2 Hz) = 6). Every step moves the tremolo of AMS 3 by
// two envelope steps until the triangle turns at step 64, so a tone held at
// its peak changes its level on exactly the samples the LFO steps.
TEST(Ym2610Fm, LfoStepsEveryPeriodOfItsRate) {
    const int periods[8] = {108, 77, 71, 67, 62, 44, 8, 5};
    for (uint8_t rate = 0; rate < 8; rate++) {
        const int period = periods[rate];
        chip_rig rig;
        // F 1024, block 7, multiple 4: a quarter cycle in one sample, from
        // phase 0 to the peak; then F-number 0 holds the phase there.
        play_sine(rig, {.fnum = 1024, .block = 7, .multiple = 4});
        rig.wch(1, 0x60, 0x80);  // AM on for S1
        rig.wch(1, 0xB4, 0xF0);  // AMS 3
        rig.w0(0x22, uint8_t(0x08 | rate));
        rig.step();
        rig.wch(1, 0xA4, 0x00);
        rig.wch(1, 0xA0, 0x00);
        const auto frames = rig.run(21 * period + 1);
        std::vector<int> changes;  // samples counted from the LFO's start
        for (size_t i = 1; i < frames.size(); i++)
            if (frames[i][0] != frames[i - 1][0]) changes.push_back(int(i) + 1);
        ASSERT_GE(changes.size(), 20u) << "rate " << int(rate);
        EXPECT_LE(changes[0], period) << "rate " << int(rate);
        for (size_t k = 1; k < 20; k++)
            EXPECT_EQ(changes[k] - changes[k - 1], period) << "rate " << int(rate) << ", step " << k;
    }
}

// Chip property: switching the LFO off (0x22 bit 3 clear) stops it and
// clears both its counter and the divider that times its steps, so once on
// again it takes its first step a full period later, as from reset; a write
// that leaves it on changes neither. Period 108 at rate 0, 5 at rate 7.
TEST(Ym2610Fm, SwitchingTheLfoOffRestartsItsPeriod) {
    struct lfo_case {
        const char *what;
        uint8_t rate;
        int on_samples;       // after the first switch-on
        uint8_t between;      // the value written then, for gap_samples
        int gap_samples;
        uint8_t counter;      // the LFO counter when it is switched on again
        int first_step;       // samples from there to the counter's next step
    };
    const lfo_case cases[] = {
        {"on 50, off 20", 0, 50, 0x00, 20, 0, 108},
        {"on 250 (two steps), off 20", 0, 250, 0x00, 20, 0, 108},
        {"rate 7: on 13 (two steps), off 1", 7, 13, 0x00, 1, 0, 5},
        {"on 50, on again 20 samples before", 0, 50, 0x08, 20, 0, 108 - 70},
        {"on 250, on again 20 samples before", 0, 250, 0x08, 20, 2, 3 * 108 - 270},
    };
    const int periods[8] = {108, 77, 71, 67, 62, 44, 8, 5};
    for (const lfo_case &c : cases) {
        chip_rig rig;
        const uint8_t on = uint8_t(0x08 | c.rate);
        const ymfm::fm_state &fm = fm_state_of(rig);
        rig.w0(0x22, on);
        rig.run(c.on_samples);
        rig.w0(0x22, uint8_t(c.between | c.rate));
        rig.run(c.gap_samples);
        rig.w0(0x22, on);
        ASSERT_EQ(int(fm.lfo_counter), int(c.counter)) << c.what;
        int samples = 0;
        for (const uint8_t from = fm.lfo_counter; fm.lfo_counter == from && samples < 1000; samples++) rig.step();
        EXPECT_EQ(samples, c.first_step) << c.what;
        int next = 0;
        for (const uint8_t from = fm.lfo_counter; fm.lfo_counter == from && next < 1000; next++) rig.step();
        EXPECT_EQ(next, periods[c.rate]) << c.what;
    }
}

// ---- FM envelope ----------------------------------------------------------

// Chip property: release rate RR runs at envelope rate 2 * (2 RR + 1) + key
// scaling, and the envelope steps once every three samples over 10 bits
// (1024 = silence). Rate 63 adds 8 per step: 128 steps, 384 frames. Rate 58
// adds 4 and 8 in turn: 171 steps, 513 frames.
TEST(Ym2610Fm, ReleaseReachesSilenceInTheChipsTime) {
    struct release_case { uint32_t fnum, block; uint8_t key_scale, rr; int frames_to_silence; };
    const release_case cases[] = {
        {2047, 7, 3, 15, 384},  // key code 31 >> 0: rate 62 + 1, clamped to 63
        {1000, 1, 0, 14, 513},  // key code 5 >> 3 = 0: rate 58
    };
    for (const release_case &c : cases) {
        chip_rig rig;
        play_sine(rig, {.fnum = c.fnum, .block = c.block, .multiple = 15, .key_scale = c.key_scale, .release = c.rr});
        rig.run(200);
        rig.w0(0x28, 0x01);  // key off channel index 1
        auto frames = rig.run(c.frames_to_silence + 2000);
        auto audible = [&](int from, int to) {
            for (int i = from; i < to; i++)
                if (frames[size_t(i)][0] != 0) return true;
            return false;
        };
        int early = c.frames_to_silence * 3 / 4;
        EXPECT_TRUE(audible(early - 100, early)) << "RR " << int(c.rr);
        EXPECT_FALSE(audible(c.frames_to_silence + 6, int(frames.size()))) << "RR " << int(c.rr);
    }
}

// Chip property: decay rate DR runs at envelope rate 2 DR + key scaling;
// below rate 48 it steps once every 2^(11 - rate/4) envelope cycles by the
// increment pattern of rate & 3 (0,1,0,1,... for rate & 3 = 0), from 48 on
// every cycle by 2^(rate/4 - 12) (doubled on some cycles); one cycle is three
// samples, one step 3/32 dB. So after n cycles the attenuation is n/128
// steps at rate 20, n/4 at rate 40, n/2 at rate 44, n at rate 48, 2n at 52.
// Rates below 8 have patterns of their own (below).
TEST(Ym2610Fm, DecayFollowsTheRateTable) {
    struct decay_case { uint8_t dr; double steps_per_cycle; };
    const decay_case cases[] = {{10, 1.0 / 128}, {20, 0.25}, {22, 0.5}, {24, 1.0}, {26, 2.0}};
    for (decay_case c : cases) {
        chip_rig rig;
        // Block 1, F 2047: key code 7, which key scaling 0 turns into rate offset 0.
        play_sine(rig, {.fnum = 2047, .block = 1, .multiple = 15});  // 1.6 kHz
        rig.w0(0x28, 0x01);
        rig.wch(1, 0x60, c.dr);
        rig.wch(1, 0x80, 0xF0);  // sustain level 15: the decay runs on
        rig.w0(0x28, 0x11);
        // Where the envelope should have reached 256 steps, 24 dB (1/16 of
        // full scale); the peak over the next sine period shows the level.
        rig.run(int(3 * 256 / c.steps_per_cycle));
        int32_t p = peak(rig.run(36), 0);
        EXPECT_NEAR(p, 4083 / 16.0, 4083 / 16.0 * 0.25) << "DR " << int(c.dr);
    }

    // Below rate 8 the patterns are the chip's own: rates 2-5 step 0,1,0,1,...
    // and 6-7 0,1,1,1,..., on every 2048th cycle up to rate 3 and every
    // 1024th from rate 4. So rates 2 and 3 take twice rate 4's time to fall a
    // given way, rate 5 as long as rate 4, rates 6 and 7 two thirds of it.
    // Key scaling 1 adds 1 to the rate at key code 7 (7 >> 2).
    struct slow_case { uint8_t dr, key_scale; double time_against_rate_4; };
    const slow_case slow[] = {{1, 0, 2.0}, {1, 1, 2.0}, {2, 1, 1.0}, {3, 0, 2.0 / 3}, {3, 1, 2.0 / 3}};
    // Frames from key-on until the peak has fallen 63.5 envelope steps (just
    // under 6 dB, one step being 1/64 of a halving).
    auto time_to_fall = [](slow_case c) {
        chip_rig rig;
        play_sine(rig, {.fnum = 2047, .block = 1, .multiple = 15, .key_scale = c.key_scale});  // 1.6 kHz
        rig.w0(0x28, 0x01);
        rig.wch(1, 0x60, c.dr);
        rig.wch(1, 0x80, 0xF0);
        rig.w0(0x28, 0x11);
        constexpr int WINDOW = 36;  // a little over one period
        const double target = peak(rig.run(WINDOW), 0) * std::pow(2.0, -63.5 / 64);
        for (int frames = WINDOW; frames < 4000000; frames += WINDOW)
            if (peak(rig.run(WINDOW), 0) < target) return double(frames);
        return 0.0;
    };
    const double rate_4 = time_to_fall({2, 0, 1.0});
    // 64 steps at rate 4: 64 * 2048 cycles of three samples.
    EXPECT_NEAR(rate_4, 64 * 2048 * 3, 64 * 2048 * 3 * 0.03);
    for (slow_case c : slow)
        EXPECT_NEAR(time_to_fall(c) / rate_4, c.time_against_rate_4, 0.03)
            << "rate " << 2 * c.dr + c.key_scale;
}

// Chip property: the SSG-EG modes shape the decay below -48 dB as the SSG
// envelope shapes do: 8 repeats, 9 holds silent, 10 alternates, 11 holds
// loud, 12-15 the same with the attack bit inverting the view; without
// SSG-EG the same decay fades to silence.
TEST(Ym2610Fm, SsgEnvelopeModesShapeTheDecay) {
    enum outcome { SILENT, PERIODIC, HELD_LOUD };
    struct mode_case { uint8_t ssg_eg; outcome expected; };
    const mode_case cases[] = {
        {0x00, SILENT},   {0x08, PERIODIC}, {0x09, SILENT},   {0x0A, PERIODIC}, {0x0B, HELD_LOUD},
        {0x0C, PERIODIC}, {0x0D, HELD_LOUD}, {0x0E, PERIODIC}, {0x0F, SILENT},
    };
    for (const mode_case &c : cases) {
        chip_rig rig;
        play_sine(rig, {.fnum = 1000, .block = 4, .multiple = 4});
        rig.w0(0x28, 0x01);
        rig.wch(1, 0x60, 20);    // decay rate 20
        rig.wch(1, 0x80, 0xFF);  // sustain level 15
        rig.wch(1, 0x90, c.ssg_eg);
        rig.w0(0x28, 0x11);
        rig.run(FRAMES_PER_SECOND);
        auto frames = rig.run(FRAMES_PER_SECOND);
        double loud = 0;
        for (const frame &f : frames) loud += std::abs(f[0]) > 1000;
        loud /= double(frames.size());
        // A full-level sine spends 84 % of its samples above a quarter of its peak.
        switch (c.expected) {
        case SILENT: EXPECT_EQ(loud, 0.0) << "mode " << int(c.ssg_eg); break;
        case HELD_LOUD: EXPECT_GT(loud, 0.75) << "mode " << int(c.ssg_eg); break;
        default:
            EXPECT_GT(loud, 0.05) << "mode " << int(c.ssg_eg);
            EXPECT_LT(loud, 0.6) << "mode " << int(c.ssg_eg);
            break;
        }
    }
}

// Chip property: the SSG-EG state is looked at on every sample, so a
// repetition ends on the sample after the one on which the envelope's
// attenuation reached 0x200 (-48 dB), whether the envelope steps there or
// not. In modes 8 and 12 (repeat without alternation) that sample plays the
// operator's wave from phase 0 again; in modes 10 and 14 (alternating) the
// wave runs on. Decay rate 31 takes the attenuation to 0x200 within a few
// dozen samples, so 2000 samples hold many repetitions.
TEST(Ym2610Fm, SsgEnvelopeRepeatsStartTheWaveAgain) {
    struct repeat_case { uint8_t ssg_eg; bool from_phase_0; };
    for (repeat_case c : {repeat_case{0x08, true}, {0x0C, true}, {0x0A, false}, {0x0E, false}}) {
        chip_rig rig;
        play_sine(rig, {.fnum = 1000, .block = 4, .multiple = 4});
        constexpr uint32_t STEP = (1000 << 4) / 2 * 4;  // phase step: (F << B) / 2 * multiple
        rig.w0(0x28, 0x01);
        rig.wch(1, 0x60, 31);
        rig.wch(1, 0x80, 0xFF);  // sustain level 15
        rig.wch(1, 0x90, c.ssg_eg);
        rig.w0(0x28, 0x11);
        const ymfm::fm_channel &ch = fm_channel_of(rig, 1);
        uint32_t phase = ch.phase[0];  // where the next sample plays: 0 after the key-on
        bool below = true, ends_here = false;
        int repetitions = 0;
        for (int i = 0; i < 2000; i++) {
            rig.step();
            const uint32_t played = (ch.phase[0] - STEP) & 0xFFFFF;
            const uint32_t expected = ends_here && c.from_phase_0 ? 0 : phase;
            ASSERT_EQ(played, expected) << "mode " << int(c.ssg_eg) << ", sample " << i
                                        << (ends_here ? ", where a repetition ends" : "");
            repetitions += ends_here;
            phase = (played + STEP) & 0xFFFFF;
            // The attenuation this sample played at; 0x200 or more ends the repetition on the next.
            const int32_t attenuation = ch.op[0].attenuation;
            ends_here = below && attenuation >= 0x200;
            below = attenuation < 0x200;
        }
        EXPECT_GE(repetitions, 20) << "mode " << int(c.ssg_eg);
    }
}

// Chip property: an attack at envelope rate 62 or 63 is over at once, after
// a key-on and after every SSG-EG repetition alike: the operator plays its
// first sample from full level (0 attenuation, at most one decay step of 4 x
// 8 on top when the envelope steps on that sample) and is already decaying.
// At rate 61 the attack takes its steps. Block 0, F 1000: key code 1, so
// attack rate 31 gives 62 at key scaling 0 and 63 at 3, attack rate 30 at 3
// gives 61; decay rate 31 (62 or 63) brings each repetition round within a
// few dozen samples.
TEST(Ym2610Fm, AttacksAtTheTopRatesAreOverAtOnceAlsoInSsgEgRepetitions) {
    constexpr uint8_t ATTACK = 0;  // the envelope state of an attack
    struct attack_case { uint8_t attack_rate, key_scale, ssg_eg; int rate; };
    const attack_case cases[] = {{31, 0, 0x08, 62}, {31, 3, 0x08, 63}, {31, 0, 0x0A, 62}, {30, 3, 0x08, 61}};
    for (const attack_case &c : cases) {
        const bool at_once = c.rate >= 62;
        const std::string what = "rate " + std::to_string(c.rate) + ", mode " + std::to_string(c.ssg_eg);
        chip_rig rig;
        play_sine(rig, {.fnum = 1000, .block = 0, .multiple = 4, .key_scale = c.key_scale});
        rig.w0(0x28, 0x01);
        rig.run(600);  // released to silence, so the attack starts from there
        rig.wch(1, 0x50, uint8_t(c.key_scale << 6 | c.attack_rate));
        rig.wch(1, 0x60, 31);
        rig.wch(1, 0x80, 0xFF);  // sustain level 15
        rig.wch(1, 0x90, c.ssg_eg);
        rig.w0(0x28, 0x11);
        const ymfm::fm_operator &op = fm_channel_of(rig, 1).op[0];
        ASSERT_EQ(op.rates[ATTACK], c.rate) << what;
        rig.step();
        EXPECT_EQ(op.env_state != ATTACK, at_once) << what << ", after the key-on";
        EXPECT_EQ(op.attenuation <= 32, at_once) << what << ", after the key-on";
        bool below = true;
        int repetitions = 0;
        for (int i = 0; i < 2000; i++) {
            const bool ends_here = below && op.attenuation >= 0x200;
            below = op.attenuation < 0x200;
            rig.step();
            if (!ends_here) continue;
            repetitions++;
            ASSERT_EQ(op.env_state != ATTACK, at_once) << what << ", sample " << i;
            ASSERT_EQ(op.attenuation <= 32, at_once) << what << ", sample " << i;
            below = true;
        }
        EXPECT_GE(repetitions, 20) << what;
    }
}

// ---- FM frames made in batches ---------------------------------------------

// A register program for every FM path at once: all eight algorithms over
// two runs, feedback, vibrato and tremolo, the envelope's states with an
// SSG-EG operator and one that repeats every few dozen samples (its
// repetitions end between the envelope's steps), channel index 2's own
// operator pitches, one-sided pans, a
// pitch write every few frames, re-keys, and LFO rate changes (a shorter
// period while the LFO divider is high, and the LFO switched off and on).
struct timed_write { int frame; int bank; uint8_t reg, value; };

std::vector<timed_write> fm_program(uint8_t first_algorithm) {
    static constexpr uint8_t OFFSETS[4] = {0, 8, 4, 12};
    std::vector<timed_write> p;
    auto at = [&p](int frame, int bank, uint8_t reg, uint8_t value) { p.push_back({frame, bank, reg, value}); };
    at(0, 0, 0x22, 0x08);  // LFO on at its slowest rate
    at(0, 0, 0x27, 0x40);  // channel index 2 in special mode
    const int channels[4] = {1, 2, 4, 5};
    for (int k = 0; k < 4; k++) {
        const int ch = channels[k], bank = ch / 3, slot = ch % 3;
        for (int op = 0; op < 4; op++) {
            const uint8_t o = uint8_t(OFFSETS[op] + slot);
            const bool fast_repeat = k == 1 && op == 1;
            at(0, bank, uint8_t(0x30 + o), uint8_t((((op * 3 + k) << 4) & 0x70) | (op + k) % 16));
            at(0, bank, uint8_t(0x40 + o), uint8_t(op == 3 ? 0 : 0x10 + 4 * op));
            at(0, bank, uint8_t(0x50 + o), uint8_t(k << 6 | (fast_repeat ? 31 : 24 + op)));
            at(0, bank, uint8_t(0x60 + o), uint8_t(0x80 | (fast_repeat ? 31 : 12 + op)));
            at(0, bank, uint8_t(0x70 + o), uint8_t(fast_repeat ? 31 : 4 + k));
            at(0, bank, uint8_t(0x80 + o), uint8_t(0x37));
            at(0, bank, uint8_t(0x90 + o), uint8_t(k == 2 && op == 0 ? 0x0A : fast_repeat ? 0x08 : 0));
        }
        at(0, bank, uint8_t(0xA4 + slot), uint8_t(0x18 + k));
        at(0, bank, uint8_t(0xA0 + slot), uint8_t(0x40 * k + 0x21));
        at(0, bank, uint8_t(0xB0 + slot), uint8_t(((first_algorithm + k) & 7) | ((k * 2 + 1) & 7) << 3));
        const uint8_t pan = k == 2 ? 0x80 : k == 3 ? 0x40 : 0xC0;
        at(0, bank, uint8_t(0xB4 + slot), uint8_t(pan | (k & 3) << 4 | (k * 2 + 1)));
        at(0, 0, 0x28, uint8_t(0xF0 | bank << 2 | slot));
    }
    at(0, 0, 0xAD, 0x1A);  // S1, S2 and S3 of channel index 2 at their own pitches
    at(0, 0, 0xA9, 0x55);
    at(0, 0, 0xAE, 0x22);
    at(0, 0, 0xAA, 0x77);
    at(0, 0, 0xAC, 0x13);
    at(0, 0, 0xA8, 0x99);
    for (int f = 3; f < 6000; f += 3 + f % 5) {
        at(f, 0, 0xA5, uint8_t(0x20 | (f >> 8 & 7)));
        at(f, 0, 0xA1, uint8_t(f));
    }
    at(700, 0, 0x22, 0x0F);   // the fastest LFO, from a divider far past its period
    at(1500, 0, 0x28, 0x01);  // key off, release, and on again
    at(1900, 0, 0x28, 0xF1);
    at(2500, 1, 0xB6, 0x00);  // channel index 5 unheard for a while
    at(2600, 0, 0x22, 0x00);  // LFO off, then on again
    at(3100, 0, 0x22, 0x0B);
    at(3300, 1, 0xB6, 0x47);
    at(4000, 0, 0x27, 0x00);  // channel index 2 back to one pitch
    at(5000, 0, 0x28, 0x06);  // silence channel index 5 to the end
    std::stable_sort(p.begin(), p.end(), [](const timed_write &a, const timed_write &b) { return a.frame < b.frame; });
    return p;
}

// Plays the program, asking the chip for at most `batch` frames at a time
// (the batch sizes taken in turn) and never past the next write. With
// `rewrite`, some registers get their own values again before every frame.
std::vector<frame> play_in_batches(const std::vector<timed_write> &program, int frames, const std::vector<int> &batch,
                                   bool rewrite = false) {
    chip_rig rig;
    std::vector<frame> out(static_cast<size_t>(frames));
    size_t next_write = 0, next_batch = 0;
    for (int f = 0; f < frames;) {
        for (; next_write < program.size() && program[next_write].frame == f; next_write++) {
            const timed_write &w = program[next_write];
            if (w.bank == 0)
                rig.w0(w.reg, w.value);
            else
                rig.w1(w.reg, w.value);
        }
        if (rewrite) {
            rig.w1(0xB5, 0xA5);  // channel index 4's pan and LFO depths
            rig.w0(0x4D, 0x00);  // channel index 1's S4 total level
            rig.w0(0xA6, 0x19);  // channel index 2's pitch
            rig.w0(0xA2, 0x61);
        }
        int n = std::min(batch[next_batch++ % batch.size()], frames - f);
        if (next_write < program.size()) n = std::min(n, program[next_write].frame - f);
        rig.chip.ym2610_generate(out[size_t(f)].data(), uint32_t(n));
        f += n;
    }
    return out;
}

// Making the frames in one call or in many must not change one of them:
// batches of 1, uneven ones, and calls longer than the FM unit's chunk.
TEST(Ym2610FmBatches, OutputDoesNotDependOnTheBatchSizes) {
    constexpr int FRAMES = 6000;
    const std::vector<std::vector<int>> batchings = {{1}, {7, 1, 2, 300, 256, 257, 1, 999, 3}, {FRAMES}};
    for (uint8_t first_algorithm : {uint8_t(0), uint8_t(4)}) {
        const auto program = fm_program(first_algorithm);
        const auto reference = play_in_batches(program, FRAMES, batchings[0]);
        int heard = 0;
        for (const frame &f : reference) heard += f[0] != 0 && f[1] != 0;
        ASSERT_GT(heard, FRAMES / 2) << "the program must sound on both sides";
        for (size_t b = 1; b < batchings.size(); b++) {
            const auto frames = play_in_batches(program, FRAMES, batchings[b]);
            for (int i = 0; i < FRAMES; i++)
                ASSERT_EQ(frames[size_t(i)], reference[size_t(i)])
                    << "algorithms from " << int(first_algorithm) << ", batching " << b << ", frame " << i;
        }
    }
}

// A register written again with the value it holds changes nothing, at
// whatever sample it lands (the chip's cached values are refreshed then).
TEST(Ym2610FmBatches, RewritingRegistersWithTheirValuesChangesNothing) {
    constexpr int FRAMES = 6000;
    for (uint8_t first_algorithm : {uint8_t(0), uint8_t(4)}) {
        const auto program = fm_program(first_algorithm);
        const auto reference = play_in_batches(program, FRAMES, {FRAMES});
        const auto rewritten = play_in_batches(program, FRAMES, {1}, true);
        for (int i = 0; i < FRAMES; i++)
            ASSERT_EQ(rewritten[size_t(i)], reference[size_t(i)])
                << "algorithms from " << int(first_algorithm) << ", frame " << i;
    }
}

// ---- SSG ------------------------------------------------------------------

void ssg_tone(chip_rig &rig, int channel, uint32_t period) {
    rig.w0(uint8_t(2 * channel), uint8_t(period & 0xFF));
    rig.w0(uint8_t(2 * channel + 1), uint8_t(period >> 8));
    rig.w0(0x07, uint8_t(0x3F & ~(1 << channel)));
    rig.w0(uint8_t(0x08 + channel), 0x0F);
}

// Rising edges of the SSG output through half its range.
int ssg_rising_edges(const std::vector<frame> &frames) {
    int32_t high = 0;
    for (const frame &f : frames) high = std::max(high, f[2]);
    int edges = 0;
    bool above = false;
    for (const frame &f : frames) {
        bool now = f[2] * 2 > high;
        edges += now && !above;
        above = now;
    }
    return edges;
}

// Chip property: an SSG tone of period TP sounds at 8 MHz / (64 TP), on each of the three channels.
TEST(Ym2610Ssg, TonePeriodSetsTheFrequency) {
    for (int channel = 0; channel < 3; channel++) {
        for (uint32_t period : {100u, 284u, 1000u, 4095u}) {
            chip_rig rig;
            ssg_tone(rig, channel, period);
            double expected = CHIP_CLOCK / (64.0 * period);
            EXPECT_NEAR(ssg_rising_edges(rig.run(FRAMES_PER_SECOND)), expected, 1.0)
                << "channel " << channel << " TP " << period;
        }
    }
}

// Chip property: the SSG's fixed volumes are 3 dB apart (two of the
// envelope DAC's 1.5 dB steps) and volume 0 is silent.
TEST(Ym2610Ssg, FixedVolumesAreThreeDecibelsApart) {
    int32_t full = 0;
    for (int volume = 15; volume >= 0; volume--) {
        chip_rig rig(0);
        rig.w0(0x07, 0x3F);  // tone and noise off: the output is the level itself
        rig.w0(0x08, uint8_t(volume));
        int32_t level = rig.run(4)[3][2];
        if (volume == 15)
            full = level;
        else if (volume == 0)
            EXPECT_EQ(level, 0);
        else
            EXPECT_NEAR(double(level) / full, std::pow(10.0, -3.0 * (15 - volume) / 20.0), 0.01) << "volume " << volume;
    }
}

// Chip property: a channel's DAC reaches 16,382 at its top step, which fixed
// volume 15 (step 31) and the envelope's last step both give, and output [2]
// is two thirds of the three channels' sum.
TEST(Ym2610Ssg, FullScaleIsTwoThirdsOfTheChannelsSum) {
    struct scale_case { const char *what; uint8_t volumes[3]; double expected; };
    const scale_case cases[] = {
        {"one channel at volume 15", {0x0F, 0x00, 0x00}, 16382 * 2 / 3.0},
        {"three channels at volume 15", {0x0F, 0x0F, 0x0F}, 3 * 16382 * 2 / 3.0},
        {"one channel at the envelope's top, held", {0x00, 0x10, 0x00}, 16382 * 2 / 3.0},
    };
    for (const scale_case &c : cases) {
        chip_rig rig(0);
        rig.w0(0x07, 0x3F);  // tone and noise off: the output is the level itself
        rig.w0(0x0B, 0x01);  // the envelope's 32 steps in 1,024 clocks,
        rig.w0(0x0D, 0x0D);  // rising once, then held at the top
        for (int ch = 0; ch < 3; ch++) rig.w0(uint8_t(0x08 + ch), c.volumes[ch]);
        EXPECT_NEAR(rig.run(20)[19][2], c.expected, c.expected * 0.01) << c.what;
    }
}

// Chip property: the sixteen envelope shapes of register 13, drawn slope by
// slope (U rising, D falling, H held high, L held low), each slope 32 steps
// of EP * 32 chip clocks; register 13 restarts the envelope.
TEST(Ym2610Ssg, EnvelopeShapesFollowTheShapeRegister) {
    const char *shapes[16] = {"DLL", "DLL", "DLL", "DLL", "ULL", "ULL", "ULL", "ULL",
                              "DDD", "DLL", "DUD", "DHH", "UUU", "UHH", "UDU", "ULL"};
    const uint32_t ep = 16;
    const double slope_frames = 32.0 * ep * 32.0 / 144.0;
    for (int shape = 0; shape < 16; shape++) {
        chip_rig rig(0);
        rig.w0(0x07, 0x3F);  // tone and noise off: the output is the level itself
        rig.w0(0x08, 0x10);
        rig.w0(0x0B, ep);
        rig.w0(0x0C, 0);
        rig.w0(0x0D, uint8_t(shape));
        auto frames = rig.run(int(slope_frames * 3) + 10);
        auto at = [&](double slope_fraction) { return frames[size_t(slope_fraction * slope_frames)][2]; };
        int32_t full = 0;
        for (const frame &f : frames) full = std::max(full, f[2]);
        for (int slope = 0; slope < 3; slope++) {
            int32_t early = at(slope + 0.2), late = at(slope + 0.8);
            switch (shapes[shape][slope]) {
            case 'U': EXPECT_LT(early, late) << "shape " << shape << " slope " << slope; break;
            case 'D': EXPECT_GT(early, late) << "shape " << shape << " slope " << slope; break;
            case 'H':
                EXPECT_EQ(early, full) << "shape " << shape;
                EXPECT_EQ(late, full) << "shape " << shape;
                break;
            default:
                EXPECT_EQ(early, 0) << "shape " << shape;
                EXPECT_EQ(late, 0) << "shape " << shape;
                break;
            }
        }
    }
}

// Chip property: noise alone (mixer bit 3 clear, tone bit 0 set) gives an
// irregular signal whose edge rate rises as the noise period falls.
TEST(Ym2610Ssg, NoisePeriodSetsTheNoiseRate) {
    int previous = 1 << 30;
    for (uint8_t period : {uint8_t(1), uint8_t(8), uint8_t(31)}) {
        chip_rig rig(0);
        rig.w0(0x06, period);
        rig.w0(0x07, 0x37);
        rig.w0(0x08, 0x0F);
        int edges = ssg_rising_edges(rig.run(FRAMES_PER_SECOND));
        // 8 MHz / (64 NP) shifts a second, half of them changing the output bit.
        double shifts = CHIP_CLOCK / (64.0 * period);
        EXPECT_LT(edges, previous);
        EXPECT_GT(edges, std::min(shifts, FRAME_RATE / 2) / 8);
        previous = edges;
    }
}

// Chip property: the volume and mixer registers only gate what the tone,
// noise and envelope generators put out; the generators run on unheard, so a
// channel turned up late sounds exactly as if it had been heard all along.
TEST(Ym2610Ssg, GeneratorsRunOnWhileUnheard) {
    struct late_case { const char *what; uint8_t reg, early, late; };
    const late_case cases[] = {
        {"volume of a tone and noise channel", 0x08, 0x00, 0x0F},
        {"mixer from all off", 0x07, 0x3F, 0x36},
        {"noise added to a tone", 0x07, 0x3E, 0x36},
        {"envelope taken by a fixed-volume channel", 0x08, 0x0F, 0x10},
    };
    for (const late_case &c : cases) {
        chip_rig heard, late;
        for (chip_rig *rig : {&heard, &late}) {
            rig->w0(0x00, 0x9D);  // tone period 0x19D
            rig->w0(0x01, 0x01);
            rig->w0(0x06, 0x05);  // noise period 5
            rig->w0(0x0B, 0x07);  // envelope period 7, a rising and falling triangle
            rig->w0(0x0C, 0x00);
            rig->w0(0x0D, 0x0E);
        }
        heard.w0(0x07, c.reg == 0x07 ? c.late : 0x36);
        heard.w0(0x08, c.reg == 0x08 ? c.late : 0x0F);
        late.w0(0x07, c.reg == 0x07 ? c.early : 0x36);
        late.w0(0x08, c.reg == 0x08 ? c.early : 0x0F);
        heard.run(2999);
        late.run(2999);
        late.w0(c.reg, c.late);
        std::vector<frame> expected = heard.run(3000), got = late.run(3000);
        int32_t loudest = 0;
        for (const frame &f : expected) loudest = std::max(loudest, f[2]);
        EXPECT_GT(loudest, 0) << c.what;
        EXPECT_EQ(got, expected) << c.what;
    }
}

// ---- ADPCM decoders ---------------------------------------------------------

// Chip property: ADPCM-A adds (2|n|+1) * step / 8 with the sign of bit 3, in a
// 12-bit accumulator that wraps; the step index moves by -1, -1, -1, -1, 2,
// 5, 7, 9 over the 49-entry table 16, 17, 19, ... 1552.
TEST(Ym2610Adpcm, AdpcmAFollowsTheStepAndIndexTables) {
    struct stream { std::vector<uint8_t> nibbles; std::vector<int32_t> expected; };
    const stream streams[] = {
        // steps 16, 37, 88, 209, 190: 15*16/8 = 30, 15*37/8 = 69, -15*88/8 = -165, 209/8 = 26, 7*190/8 = 166
        {{0x7, 0x7, 0xF, 0x0, 0x3}, {30, 99, -66, -40, 126}},
        // steps 16, 37, 88, 209, 494, 1166: the sum 3767 wraps to 3767 - 4096
        {{0x7, 0x7, 0x7, 0x7, 0x7, 0x7}, {30, 99, 264, 655, 1581, -329}},
        // index floors at 0: step 16 throughout, 16/8 = 2 each time
        {{0x8, 0x8, 0x0}, {-2, -4, -2}},
    };
    for (const stream &s : streams) {
        ymfm::adpcm_a_decoder d;
        for (size_t i = 0; i < s.nibbles.size(); i++)
            EXPECT_EQ(ymfm::adpcm_a_decode(d, s.nibbles[i]), s.expected[i]) << "nibble " << i;
    }
}

// Chip property: ADPCM-B adds (2|n|+1) * step / 8, saturating at 16 bits, and
// scales the step by 57, 57, 57, 57, 77, 102, 128, 153 / 64 within 127 .. 24576.
TEST(Ym2610Adpcm, AdpcmBFollowsTheDeltaTArithmetic) {
    // steps 127, 303, 724, 1730: 15*127/8 = 238, 15*303/8 = 568, -15*724/8 = -1357, 1730/8 = 216
    ymfm::adpcm_b_decoder d;
    const uint8_t nibbles[] = {0x7, 0x7, 0xF, 0x0};
    const int32_t expected[] = {238, 806, -551, -335};
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(ymfm::adpcm_b_decode(d, nibbles[i]), expected[i]);
    EXPECT_EQ(d.step, 1540);  // 1730 * 57 / 64

    ymfm::adpcm_b_decoder floor;
    ymfm::adpcm_b_decode(floor, 0x0);
    EXPECT_EQ(floor.step, 127);  // 127 * 57 / 64 = 113, held at 127

    ymfm::adpcm_b_decoder high;
    int32_t last = 0;
    for (int i = 0; i < 40; i++) last = ymfm::adpcm_b_decode(high, 0x7);
    EXPECT_EQ(last, 32767);
    EXPECT_EQ(high.step, 24576);
}

// ---- ADPCM playback ---------------------------------------------------------

void fill_rom(chip_rig &rig, size_t size) {
    rig.bus.rom.assign(size, 0);
    std::mt19937 rng(7);
    for (uint8_t &b : rig.bus.rom) b = uint8_t(rng());
}

// Chip property: an ADPCM-A sample from start S to end E (256-byte units,
// the end unit included) holds N = (E - S + 1) * 256 bytes and plays 2N
// samples at 8 MHz / 432, three output frames each; then the channel's flag
// (port 2, bit = channel) is set and it falls silent.
TEST(Ym2610Adpcm, AdpcmASampleEndsAfterTwoSamplesPerByte) {
    struct sample { int channel; uint16_t start, end; };
    for (sample s : {sample{0, 0x10, 0x10}, sample{3, 0x02, 0x03}, sample{5, 0x40, 0x42}}) {
        chip_rig rig;
        fill_rom(rig, 0x10000);
        int n = (s.end - s.start + 1) * 256;
        int c = s.channel;
        rig.w1(0x01, 0x3F);
        rig.w1(uint8_t(0x08 + c), 0xDF);
        rig.w1(uint8_t(0x10 + c), uint8_t(s.start));
        rig.w1(uint8_t(0x18 + c), uint8_t(s.start >> 8));
        rig.w1(uint8_t(0x20 + c), uint8_t(s.end));
        rig.w1(uint8_t(0x28 + c), uint8_t(s.end >> 8));
        rig.w1(0x00, uint8_t(1 << c));
        int play_frames = 2 * n * 3;
        auto playing = rig.run(play_frames - 3);
        EXPECT_EQ(rig.chip.ym2610_read(2), 0);
        int sounding = 0;
        for (const frame &f : playing) sounding += f[0] != 0;
        EXPECT_GT(sounding, play_frames / 2);
        rig.run(6);
        EXPECT_EQ(rig.chip.ym2610_read(2), 1 << c);
        for (const frame &f : rig.run(300)) {
            EXPECT_EQ(f[0], 0);
            EXPECT_EQ(f[1], 0);
        }
        for (auto kind : rig.bus.fetch_kinds) EXPECT_EQ(kind, ymfm::YM_ACCESS_ADPCM_A);
    }
}

// Chip property: bank-0 register 0x1C clears the end flags named by its bits
// (ADPCM-A 0-5, ADPCM-B 7) and keeps them clear while the bits stay set;
// the dump bit (0x100 bit 7) stops channels without setting their flags.
TEST(Ym2610Adpcm, FlagControlClearsAndMasksEndFlags) {
    chip_rig rig;
    fill_rom(rig, 0x1000);
    for (int c = 0; c < 6; c++) {
        rig.w1(uint8_t(0x08 + c), 0xDF);
        rig.w1(uint8_t(0x20 + c), 0);  // one 256-byte unit from address 0
    }
    rig.w1(0x00, 0x3F);
    rig.run(1600);
    EXPECT_EQ(rig.chip.ym2610_read(2), 0x3F);
    rig.w0(0x1C, 0x05);
    EXPECT_EQ(rig.chip.ym2610_read(2), 0x3A);
    rig.w1(0x00, 0x05);  // replay 0 and 2 while their flags are masked
    rig.run(1600);
    EXPECT_EQ(rig.chip.ym2610_read(2), 0x3A);
    rig.w0(0x1C, 0x00);
    rig.w1(0x00, 0x01);
    rig.run(100);
    rig.w1(0x00, 0x81);  // dumped before its end
    rig.run(1600);
    EXPECT_EQ(rig.chip.ym2610_read(2), 0x3A);
    rig.chip.ym2610_reset();
    EXPECT_EQ(rig.chip.ym2610_read(2), 0);
}

// Chip property: ADPCM-A channel level (5 bits) and total level (6 bits)
// both attenuate in 0.75 dB steps from their maximum, and bits 7/6 of the
// channel level route it left/right.
TEST(Ym2610Adpcm, AdpcmALevelsAttenuateInThreeQuarterDecibels) {
    struct levels { uint8_t total, channel, pan; int steps; };
    double full = 0;
    for (levels l : {levels{63, 31, 0xC0, 0}, levels{63, 23, 0xC0, 8}, levels{55, 31, 0xC0, 8},
                     levels{47, 15, 0x80, 32}, levels{63, 31, 0x40, 0}, levels{32, 0, 0xC0, 62},
                     levels{1, 31, 0xC0, 62}, levels{0, 31, 0xC0, 63}, levels{31, 0, 0xC0, 63},
                     levels{0, 0, 0xC0, 94}}) {
        chip_rig rig;
        fill_rom(rig, 0x1000);
        rig.w1(0x01, l.total);
        rig.w1(0x08, uint8_t(l.pan | l.channel));
        rig.w1(0x20, 0x00);
        rig.w1(0x00, 0x01);
        double sum[2] = {0, 0};
        for (const frame &f : rig.run(1500)) {
            sum[0] += std::abs(f[0]);
            sum[1] += std::abs(f[1]);
        }
        if (full == 0) full = sum[0];
        // From 63 steps on a channel is silent.
        double expected = l.steps < 63 ? full * std::pow(10.0, -0.75 * l.steps / 20.0) : 0.0;
        EXPECT_NEAR(sum[0], (l.pan & 0x80) ? expected : 0.0, expected * 0.01) << "steps " << l.steps;
        EXPECT_NEAR(sum[1], (l.pan & 0x40) ? expected : 0.0, expected * 0.01) << "steps " << l.steps;
    }
}

// Chip property: with channel level 31 and total level 63 (no attenuation)
// an ADPCM-A channel puts out its 12-bit accumulator times 7.5, about
// +-15,360 at full scale, on both sides.
TEST(Ym2610Adpcm, AdpcmAFullScaleIsSevenAndAHalfTimesTheAccumulator) {
    chip_rig rig;
    fill_rom(rig, 0x1000);
    rig.w1(0x01, 0x3F);
    rig.w1(0x08, 0xDF);
    rig.w1(0x20, 0x00);  // the 256 bytes from address 0
    rig.w1(0x00, 0x01);
    const auto frames = rig.run(6 * 256);
    // Each sample holds for three frames from the first that sounds.
    size_t first = 0;
    while (first < frames.size() && frames[first][0] == 0) first++;
    ASSERT_LT(first, 3u);
    ymfm::adpcm_a_decoder decoder;
    double loudest = 0;
    for (size_t k = 0; first + 3 * k + 2 < frames.size(); k++) {
        const uint8_t byte = rig.bus.rom[k / 2];
        const double expected = 7.5 * ymfm::adpcm_a_decode(decoder, k % 2 ? byte & 15 : byte >> 4);
        loudest = std::max(loudest, std::abs(expected));
        for (size_t i = first + 3 * k; i < first + 3 * k + 3; i++)
            for (size_t side : {0u, 1u})
                ASSERT_NEAR(frames[i][side], expected, std::max(1.0, std::abs(expected) * 0.01))
                    << "sample " << k << ", side " << side;
    }
    EXPECT_GT(loudest, 14000.0) << "the sample must reach near full scale";
}

// Chip property: a channel stops when the low 20 bits of its address reach
// those of its end address (the end's last byte played); the bits above take
// no part. From 0x0100 to 0x1103 it plays the 1,024 bytes up to 0x103FF, not
// the megabyte up to 0x1103FF; from 0x1FFF to 0x1000 it plays the 512 bytes
// up to 0x2000FF instead of stopping at once.
TEST(Ym2610Adpcm, AdpcmAEndMatchesTheLow20AddressBits) {
    struct sample { uint16_t start, end; int bytes; };
    for (sample s : {sample{0x0100, 0x1103, 1024}, sample{0x1FFF, 0x1000, 512}}) {
        chip_rig rig;
        fill_rom(rig, 0x20000);  // zeros beyond: they still decode to a loud sawtooth
        rig.w1(0x01, 0x3F);
        rig.w1(0x10, uint8_t(s.start));
        rig.w1(0x18, uint8_t(s.start >> 8));
        rig.w1(0x20, uint8_t(s.end));
        rig.w1(0x28, uint8_t(s.end >> 8));
        rig.w1(0x00, 0x01);
        const int play_frames = 2 * s.bytes * 3;
        int sounding = 0;
        for (const frame &f : rig.run(play_frames - 3)) sounding += f[0] != 0;
        EXPECT_GT(sounding, play_frames / 2) << "start " << s.start;
        EXPECT_EQ(rig.chip.ym2610_read(2), 0) << "start " << s.start;
        rig.run(6);
        EXPECT_EQ(rig.chip.ym2610_read(2), 1) << "start " << s.start;
        EXPECT_EQ(peak(rig.run(3000), 0), 0) << "start " << s.start;
    }
}

// Chip property: reset leaves every ADPCM-A channel's level and pan register
// at 0xDF, both sides at level 31, so a sample keyed on without writing it
// plays at full level on both outputs.
TEST(Ym2610Adpcm, AdpcmAChannelsResetToFullLevelOnBothSides) {
    auto play = [](bool write_level_and_pan) {
        chip_rig rig;
        fill_rom(rig, 0x1000);
        rig.w1(0x0D, 0x00);  // silenced before the reset
        rig.chip.ym2610_reset();
        rig.w1(0x01, 0x3F);
        if (write_level_and_pan) rig.w1(0x0D, 0xDF);
        rig.w1(0x25, 0x00);
        rig.w1(0x00, 0x20);
        return rig.run(1500);
    };
    const auto after_reset = play(false);
    EXPECT_EQ(after_reset, play(true));
    EXPECT_GT(peak(after_reset, 0), 1000);
    EXPECT_GT(peak(after_reset, 1), 1000);
}

void start_adpcm_b(chip_rig &rig, uint16_t start, uint16_t end, uint16_t delta_n, uint8_t control) {
    rig.w0(0x11, 0xC0);
    rig.w0(0x12, uint8_t(start));
    rig.w0(0x13, uint8_t(start >> 8));
    rig.w0(0x14, uint8_t(end));
    rig.w0(0x15, uint8_t(end >> 8));
    rig.w0(0x19, uint8_t(delta_n));
    rig.w0(0x1A, uint8_t(delta_n >> 8));
    rig.w0(0x1B, 0xFF);
    rig.w0(0x10, control);
}

// Chip property: ADPCM-B at delta-N D plays D / 65536 samples per FM sample
// (144 clocks), so N bytes (2N samples) end after 2N * 65536 / D frames and
// set port 2 bit 7.
TEST(Ym2610Adpcm, AdpcmBRateFollowsDeltaN) {
    for (uint16_t delta_n : {uint16_t(0x4000), uint16_t(0xC000), uint16_t(0x1234), uint16_t(0xFFFF)}) {
        chip_rig rig;
        fill_rom(rig, 0x10000);
        start_adpcm_b(rig, 0x01, 0x01, delta_n, 0x80);
        double frames_per_sample = 65536.0 / delta_n;
        int end_frame = int(512 * frames_per_sample);
        auto playing = rig.run(end_frame - 1);
        EXPECT_EQ(rig.chip.ym2610_read(2), 0) << "delta-N " << delta_n;
        rig.run(int(frames_per_sample) + 2);
        EXPECT_EQ(rig.chip.ym2610_read(2), 0x80) << "delta-N " << delta_n;
        for (const frame &f : rig.run(100)) EXPECT_EQ(f[0], 0);
        for (auto kind : rig.bus.fetch_kinds) EXPECT_EQ(kind, ymfm::YM_ACCESS_ADPCM_B);
    }
}

// Chip property: the ADPCM-B level register (0x1B) scales the output linearly.
TEST(Ym2610Adpcm, AdpcmBLevelIsLinear) {
    double full = 0;
    for (uint8_t level : {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x40)}) {
        chip_rig rig;
        fill_rom(rig, 0x10000);
        start_adpcm_b(rig, 0x01, 0x01, 0x8000, 0x80);
        rig.w0(0x1B, level);
        double sum = 0;
        for (const frame &f : rig.run(1000)) sum += std::abs(f[0]);
        if (level == 0xFF) full = sum;
        EXPECT_NEAR(sum / full, level / 255.0, 0.01) << "level " << int(level);
    }
}

// Chip property: ADPCM-B puts out its interpolated 16-bit decoder output
// times level / 512: a sample that holds the decoder at either limit comes
// out at about +-16,320 at level 255, on both sides.
TEST(Ym2610Adpcm, AdpcmBFullScaleIsTheDecoderTimesLevelOver512) {
    struct limit { uint8_t bytes; int32_t decoder; };
    for (limit l : {limit{0x77, 32767}, limit{0xFF, -32768}}) {
        chip_rig rig;
        rig.bus.rom.assign(0x200, l.bytes);
        start_adpcm_b(rig, 0x01, 0x01, 0x8000, 0x80);  // level 255
        const auto frames = rig.run(400);
        const double expected = l.decoder * 255 / 512.0;
        // 40 codes of magnitude 7 take the decoder to its limit: 80 frames.
        for (size_t i = 100; i < frames.size(); i++)
            for (size_t side : {0u, 1u})
                ASSERT_NEAR(frames[i][side], expected, std::abs(expected) * 0.01) << "frame " << i << ", side " << side;
    }
}

// Chip property: with the repeat bit (0x10 bit 4) the sample starts again at
// its start address instead of stopping, without raising its end flag; the
// reset bit (bit 0) stops it.
TEST(Ym2610Adpcm, AdpcmBRepeatsAndResets) {
    chip_rig rig;
    fill_rom(rig, 0x10000);
    start_adpcm_b(rig, 0x01, 0x01, 0x8000, 0x90);
    rig.run(1030);
    EXPECT_EQ(rig.chip.ym2610_read(2), 0);
    int sounding = 0;
    for (const frame &f : rig.run(1000)) sounding += f[0] != 0;
    EXPECT_GT(sounding, 500);
    rig.w0(0x10, 0x01);
    for (const frame &f : rig.run(100)) EXPECT_EQ(f[0], 0);
}

// Chip property: the ADPCM-B end flag (port 2, bit 7) is set only when a
// sample stops at its end, never when the repeat bit sends it back to its
// start. 256 bytes are 512 nibbles; at delta-N 0x6000 one nibble comes every
// 65536 / 24576 = 8/3 frames, so a pass takes 1365.3 frames and 6000 frames
// hold four loops. The flag is polled and cleared (0x1C) every frame, so
// every time it is set is counted.
TEST(Ym2610Adpcm, AdpcmBEndFlagMarksOnlyASampleThatStops) {
    struct flag_case { uint8_t control; int times_set; };
    for (flag_case c : {flag_case{0x90, 0}, flag_case{0x80, 1}}) {
        chip_rig rig;
        fill_rom(rig, 0x10000);
        start_adpcm_b(rig, 0x01, 0x01, 0x6000, c.control);
        int times_set = 0, first_set = -1, sounding_late = 0;
        for (int i = 1; i <= 6000; i++) {
            const frame f = rig.step();
            if (i > 5000) sounding_late += f[0] != 0;
            if (rig.chip.ym2610_read(2) & 0x80) {
                if (first_set < 0) first_set = i;
                times_set++;
                rig.w0(0x1C, 0x80);
                rig.w0(0x1C, 0x00);
            }
        }
        EXPECT_EQ(times_set, c.times_set) << "control " << int(c.control);
        if (c.times_set) {
            // The end is found when the nibble after the last one falls due: 1365.3 to 1368 frames in.
            EXPECT_GE(first_set, 1365);
            EXPECT_LE(first_set, 1368);
            EXPECT_EQ(sounding_late, 0);
        } else {
            EXPECT_GT(sounding_late, 500) << "a looping sample plays on";
        }
    }
}

// Chip property: a repeating ADPCM-B sample starts its decoder again at the
// loop (accumulator 0, step 127), so from its first nibble on each pass plays
// exactly as the first did; a decoder carried over would keep a saturated
// level on past the loop. 256 bytes of code 7, at delta-N 0x8000 one nibble
// every two frames: one pass is 1,024 frames, and the decoder saturates
// within it.
TEST(Ym2610Adpcm, AdpcmBLoopStartsTheDecoderAgain) {
    chip_rig rig;
    rig.bus.rom.assign(0x200, 0x77);
    start_adpcm_b(rig, 0x01, 0x01, 0x8000, 0x90);
    constexpr size_t PASS = 1024;
    const auto frames = rig.run(int(3 * PASS));
    ASSERT_GT(frames[PASS - 1][0], 16000) << "saturated at the end of the first pass";
    ASSERT_LT(frames[2][0], 1000) << "rising from 0 at the start";
    for (size_t i = 1; i < 2 * PASS; i++)
        for (size_t side : {0u, 1u})
            ASSERT_EQ(frames[i + PASS][side], frames[i][side]) << "frame " << i + PASS << ", side " << side;
}

// ---- Calls of any length ---------------------------------------------------------

// Every unit at work: an FM tone, SSG tone, noise and envelope, three ADPCM-A
// samples that end at different times, a repeating ADPCM-B sample.
void start_all_units(chip_rig &rig) {
    fill_rom(rig, 0x10000);
    play_sine(rig, {.channel = 1, .fnum = 1000, .block = 4});
    rig.w0(0x00, 0x80);
    rig.w0(0x02, 0x35);
    rig.w0(0x06, 0x03);
    rig.w0(0x07, 0x35);  // tone A, noise and tone B
    rig.w0(0x08, 0x0F);
    rig.w0(0x09, 0x10);  // B follows the envelope
    rig.w0(0x0B, 0x20);
    rig.w0(0x0D, 0x0E);
    rig.w1(0x01, 0x3F);
    for (int c = 0; c < 3; c++) {
        rig.w1(uint8_t(0x08 + c), uint8_t(c == 1 ? 0x9C : 0xDF));
        rig.w1(uint8_t(0x10 + c), uint8_t(4 * c));
        rig.w1(uint8_t(0x20 + c), uint8_t(4 * c + c / 2));  // one, one and two 256-byte units
    }
    rig.w1(0x00, 0x07);
    start_adpcm_b(rig, 0x02, 0x02, 0xC123, 0x90);
}

// A run of frames comes out the same however it is cut into calls: one call
// per stretch, calls of one frame, calls of uneven lengths across the
// model's batch edges, and the three-array form. Between the stretches
// samples are keyed again and an end flag is masked and unmasked, at the
// same frames in every run.
TEST(Ym2610Generate, CallLengthsDoNotChangeTheOutput) {
    constexpr uint32_t STRETCH = 1500, STRETCHES = 4;
    struct cut { const char *name; std::vector<uint32_t> lengths; bool planar; };
    const cut cuts[] = {
        {"whole", {STRETCH}, false},
        {"single frames", {1}, false},
        {"uneven", {1, 2, 3, 7, 255, 256, 257, 5, 600}, false},
        {"three arrays", {4, 1, 300, 2}, true},
    };
    for (uint8_t mode : {uint8_t(0), uint8_t(2)}) {
        std::vector<frame> reference;
        std::vector<uint8_t> reference_flags;
        for (const cut &c : cuts) {
            chip_rig rig(mode);
            start_all_units(rig);
            std::vector<frame> frames(STRETCH * STRETCHES);
            std::vector<uint8_t> flags;
            std::vector<int32_t> left(STRETCH), right(STRETCH), ssg(STRETCH);
            size_t next_length = 0;
            for (uint32_t stretch = 0; stretch < STRETCHES; stretch++) {
                for (uint32_t done = 0; done < STRETCH;) {
                    const uint32_t n = std::min(c.lengths[next_length++ % c.lengths.size()], STRETCH - done);
                    frame *out = &frames[stretch * STRETCH + done];
                    if (c.planar) {
                        rig.chip.ym2610_generate(left.data(), right.data(), ssg.data(), n);
                        for (uint32_t i = 0; i < n; i++) out[i] = {left[i], right[i], ssg[i]};
                    } else {
                        rig.chip.ym2610_generate(out->data(), n);
                    }
                    done += n;
                }
                flags.push_back(rig.chip.ym2610_read(2));
                if (stretch == 0) rig.w0(0x1C, 0x01);
                if (stretch == 1) rig.w0(0x1C, 0x00);
                rig.w1(0x00, uint8_t(1u << stretch % 3));
            }
            if (reference.empty()) {
                reference = frames;
                reference_flags = flags;
                continue;
            }
            for (size_t i = 0; i < frames.size(); i++)
                ASSERT_EQ(frames[i], reference[i]) << c.name << ", mode " << int(mode) << ", frame " << i;
            EXPECT_EQ(flags, reference_flags) << c.name << ", mode " << int(mode);
        }
        // The run must exercise what it compares: every unit sounds and flags are raised.
        bool fm_or_adpcm = false, ssg_sounds = false;
        for (const frame &f : reference) {
            fm_or_adpcm |= f[0] != 0;
            ssg_sounds |= f[2] != 0;
        }
        EXPECT_TRUE(fm_or_adpcm && ssg_sounds);
        EXPECT_NE(std::count(reference_flags.begin(), reference_flags.end(), 0), long(reference_flags.size()));
    }
}

// Chip property: FM and ADPCM share one 16-bit DAC, and nothing clips on
// the way to it: outputs [0] and [1] are the sum of the four FM channels,
// ADPCM-A and ADPCM-B, clamped to -32,768 .. 32,767 once. Four FM channels
// of four carriers each reach about 65,000 alone, so a clamp of the FM sum
// before the ADPCM is added would show wherever the ADPCM pulls it back.
TEST(Ym2610Generate, OutputsClampOnceAfterEveryUnitIsAdded) {
    static constexpr uint8_t OFFSETS[4] = {0, 8, 4, 12};
    constexpr int FRAMES = 3000;
    constexpr int FM_CHANNELS[4] = {1, 2, 4, 5};
    // Bits 0-3: the FM channels, bit 4 ADPCM-A channel 0, bit 5 ADPCM-B.
    auto play = [&](uint32_t units) {
        chip_rig rig;
        fill_rom(rig, 0x10000);
        for (int k = 0; k < 4; k++) {
            if (!((units >> k) & 1)) continue;
            const int ch = FM_CHANNELS[k];
            play_sine(rig, {.channel = ch, .fnum = uint32_t(1000 + 37 * k), .block = 4, .multiple = 8});
            for (int op = 0; op < 4; op++) rig.wch(ch, uint8_t(0x40 + OFFSETS[op]), 0);
        }
        if (units & 0x10) {
            rig.w1(0x01, 0x3F);
            rig.w1(0x20, 0x04);  // 1,280 bytes from 0: longer than the run
            rig.w1(0x00, 0x01);
        }
        if (units & 0x20) start_adpcm_b(rig, 0x10, 0x20, 0xC000, 0x80);
        return rig.run(FRAMES);
    };
    std::vector<frame> alone[6];
    for (int u = 0; u < 6; u++) alone[u] = play(1u << u);
    const auto together = play(0x3F);
    int clamped = 0, pulled_back = 0;
    for (size_t i = 0; i < FRAMES; i++) {
        for (size_t side : {0u, 1u}) {
            int32_t fm = 0, sum = 0;
            for (int u = 0; u < 6; u++) (u < 4 ? fm : sum) += alone[u][i][side];
            sum += fm;
            ASSERT_EQ(together[i][side], std::clamp(sum, -32768, 32767)) << "frame " << i << ", side " << side;
            clamped += sum != std::clamp(sum, -32768, 32767);
            pulled_back += fm != std::clamp(fm, -32768, 32767) && sum == std::clamp(sum, -32768, 32767);
        }
    }
    // The run must show both: sums past the DAC's range, and FM past it that the ADPCM brings back.
    EXPECT_GT(clamped, 0);
    EXPECT_GT(pulled_back, 0);
}

// ---- Ports, timers and the host protocol ----------------------------------------

// Chip property: register 0x27 bit 0/1 start timer A/B with periods
// 144 * (1024 - TA) and 2304 * (256 - TB) chip clocks, a clear bit stops
// it; an expiry sets its status flag only when bit 2/3 enables it, bits 4/5
// clear the flags, and the interrupt output follows the flags.
TEST(Ym2610Timers, TimersGoThroughTheHostInterface) {
    chip_rig rig;
    rig.w0(0x24, 1000 >> 2);
    rig.w0(0x25, 1000 & 3);
    rig.w0(0x26, 200);
    rig.bus.timer_requests.clear();
    rig.bus.irq_changes.clear();
    rig.w0(0x27, 0x0F);
    ASSERT_EQ(rig.bus.timer_requests.size(), 2u);
    EXPECT_EQ(rig.bus.timer_requests[0], (std::pair<uint32_t, int32_t>{0, 144 * 24}));
    EXPECT_EQ(rig.bus.timer_requests[1], (std::pair<uint32_t, int32_t>{1, 2304 * 56}));
    rig.bus.timer_requests.clear();
    rig.w0(0x27, 0x0F);  // already running: no restart
    EXPECT_TRUE(rig.bus.timer_requests.empty());

    rig.bus.engine_callbacks->fm_timer_fired(1);
    EXPECT_EQ(rig.chip.ym2610_read(0), 0x02);
    EXPECT_EQ(rig.bus.irq_changes, std::vector<bool>{true});
    rig.w0(0x27, 0x2B);  // clear B's flag, disable A's
    EXPECT_EQ(rig.chip.ym2610_read(0), 0x00);
    EXPECT_EQ(rig.bus.irq_changes, (std::vector<bool>{true, false}));
    rig.bus.engine_callbacks->fm_timer_fired(0);
    EXPECT_EQ(rig.chip.ym2610_read(0), 0x00);
    rig.bus.timer_requests.clear();
    rig.w0(0x27, 0x00);
    EXPECT_EQ(rig.bus.timer_requests, (std::vector<std::pair<uint32_t, int32_t>>{{0, -1}, {1, -1}}));
}

// Chip property: in composite sine mode (0x27 bits 7-6 = 10) each timer-A
// expiry keys on all four operators of channel index 2 (whose S1 then
// takes its pitch from 0xAD/0xA9, as in special mode).
TEST(Ym2610Timers, TimerAExpiryKeysChannelThreeInCsmMode) {
    for (uint8_t mode : {uint8_t(0x01), uint8_t(0x81)}) {
        chip_rig rig;
        rig.w0(0xAD, uint8_t(4 << 3 | (1000 >> 8)));
        rig.w0(0xA9, 1000 & 0xFF);
        play_sine(rig, {.channel = 2, .fnum = 1000, .block = 4});
        rig.w0(0x28, 0x02);  // key off again
        rig.run(2000);
        rig.w0(0x27, mode);
        rig.bus.engine_callbacks->fm_timer_fired(0);
        EXPECT_EQ(zero_crossings(rig.run(2000), 0) > 10, mode == 0x81) << "mode " << int(mode);
    }
}

// Chip property: with a host that keeps the default timer operation (which
// drops every request), the model's own status never shows a timer flag.
TEST(Ym2610Timers, DefaultInterfaceNeverRaisesFlags) {
    ymfm::ymfm_interface plain;
    ymfm::ym2610_model chip(plain, 0x36);
    chip.ym2610_write(0, 0x24);
    chip.ym2610_write(1, 0xFF);
    chip.ym2610_write(0, 0x27);
    chip.ym2610_write(1, 0x15);
    std::vector<int32_t> out(3 * 20000);
    chip.ym2610_generate(out.data(), 20000);
    EXPECT_EQ(chip.ym2610_read(0), 0);
}

// Chip property: a data write (ports 1 and 3) makes the chip busy, an
// address write does not; status bit 7 shows busy as the host reports it.
TEST(Ym2610Ports, DataWritesMarkTheChipBusy) {
    chip_rig rig;
    rig.bus.busy_requests.clear();
    rig.chip.ym2610_write(0, 0x07);
    rig.chip.ym2610_write(2, 0x01);
    EXPECT_TRUE(rig.bus.busy_requests.empty());
    rig.chip.ym2610_write(1, 0x3F);
    rig.chip.ym2610_write(3, 0x3F);
    ASSERT_EQ(rig.bus.busy_requests.size(), 2u);
    EXPECT_GT(rig.bus.busy_requests[0], 0u);
    EXPECT_EQ(rig.chip.ym2610_read(0) & 0x80, 0);
    rig.bus.busy = true;
    EXPECT_EQ(rig.chip.ym2610_read(0) & 0x80, 0x80);
}

// Chip property: port 1 reads back the selected SSG register (0x00-0x0F).
TEST(Ym2610Ports, SsgRegistersReadBack) {
    chip_rig rig;
    rig.w0(0x07, 0x3F);
    rig.w0(0x0C, 0x12);
    rig.chip.ym2610_write(0, 0x07);
    EXPECT_EQ(rig.chip.ym2610_read(1), 0x3F);
    rig.chip.ym2610_write(0, 0x0C);
    EXPECT_EQ(rig.chip.ym2610_read(1), 0x12);
    rig.chip.ym2610_write(0, 0x30);
    EXPECT_EQ(rig.chip.ym2610_read(1), 0);
    EXPECT_EQ(rig.chip.ym2610_read(3), 0);
}

// Every register in both banks, any value, in any order: the outputs stay
// within the DAC's range and nothing reads or writes out of bounds.
TEST(Ym2610Fuzz, RandomRegistersStayInRange) {
    chip_rig rig;
    fill_rom(rig, 0x20000);
    std::mt19937 rng(2610);
    std::vector<frame> frames(64);
    for (int round = 0; round < 4000; round++) {
        int writes = int(rng() % 16);
        for (int i = 0; i < writes; i++) {
            uint32_t port = rng() % 4;
            rig.chip.ym2610_write(port, uint8_t(rng()));
            if (rng() % 8 == 0) rig.chip.ym2610_read(rng() % 4);
        }
        if (rng() % 500 == 0) rig.chip.ym2610_reset();
        uint32_t n = 1 + rng() % 64;
        rig.chip.ym2610_generate(frames[0].data(), n);
        for (uint32_t i = 0; i < n; i++) {
            ASSERT_GE(frames[i][0], -32768);
            ASSERT_LE(frames[i][0], 32767);
            ASSERT_GE(frames[i][1], -32768);
            ASSERT_LE(frames[i][1], 32767);
            ASSERT_GE(frames[i][2], 0);
            ASSERT_LE(frames[i][2], 3 * 16382 * 2 / 3);
        }
    }
}

}  // namespace
