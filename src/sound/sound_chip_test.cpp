// The chip adapter: sample regions, the saturating mix, the calls before
// the chip exists, and the model's timers staying out of the picture.
#include "sound/sound_chip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace {

// Runs first in a fresh process (CTest runs each case alone): nothing has made the chip yet.
TEST(SoundChipBeforeCreate, SilentAndInert) {
    ASSERT_EQ(sound_chip, nullptr);
    sound_chip_reset();
    sound_chip_write(0, 0x28);
    sound_chip_write(1, 0xF1);
    EXPECT_EQ(sound_chip_read(2), 0);
    std::vector<sound_frame> out(16, sound_frame{1234, -1234});
    sound_chip_generate(out.data(), out.size());
    for (const sound_frame &f : out) {
        EXPECT_EQ(f.left, 0);
        EXPECT_EQ(f.right, 0);
    }
    EXPECT_EQ(sound_chip, nullptr);
}

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; i++) v[i] = uint8_t(seed + 3 * i + 1);
    return v;
}

uint8_t fetch(ymfm::ym_access_kind kind, uint32_t address) { return sound_chip->ym_fetch_byte(kind, address); }

// Regions of 256 and 128 bytes form one space of 384 bytes for both ADPCM
// units; past it, and for the SSG's I/O kind, a read gives 0.
TEST(SoundChipRegions, RegionsLieEndToEnd) {
    auto r0 = pattern(256, 10), r1 = pattern(128, 99);
    const uint8_t *regions[] = {r0.data(), r1.data()};
    const uint64_t sizes[] = {256, 128};
    sound_chip_create(regions, sizes, 2);
    for (auto kind : {ymfm::YM_ACCESS_ADPCM_A, ymfm::YM_ACCESS_ADPCM_B}) {
        EXPECT_EQ(fetch(kind, 0), r0[0]);
        EXPECT_EQ(fetch(kind, 255), r0[255]);
        EXPECT_EQ(fetch(kind, 256), r1[0]);
        EXPECT_EQ(fetch(kind, 383), r1[127]);
        EXPECT_EQ(fetch(kind, 384), 0);
        EXPECT_EQ(fetch(kind, 0xFFFFFFFF), 0);
    }
    EXPECT_EQ(fetch(ymfm::YM_ACCESS_IO, 0), 0);
    EXPECT_EQ(fetch(ymfm::YM_ACCESS_IO, 300), 0);
}

// A count of 0 or below, or no arrays at all, means no regions.
TEST(SoundChipRegions, NoRegionsReadZero) {
    auto r0 = pattern(256, 10);
    const uint8_t *regions[] = {r0.data()};
    const uint64_t sizes[] = {256};
    for (int32_t n : {0, -1, -100}) {
        sound_chip_create(regions, sizes, n);
        for (uint32_t address : {0u, 1u, 255u, 256u})
            EXPECT_EQ(fetch(ymfm::YM_ACCESS_ADPCM_A, address), 0) << "n " << n;
    }
    sound_chip_create(nullptr, nullptr, 3);
    EXPECT_EQ(fetch(ymfm::YM_ACCESS_ADPCM_B, 0), 0);
}

// Ten regions given: the ninth and tenth are not part of the space.
TEST(SoundChipRegions, OnlyTheFirstEightRegionsAreUsed) {
    std::vector<std::vector<uint8_t>> data;
    std::vector<const uint8_t *> regions;
    std::vector<uint64_t> sizes;
    for (int i = 0; i < 10; i++) {
        data.push_back(pattern(16, uint8_t(16 * i)));
        sizes.push_back(16);
    }
    for (auto &d : data) regions.push_back(d.data());
    sound_chip_create(regions.data(), sizes.data(), 10);
    EXPECT_EQ(fetch(ymfm::YM_ACCESS_ADPCM_A, 7 * 16 + 15), data[7][15]);
    EXPECT_EQ(fetch(ymfm::YM_ACCESS_ADPCM_A, 8 * 16), 0);
    EXPECT_EQ(fetch(ymfm::YM_ACCESS_ADPCM_A, 9 * 16), 0);
}

// FM + ADPCM plus SSG, clamped to 16 bits.
TEST(SoundChipMix, SaturatesInsteadOfWrapping) {
    struct mix_case { int32_t fm, ssg; int16_t expected; };
    const mix_case cases[] = {
        {30000, 10000, 32767}, {-30000, -10000, -32768}, {100, 23, 123}, {-100, 23, -77},
        {32767, 0, 32767},     {32767, 1, 32767},        {-32768, -1, -32768}, {0, 0, 0},
        {INT32_MAX, INT32_MAX, 32767}, {INT32_MIN, INT32_MIN, -32768},
    };
    for (const mix_case &c : cases) EXPECT_EQ(sound_chip_mix(c.fm, c.ssg), c.expected) << c.fm << " + " << c.ssg;
}

// A reference model over a flat copy of the same sample bytes.
struct flat_bus : ymfm::ymfm_interface {
    std::vector<uint8_t> rom;
    uint8_t ym_fetch_byte(ymfm::ym_access_kind kind, uint32_t address) override {
        if (kind == ymfm::YM_ACCESS_IO) return 0;
        return address < rom.size() ? rom[address] : 0;
    }
};

// The adapter plays what the model plays in output mode 2, with the SSG
// added into both channels, and the sample bytes come from the regions.
TEST(SoundChipGenerate, FramesAreTheModelsOutputsMixed) {
    auto r0 = pattern(0x300, 5), r1 = pattern(0x200, 77);
    const uint8_t *regions[] = {r0.data(), r1.data()};
    const uint64_t sizes[] = {r0.size(), r1.size()};
    sound_chip_create(regions, sizes, 2);

    flat_bus bus;
    bus.rom.resize(r0.size() + r1.size());
    std::copy(r0.begin(), r0.end(), bus.rom.begin());
    std::copy(r1.begin(), r1.end(), bus.rom.begin() + long(r0.size()));
    ymfm::ym2610_model reference(bus, 0x36);
    reference.output_mode = 2;
    reference.ym2610_apply_output_mode();
    reference.ym2610_reset();

    auto both = [&](uint32_t port, uint8_t value) {
        sound_chip_write(port, value);
        reference.ym2610_write(port, value);
    };
    auto reg = [&](int bank, uint8_t r, uint8_t v) {
        both(uint32_t(2 * bank), r);
        both(uint32_t(2 * bank + 1), v);
    };
    // SSG tone A loud, one FM channel, ADPCM-A over the region boundary, ADPCM-B.
    reg(0, 0x00, 0x80);
    reg(0, 0x07, 0x3E);
    reg(0, 0x08, 0x0F);
    for (uint8_t r = 0x31; r < 0x90; r += 4) reg(0, r, r >= 0x51 && r < 0x60 ? 0x1F : 0x01);
    reg(0, 0xA5, 0x22);
    reg(0, 0xA1, 0x69);
    reg(0, 0xB1, 0x07);
    reg(0, 0xB5, 0xC0);
    reg(0, 0x28, 0xF1);
    reg(1, 0x01, 0x3F);
    reg(1, 0x08, 0xDF);
    reg(1, 0x10, 0x02);
    reg(1, 0x20, 0x03);
    reg(1, 0x00, 0x01);
    reg(0, 0x11, 0xC0);
    reg(0, 0x12, 0x00);
    reg(0, 0x14, 0x04);
    reg(0, 0x1A, 0x40);
    reg(0, 0x1B, 0xFF);
    reg(0, 0x10, 0x80);

    std::vector<sound_frame> out(4000);
    sound_chip_generate(out.data(), out.size());
    bool any_ssg = false;
    for (const sound_frame &f : out) {
        int32_t o[3];
        reference.ym2610_generate(o, 1);
        ASSERT_EQ(f.left, sound_chip_mix(o[0], o[2]));
        ASSERT_EQ(f.right, sound_chip_mix(o[1], o[2]));
        any_ssg |= o[2] != 0;
    }
    EXPECT_TRUE(any_ssg);
    EXPECT_EQ(sound_chip_read(2), reference.ym2610_read(2));
    EXPECT_EQ(sound_chip_read(2), 0x01);  // the ADPCM-A sample (0x200-0x3FF) has ended

    sound_chip_reset();
    EXPECT_EQ(sound_chip_read(2), 0);
}

// The model's own timers never run behind the adapter: loading timer A with
// its flag enabled leaves the model's status byte clear for good.
TEST(SoundChipTimers, Register27LeavesTheModelsStatusAlone) {
    sound_chip_create(nullptr, nullptr, 0);
    sound_chip_write(0, 0x24);
    sound_chip_write(1, 0xFF);
    sound_chip_write(0, 0x25);
    sound_chip_write(1, 0x03);
    sound_chip_write(0, 0x27);
    sound_chip_write(1, 0x15);
    std::vector<sound_frame> out(1000);
    for (int i = 0; i < 20; i++) {
        sound_chip_generate(out.data(), out.size());
        ASSERT_EQ(sound_chip_read(0), 0);
    }
}

// Random writes to every port between frames (run under the sanitizers too):
// the adapter keeps playing exactly what the model plays.
TEST(SoundChipFuzz, RandomWritesMatchTheModel) {
    auto r0 = pattern(0x1000, 1);
    const uint8_t *regions[] = {r0.data()};
    const uint64_t sizes[] = {r0.size()};
    sound_chip_create(regions, sizes, 1);
    flat_bus bus;
    bus.rom = r0;
    ymfm::ym2610_model reference(bus, 0x36);
    reference.output_mode = 2;
    reference.ym2610_apply_output_mode();
    reference.ym2610_reset();

    std::mt19937 rng(4103);
    std::vector<sound_frame> out(32);
    for (int round = 0; round < 3000; round++) {
        for (uint32_t i = rng() % 8; i > 0; i--) {
            uint32_t port = rng() % 4;
            uint8_t value = uint8_t(rng());
            sound_chip_write(port, value);
            reference.ym2610_write(port, value);
        }
        uint32_t port = rng() % 4;
        ASSERT_EQ(sound_chip_read(port), reference.ym2610_read(port));
        uint32_t n = 1 + rng() % 32;
        sound_chip_generate(out.data(), n);
        for (uint32_t i = 0; i < n; i++) {
            int32_t o[3];
            reference.ym2610_generate(o, 1);
            ASSERT_EQ(out[i].left, sound_chip_mix(o[0], o[2]));
            ASSERT_EQ(out[i].right, sound_chip_mix(o[1], o[2]));
        }
    }
}

// A program of calls, each with its register writes, for the timed generate.
struct timed_program_call {
    uint64_t n;
    std::vector<sound_chip_timed_write> writes;
};

std::vector<timed_program_call> timed_program() {
    std::vector<timed_program_call> calls;
    // First a call whose writes set everything sounding: one FM voice, an
    // ADPCM-A sample over the region boundary, ADPCM-B and SSG tone A.
    const uint8_t setup[][3] = {
        {0, 0x00, 0x80}, {0, 0x07, 0x3E}, {0, 0x08, 0x0F}, {0, 0x31, 0x01}, {0, 0x41, 0x08}, {0, 0x51, 0x1F},
        {0, 0x81, 0x0F}, {0, 0x3D, 0x02}, {0, 0x4D, 0x10}, {0, 0x5D, 0x1F}, {0, 0x8D, 0x0F}, {0, 0x45, 0x7F},
        {0, 0x49, 0x7F}, {0, 0xA5, 0x22}, {0, 0xA1, 0x69}, {0, 0xB1, 0x07}, {0, 0xB5, 0xC0}, {0, 0x28, 0xF1},
        {1, 0x01, 0x3F}, {1, 0x08, 0xDF}, {1, 0x10, 0x1F}, {1, 0x20, 0x20}, {1, 0x00, 0x01}, {0, 0x11, 0xC0},
        {0, 0x12, 0x00}, {0, 0x14, 0x01}, {0, 0x1A, 0x60}, {0, 0x1B, 0xFF}, {0, 0x10, 0x80},
    };
    timed_program_call first{700, {}};
    for (size_t i = 0; i < std::size(setup); i++) {
        const uint64_t frame = i * 20;
        const uint8_t bank = setup[i][0];
        first.writes.push_back({frame, uint8_t(2 * bank), setup[i][1]});
        first.writes.push_back({frame + (i % 3 == 0 ? 3 : 0), uint8_t(2 * bank + 1), setup[i][2]});
    }
    calls.push_back(first);

    // Then random calls (some longer than the adapter's batch, some empty)
    // changing registers that are heard.
    const uint8_t changes[][2] = {
        {0, 0xA5}, {0, 0xA1}, {0, 0x28}, {0, 0xB1}, {0, 0x41}, {0, 0x4D}, {0, 0x08}, {0, 0x00},
        {0, 0x1C}, {0, 0x10}, {0, 0x1A}, {1, 0x00}, {1, 0x08}, {1, 0x01}, {0, 0x22},
    };
    std::mt19937 rng(2610);
    for (int c = 0; c < 40; c++) {
        static const uint64_t LENGTHS[] = {0, 1, 37, 255, 256, 257, 700, 1300};
        timed_program_call call{LENGTHS[rng() % std::size(LENGTHS)], {}};
        std::vector<uint64_t> frames(rng() % 12);
        for (uint64_t &f : frames) f = rng() % (call.n + 1);
        std::sort(frames.begin(), frames.end());
        for (size_t i = 0; i + 1 < frames.size(); i += 2) {
            const auto &r = changes[rng() % std::size(changes)];
            uint8_t value = uint8_t(rng());
            if (r[1] == 0x28) value = uint8_t((value & 0xF0) | (1 + (value & 1)));  // channel 1 or 2, bank 0
            if (r[1] == 0x10 && r[0] == 0) value = (value & 1) ? 0x80 : 0x01;
            if (r[1] == 0x00 && r[0] == 1) value = 0x01;  // restart the sample
            call.writes.push_back({frames[i], uint8_t(2 * r[0]), r[1]});
            call.writes.push_back({frames[i + 1], uint8_t(2 * r[0] + 1), value});
        }
        calls.push_back(call);
    }
    return calls;
}

// The timed generate gives the frames, flags and later frames that plain
// generates with the writes made in between give.
TEST(SoundChipGenerateTimed, MatchesGeneratesAndWritesInSequence) {
    auto r0 = pattern(0x2000, 3), r1 = pattern(0x2000, 200);
    const uint8_t *regions[] = {r0.data(), r1.data()};
    const uint64_t sizes[] = {r0.size(), r1.size()};
    const std::vector<timed_program_call> calls = timed_program();
    constexpr uint64_t TAIL = 2000;

    // The reference: generate up to each write, write, generate the rest.
    sound_chip_create(regions, sizes, 2);
    std::vector<std::vector<sound_frame>> expected;
    std::vector<uint8_t> expected_flags;
    for (const timed_program_call &call : calls) {
        std::vector<sound_frame> out(call.n + 1);
        uint64_t done = 0;
        for (const sound_chip_timed_write &w : call.writes) {
            sound_chip_generate(out.data() + done, w.frame - done);
            done = w.frame;
            sound_chip_write(w.port, w.value);
        }
        sound_chip_generate(out.data() + done, call.n - done);
        expected.push_back(out);
        expected_flags.push_back(sound_chip_read(2));
    }
    std::vector<sound_frame> expected_tail(TAIL);
    sound_chip_generate(expected_tail.data(), TAIL);

    sound_chip_create(regions, sizes, 2);
    uint64_t frames = 0, loud = 0;
    bool any_flag = false;
    for (size_t c = 0; c < calls.size(); c++) {
        std::vector<sound_frame> out(calls[c].n + 1);
        sound_chip_generate_timed(out.data(), calls[c].n, calls[c].writes.data(), calls[c].writes.size());
        for (uint64_t i = 0; i < calls[c].n; i++) {
            ASSERT_EQ(out[i].left, expected[c][i].left) << "call " << c << " frame " << i;
            ASSERT_EQ(out[i].right, expected[c][i].right) << "call " << c << " frame " << i;
            loud += out[i].left != 0 || out[i].right != 0;
        }
        frames += calls[c].n;
        ASSERT_EQ(sound_chip_read(2), expected_flags[c]) << "call " << c;
        any_flag |= expected_flags[c] != 0;
    }
    std::vector<sound_frame> tail(TAIL);
    sound_chip_generate(tail.data(), TAIL);
    for (uint64_t i = 0; i < TAIL; i++) {
        ASSERT_EQ(tail[i].left, expected_tail[i].left) << "tail frame " << i;
        ASSERT_EQ(tail[i].right, expected_tail[i].right) << "tail frame " << i;
    }
    EXPECT_GT(loud, frames * 9 / 10);
    EXPECT_TRUE(any_flag);
}

}  // namespace
